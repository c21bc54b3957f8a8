#pragma once

#include "core/platform/FileDialog.h"
#include "core/platform/HelpSystem.h"
#include "core/platform/MessageBox.h"
#include "core/platform/SerialPort.h"
#include "core/shell/TransmissionHost.h"
#include "core/transmit/ModemLink.h"

#include <QTimer>

#include <QString>

#include <functional>
#include <utility>

namespace calllink {

// The platform adapters of a program without windows (calllink-send, the
// gateway): a context needs boxes, file dialogs and help, but there only the
// profile store could ask for a box, and its text goes to `say`.
class HeadlessBoxes : public MessageBoxes
{
public:
    explicit HeadlessBoxes(std::function<void(const QString &)> say) : m_say(std::move(say)) {}

    BoxAnswer Show(QObject *, const BoxRequest &request) override
    {
        m_say(request.text);
        return request.defaultButton;
    }
    void Beep() override {}

private:
    std::function<void(const QString &)> m_say;
};

class NoFileDialogs : public FileDialogs
{
public:
    QString Run(QObject *, const FileDialogRequest &) override { return QString(); }
};

class NoHelp : public HelpSystem
{
public:
    void ShowContents(QObject *) override {}
    void ShowKeywordSearch(QObject *) override {}
    void ShowHelpOnHelp(QObject *) override {}
    void ShowTopic(QObject *, int) override {}
};

// The serial port and timer of a send without a window.
class HeadlessHost : public TransmissionHost
{
public:
    HeadlessHost(AppContext &context, SerialPort::DeviceResolver resolver)
        : m_port(std::move(resolver))
    {
        m_timer.setSingleShot(true);
        ConnectHostTimer(context, &m_timer);
    }

    QObject *HostWindow() override { return nullptr; }
    SerialPort *MSComm1() override { return &m_port; }
    QTimer *Timer1() override { return &m_timer; }

private:
    SerialPort m_port;
    QTimer m_timer;
};

} // namespace calllink
