#include "gui/transmit/AutoSave.h"

#include "core/platform/FileDialog.h"
#include "core/platform/MessageBox.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/StorableText.h"
#include "core/shell/AppContext.h"
#include "core/transmit/AutoSendFile.h"
#include "gui/platform/DialogFrame.h"
#include "gui/shell/FormHost.h"
#include "ui_AutoSave.h"

#include <QLineEdit>

namespace calllink {

namespace {

// The help page on auto-send files.
constexpr int AutoSendHelpTopic = 100;

} // namespace

AutoSave::AutoSave(AppContext &context, const QString &file)
    : QDialog(ActiveWindow(context)->HostWindow()), m_context(context), m_file(file),
      m_ui(std::make_unique<Ui::AutoSave>())
{
    m_ui->setupUi(this);
    MakeFixedDialog(this);
    FormHost *host = ActiveWindow(context);
    CentreOver(this, host->HostWindow());

    m_ui->FileName->setText(file);
    m_ui->DialNo->setText(host->DialNo()->text());
    m_ui->MessageText->setText(host->MessageText()->text());
    // Rewriting a file starts from its old title and comment.
    const AutoSendRecord old = ReadAutoSendFile(context.Store, file);
    m_ui->TitleText->setText(old.Title);
    m_ui->CommentText->setText(old.Comment);

    connect(m_ui->OKCommand, &QPushButton::clicked, this, &AutoSave::confirm);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

AutoSave::~AutoSave() = default;

void AutoSave::confirm()
{
    // Text the file cannot hold would come back as "?": refused before any write.
    const QString error = windowTitle();
    MessageBoxes &boxes = m_context.Boxes;
    const FileEncoding encoding = m_context.Store.Encoding(m_file);
    if (CheckStorableText(boxes, this, error, QStringLiteral("タイトル"), m_ui->TitleText->text(),
                          encoding) != 0 ||
        CheckStorableText(boxes, this, error, QStringLiteral("コメント"), m_ui->CommentText->text(),
                          encoding) != 0 ||
        CheckStorableText(boxes, this, error, QStringLiteral("ダイアル番号"), m_ui->DialNo->text(),
                          encoding) != 0 ||
        CheckStoredLength(boxes, this, error, QStringLiteral("タイトル"), m_ui->TitleText->text(),
                          encoding, TextLimit) != 0 ||
        CheckStoredLength(boxes, this, error, QStringLiteral("コメント"), m_ui->CommentText->text(),
                          encoding, TextLimit) != 0 ||
        CheckStoredLength(boxes, this, error, QStringLiteral("ダイアル番号"), m_ui->DialNo->text(),
                          encoding, TextLimit) != 0)
        return;
    AutoSendRecord record;
    record.Title = m_ui->TitleText->text();
    record.Comment = m_ui->CommentText->text();
    record.Dial = m_ui->DialNo->text();
    record.Message = m_ui->MessageText->text();
    record.EndCode = m_context.Current.CurrentEndCode;
    // The store has reported a failed write; the dialog stays for another try.
    if (WriteAutoSendFile(m_context.Store, m_file, record) != 0)
        return;
    accept();
}

void CreateAutoSendFile(AppContext &context)
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.title = QStringLiteral("自動送信ファイルの作成");
    request.filter = QStringLiteral("ｺｰﾙﾘﾝｸ 自動ﾌｧｲﾙ(*.CLA)|*.cla|INIﾌｧｲﾙ (*.INI)|*.ini|"
                                    "すべてのﾌｧｲﾙ (*.*)|*.*");
    request.flags = FileDialogFlags::OverwritePrompt | FileDialogFlags::HideReadOnly |
                    FileDialogFlags::PathMustExist | FileDialogFlags::ShowHelp;
    request.helpTopic = AutoSendHelpTopic;
    request.fileName = context.ChosenFileName;
    QObject *owner = context.ActiveForm->HostWindow();
    QString file;
    for (;;) {
        file = context.Files.Run(owner, request);
        if (file.isEmpty())
            return;
        context.ChosenFileName = file;
        // An address book is never made an auto-send file: the user picks again.
        if (!HoldsDestinations(context.Store, file))
            break;
        BoxRequest refusal;
        refusal.title = request.title;
        refusal.text = AddressBookRefusal(file);
        refusal.icon = BoxIcon::Exclamation;
        context.Boxes.Show(owner, refusal);
        request.fileName = file;
    }
    AutoSave dialog(context, file);
    dialog.exec();
}

} // namespace calllink
