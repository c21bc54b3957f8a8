#include "gui/addressbook/UserMessageSet.h"

#include "ui_UserMessageSet.h"

#include "core/addressbook/MessageOperations.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/MessageBox.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/StorableText.h"
#include "core/shell/AppContext.h"
#include "gui/addressbook/AddressBookView.h"
#include "gui/compose/ComposerOpening.h"
#include "gui/compose/MessagePreview.h"
#include "gui/compose/MessageTextCheck.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/Icons.h"
#include "gui/transmit/DialForm.h"

namespace calllink {

UserMessageSet::UserMessageSet(AppContext &context, AddressBookView &mainWindow, QWidget *parent)
    : QDialog(parent), m_context(context), m_mainWindow(mainWindow), m_activeForm(context, this),
      m_destination(mainWindow.SelectedDestinationKey()),
      m_ui(std::make_unique<Ui::UserMessageSet>())
{
    m_ui->setupUi(this);
    m_ui->PhonBotton->setIcon(LoadIcon(QStringLiteral("phone"), QStyle::SP_DialogYesButton));
    m_ui->PhonBotton->setIconSize(QSize(24, 24));
    // What the pager will show, on one more line at the bottom of the dialog.
    auto *preview = new MessagePreview(
        m_ui->MessageText,
        [this] {
            return ReadMessageReading(
                m_context.Store, m_context.CurrentFile, m_context.Current.CurrentPagerType,
                FindDestination(m_context.Store, m_context.CurrentFile, m_destination));
        },
        this);
    preview->setGeometry(8, height(), 297, 25);
    resize(width(), height() + 32);
    MakeFixedDialog(this);

    auto *opener = dynamic_cast<FormHost *>(m_activeForm.Previous());
    CentreOver(this, opener ? opener->HostWindow() : nullptr);
    m_permitted = m_context.Catalogue().Composers(m_context.Current.CurrentPagerType);
    if (m_context.MessageEditMode) {
        m_message = m_mainWindow.SelectedMessageKey();
        m_ui->MessageTitle->setText(m_mainWindow.MessageTitle(m_mainWindow.SelectedMessage()));
        m_ui->MessageText->setText(m_mainWindow.MessageText()->text());
    }
    applyTitleRule();
    applyCodeRule();

    connect(m_ui->MessageTitle, &QLineEdit::textChanged, this, &UserMessageSet::applyTitleRule);
    connect(m_ui->MessageText, &QLineEdit::textChanged, this, &UserMessageSet::applyCodeRule);
    connect(m_ui->ClearCommand, &QPushButton::clicked, m_ui->MessageText, &QLineEdit::clear);
    connect(m_ui->PhonBotton, &QPushButton::clicked, this, &UserMessageSet::openDialPad);
    const std::pair<QPushButton *, ComposerButton> composers[] = {
        {m_ui->StaticCommand, ComposerButton::Static},
        {m_ui->UserCommand, ComposerButton::User},
        {m_ui->FreeCommand, ComposerButton::Free},
        {m_ui->KKCommand, ComposerButton::Symbol}};
    for (const auto &composer : composers) {
        const ComposerButton which = composer.second;
        connect(composer.first, &QPushButton::clicked, this,
                [this, which] { OpenComposer(m_context, *this, which, m_destination); });
    }
    connect(m_ui->OKCommand, &QPushButton::clicked, this, &UserMessageSet::confirm);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

UserMessageSet::~UserMessageSet() = default;

QLineEdit *UserMessageSet::MessageText()
{
    return m_ui->MessageText;
}

// A code can only be entered once the message has a title.
void UserMessageSet::applyTitleRule()
{
    const bool titled = !m_ui->MessageTitle->text().isEmpty();
    for (QWidget *w : std::initializer_list<QWidget *>{m_ui->MessageFrame, m_ui->MessageText,
                                                       m_ui->MesLengthText, m_ui->PhonBotton,
                                                       m_ui->ClearCommand})
        w->setEnabled(titled);
    EnableComposerButtons(
        {m_ui->StaticCommand, m_ui->UserCommand, m_ui->FreeCommand, m_ui->KKCommand}, m_permitted,
        titled);
}

void UserMessageSet::applyCodeRule()
{
    CheckMessageText(m_ui->MessageText, m_ui->MesLengthText, m_context);
    m_ui->OKCommand->setEnabled(!m_ui->MessageText->text().isEmpty());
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
    if (m_ui->MessageTitle->text().isEmpty() || m_ui->MessageText->text().isEmpty()) {
        m_context.Boxes.Critical(this, error, QStringLiteral("メッセージ情報が不正です。"));
        return;
    }
    // Text the file cannot hold would come back as "?": refused before any write.
    const FileEncoding encoding = m_context.Store.Encoding(m_context.CurrentFile);
    if (CheckStorableText(m_context.Boxes, this, error, QStringLiteral("メッセージのタイトル"),
                          m_ui->MessageTitle->text(), encoding) != 0 ||
        CheckStorableText(m_context.Boxes, this, error, QStringLiteral("メッセージコード"),
                          m_ui->MessageText->text(), encoding) != 0 ||
        CheckStoredLength(m_context.Boxes, this, error, QStringLiteral("メッセージのタイトル"),
                          m_ui->MessageTitle->text(), encoding, TextLimit) != 0)
        return;
    // A write that failed has been reported by the store; the user may try again.
    if (writeMessage() != 0)
        return;
    accept();
}

int UserMessageSet::writeMessage()
{
    const MessageEntry entry{m_ui->MessageTitle->text(), m_ui->MessageText->text(), TextFit::Whole};
    int m = 0;
    if (m_context.MessageEditMode) {
        // Refused when another copy removed or changed the message meanwhile.
        if (EditMessage(m_context.Store, m_context.CurrentFile, m_destination, m_message, entry) !=
            0)
            return -1;
        m = m_message.Number;
    } else if (AddMessage(m_context.Store, m_context.CurrentFile, m_destination, entry, m) != 0) {
        return -1;
    }
    m_storedNumber = m;
    m_stored = entry;
    return 0;
}

} // namespace calllink
