#pragma once

#include "core/transmit/SendRequest.h"
#include "gui/shell/FormHost.h"

#include <QMainWindow>
#include <memory>

class QLabel;

namespace Ui {
class AutoRun;
}

namespace calllink {

class AppContext;
class MessagePreview;

// The AutoRun window: hosts the unattended transmission of an auto-send file
// named on the command line. Its load, which runs in the event loop after
// construction, centres it on the screen, clears CancelFlag, makes it the
// ActiveForm, shows it, reads the file (its end code into CurrentEndCode), sets
// AutoRunReady and emits Ready().
class AutoRun : public QMainWindow, public FormHost
{
    Q_OBJECT

public:
    AutoRun(AppContext &context, const QString &commandLine);
    ~AutoRun() override;

    // Sends the file's message (with the extension-line prefix of the current
    // settings), then closes the window. Closing the window while it sends is
    // its Cancel: the send stops as the Cancel button stops it, and the window
    // closes when the send has ended.
    void Run();

    Ui::AutoRun &Form() { return *m_ui; }

    // FormHost: a transmission host.
    QWidget *HostWindow() override { return this; }
    SerialPort *MSComm1() override { return m_comm1; }
    QTimer *Timer1() override { return m_timer1; }
    QAbstractButton *CancelButton() override;
    void ShowStatus(const QString &text) override;

Q_SIGNALS:
    void Ready();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load();

    AppContext &m_context;
    QString m_commandLine;
    std::unique_ptr<Ui::AutoRun> m_ui;
    QLabel *m_message;
    MessagePreview *m_preview;
    SerialPort *m_comm1;
    QTimer *m_timer1;
    ReadFits m_fits; // how whole the file's number and codes were read
    bool m_sending = false;
};

} // namespace calllink
