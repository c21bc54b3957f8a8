#include "gui/addressbook/MainWindow.h"

#include "core/addressbook/DocumentCopy.h"
#include "core/platform/FileDialog.h"
#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"
#include "core/shell/Caption.h"
#include "core/shell/ModemSettings.h"
#include "ui_PB_Form.h"

#include <QSignalBlocker>

// The file commands of the menu and the toolbar: New, Open, Save, Save As, Save as
// basic settings and Add from file. A document is never held in memory, so they
// change which file is current, copy or merge documents through the document
// operations, or store the communication settings.

namespace calllink {

namespace {

// The help page on documents, behind every file dialog's Help button.
constexpr int FileHelpTopic = 100;

const QString DocumentFilter =
    QStringLiteral("ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK)|*.clk|INIﾌｧｲﾙ (*.INI)|*.ini|すべてのﾌｧｲﾙ (*.*)|*.*");
const QString AddFilter =
    QStringLiteral("ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK)|*.CLK|INIﾌｧｲﾙ (*.INI)|*.INI|すべてのﾌｧｲﾙ (*.*)|*.*");

// Ask before accepting an existing file, hide the read-only box, help, path must exist.
constexpr int SaveFlags = FileDialogFlags::OverwritePrompt | FileDialogFlags::HideReadOnly |
                          FileDialogFlags::ShowHelp | FileDialogFlags::PathMustExist;
// Hide the read-only box, help, path and file must exist.
constexpr int OpenFlags = FileDialogFlags::HideReadOnly | FileDialogFlags::ShowHelp |
                          FileDialogFlags::PathMustExist | FileDialogFlags::FileMustExist;

FileDialogRequest fileRequest(FileDialogRequest::Kind kind, const QString &title,
                              const QString &filter, int flags, const QString &lastChosen)
{
    FileDialogRequest request;
    request.kind = kind;
    request.title = title;
    request.filter = filter;
    request.flags = flags;
    request.helpTopic = FileHelpTopic;
    request.fileName = lastChosen;
    return request;
}

} // namespace

void MainWindow::File_New_Click()
{
    const QString file = m_context.Files.Run(
        this, fileRequest(FileDialogRequest::Kind::Save, QStringLiteral("新規作成"), DocumentFilter,
                          SaveFlags, m_context.ChosenFileName));
    if (file.isEmpty())
        return;
    m_context.ChosenFileName = file;
    m_context.CurrentFile = file;
    setWindowTitle(DocumentCaption(file));
    Ui::PB_Form &f = *m_ui;
    {
        const QSignalBlocker dialList(f.DialList);
        const QSignalBlocker messageList(f.MessageList);
        f.DialList->clear();
        f.MessageList->clear();
        f.MessageCode->clear();
    }
    f.DialNo->clear();
    f.MessageText->clear();
    SaveSettings(m_context.Store, m_context.Modem);
    LoadSettings(m_context.Store, m_context.Modem);
    FillDialList();
}

void MainWindow::File_Open_Click()
{
    const QString file = m_context.Files.Run(
        this, fileRequest(FileDialogRequest::Kind::Open, QStringLiteral("ファイルを開く"),
                          DocumentFilter, OpenFlags, m_context.ChosenFileName));
    if (file.isEmpty())
        return;
    m_context.ChosenFileName = file;
    m_context.CurrentFile = file;
    setWindowTitle(DocumentCaption(file));
    FillDialList();
    SayIfDocumentUnusable();
}

void MainWindow::SayIfDocumentUnusable()
{
    // A book that cannot be read would show as an empty one, and one whose
    // encoding is undecided would refuse every change: both are said at once.
    if (const QString problem = m_context.Store.OpenProblem(m_context.CurrentFile);
        !problem.isEmpty())
        m_context.Store.ReportError(problem);
}

void MainWindow::File_Save_Click()
{
    // Every change to the document is stored when it is made; only the
    // communication settings wait for this.
    SaveSettings(m_context.Store, m_context.Modem);
}

void MainWindow::File_Name_Save_Click()
{
    const QString file = m_context.Files.Run(
        this, fileRequest(FileDialogRequest::Kind::Save, QStringLiteral("名前を付けて保存"),
                          DocumentFilter, SaveFlags, m_context.ChosenFileName));
    if (file.isEmpty())
        return;
    m_context.ChosenFileName = file;
    // A failed copy has been reported; the document stays the current one.
    if (CopyDocument(m_context.Store, m_context.CurrentFile, file) != 0)
        return;
    m_context.CurrentFile = file;
    setWindowTitle(DocumentCaption(file));
    watchDocument();
}

void MainWindow::Original_Save_Click()
{
    m_context.Boxes.Beep();
    BoxRequest question;
    question.title = QStringLiteral("基本設定の更新");
    question.text = QStringLiteral("現在の基本設定は削除されますが、よろしいですか？");
    question.icon = BoxIcon::Exclamation;
    question.buttons = BoxButtons::YesNo;
    question.defaultButton = BoxAnswer::No;
    if (m_context.Boxes.Show(this, question) != BoxAnswer::Yes)
        return;
    if (CopyDocument(m_context.Store, m_context.CurrentFile, keys::BasicSettingsFile) != 0)
        return;
    m_context.CurrentFile = keys::BasicSettingsFile;
    setWindowTitle(BasicSettingsCaption);
    watchDocument();
    SaveSettings(m_context.Store, m_context.Modem);
}

void MainWindow::File_Add_Click()
{
    const QString chosen = m_context.Files.Run(
        this, fileRequest(FileDialogRequest::Kind::Open, QStringLiteral("ファイルからの追加"),
                          AddFilter, OpenFlags, m_context.ChosenFileName));
    if (!chosen.isEmpty()) {
        m_context.ChosenFileName = chosen;
        int added = 0;
        AddFromFile(m_context.Store, m_context.CurrentFile, chosen, added);
    }
    FillDialList();
}

} // namespace calllink
