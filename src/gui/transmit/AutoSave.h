#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AutoSave;
}

namespace calllink {

class AppContext;

// The AutoSave dialog: shows the ActiveForm's call number and message code as
// they are now, with the target file's old title and comment to edit; OK writes
// the auto-send file (with the current end code), Cancel writes nothing.
class AutoSave : public QDialog
{
    Q_OBJECT

public:
    AutoSave(AppContext &context, const QString &file);
    ~AutoSave() override;

private:
    void confirm();

    AppContext &m_context;
    QString m_file;
    std::unique_ptr<Ui::AutoSave> m_ui;
};

// The command that makes an auto-send file from the ActiveForm's call number and
// message code: the save dialog (the program's one file dialog, starting with the
// name last chosen in it), then AutoSave for the chosen file. Cancelling the file
// dialog does nothing else.
void CreateAutoSendFile(AppContext &context);

} // namespace calllink
