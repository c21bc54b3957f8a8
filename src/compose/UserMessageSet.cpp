#include "compose/UserMessageSet.h"

#include "ui_UserMessageSet.h"

#include "addressbook/AddressBookView.h"
#include "compose/MessageCodeCheck.h"
#include "platform/DialogFrame.h"
#include "platform/Icons.h"
#include "platform/MessageBox.h"
#include "platform/ProfileStore.h"
#include "platform/StorableText.h"
#include "shell/AppContext.h"
#include "transmit/DialForm.h"

namespace calllink {

namespace d = keys::document;

UserMessageSet::UserMessageSet(AppContext &context, AddressBookView &mainWindow, QWidget *parent)
    : QDialog(parent), m_context(context), m_mainWindow(mainWindow),
      m_previousHost(context.ActiveForm), ui(std::make_unique<Ui::UserMessageSet>())
{
    ui->setupUi(this);
    ui->PhonBotton->setIcon(LoadIcon(QStringLiteral("phone"), QStyle::SP_DialogYesButton));
    ui->PhonBotton->setIconSize(QSize(24, 24));
    MakeFixedDialog(this);

    CentreOver(this, m_previousHost ? m_previousHost->HostWindow() : nullptr);
    m_permitted = m_context.Catalogue().Composers(m_context.Current.CurrentPagerType);
    m_context.ActiveForm = this;
    if (m_context.MessageEditMode) {
        ui->MessageTitle->setText(m_mainWindow.MessageTitle(m_mainWindow.SelectedMessage()));
        ui->MessageText->setText(m_mainWindow.MessageText()->text());
    }
    applyTitleRule();
    applyCodeRule();

    connect(ui->MessageTitle, &QLineEdit::textChanged, this, &UserMessageSet::applyTitleRule);
    connect(ui->MessageText, &QLineEdit::textChanged, this, &UserMessageSet::applyCodeRule);
    connect(ui->ClearCommand, &QPushButton::clicked, ui->MessageText, &QLineEdit::clear);
    connect(ui->PhonBotton, &QPushButton::clicked, this, &UserMessageSet::openDialPad);
    connect(ui->OKCommand, &QPushButton::clicked, this, &UserMessageSet::confirm);
    connect(ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

UserMessageSet::~UserMessageSet()
{
    // The opener takes the role back after the dialog closes; never leave it
    // pointing at a window that is gone.
    if (m_context.ActiveForm == this)
        m_context.ActiveForm = m_previousHost;
}

QLineEdit *UserMessageSet::MessageText()
{
    return ui->MessageText;
}

// A code can only be entered once the message has a title.
void UserMessageSet::applyTitleRule()
{
    const bool titled = !ui->MessageTitle->text().isEmpty();
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->MessageFrame, ui->MessageText, ui->MesLengthText,
                                          ui->PhonBotton, ui->ClearCommand})
        w->setEnabled(titled);
    ui->StaticCommand->setEnabled(titled && m_permitted.ConstMessage != 0);
    ui->UserCommand->setEnabled(titled && m_permitted.UserMessage != 0);
    ui->FreeCommand->setEnabled(titled && m_permitted.FreeMessage != 0);
    ui->KKCommand->setEnabled(titled && m_permitted.KKMessage != 0);
}

void UserMessageSet::applyCodeRule()
{
    CheckMessageText(ui->MessageText, ui->MesLengthText, m_context);
    ui->OKCommand->setEnabled(!ui->MessageText->text().isEmpty());
}

void UserMessageSet::openDialPad()
{
    m_context.ActiveForm = this;
    m_context.DialPadMessageMode = true;
    {
        DialForm pad(m_context, this);
        pad.exec();
    }
    m_context.ActiveForm = this;
}

void UserMessageSet::confirm()
{
    const QString error = QStringLiteral("メッセージ登録エラー");
    if (ui->MessageTitle->text().isEmpty() || ui->MessageText->text().isEmpty()) {
        m_context.Boxes.Critical(this, error, QStringLiteral("メッセージ情報が不正です。"));
        return;
    }
    // Text the file cannot hold would come back as "?": refused before any write.
    if (CheckStorableText(m_context.Boxes, this, error, QStringLiteral("メッセージのタイトル"),
                          ui->MessageTitle->text()) != 0 ||
        CheckStorableText(m_context.Boxes, this, error, QStringLiteral("メッセージコード"),
                          ui->MessageText->text()) != 0)
        return;
    // A write that failed has been reported by the store; the user may try again.
    if (writeMessage() != 0)
        return;
    accept();
}

int UserMessageSet::writeMessage()
{
    ProfileStore &store = m_context.Store;
    const QString &file = m_context.CurrentFile;
    const QString section = d::member(m_mainWindow.SelectedDestination() + 1);
    const QString title = ui->MessageTitle->text();
    const QString code = ui->MessageText->text();
    const bool edit = m_context.MessageEditMode;

    ProfileTransaction transaction(store, file);
    int m;
    if (edit) {
        m = m_mainWindow.SelectedMessage() + 1;
    } else {
        m = store.ReadProfileNumber(file, section, d::MessageCount, QStringLiteral("0"),
                                    NumberLimit) +
            1;
        store.WriteProfileValue(file, section, d::MessageCount, m);
    }
    store.WriteProfileValue(file, section, d::message(m), title);
    store.WriteProfileValue(file, section, d::messageCode(m), code);
    if (transaction.commit() != 0)
        return -1;

    if (edit)
        m_mainWindow.SetMessage(m - 1, title, code);
    else
        m_mainWindow.AppendMessage(title, code);
    m_mainWindow.MessageText()->setText(code);
    return 0;
}

} // namespace calllink
