#include "gui/compose/MessagePicker.h"

#include "ui_MessagePicker.h"
#include "ui_SetMessageText.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/compose/UserMessageTexts.h"
#include "core/platform/MessageBox.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/StorableText.h"
#include "core/shell/AppContext.h"
#include "core/shell/Catalogue.h"
#include "gui/compose/MessagePreview.h"
#include "gui/compose/MessageTextCheck.h"
#include "gui/platform/DialogFrame.h"
#include "gui/shell/FormHost.h"

#include <QSignalBlocker>
#include <utility>

namespace calllink {

namespace {

// The entry of message number `number`: at least two digits, "|", the text.
QString entryText(int number, const QString &text)
{
    return QStringLiteral("%1|").arg(number, 2, 10, QLatin1Char('0')) + text;
}

} // namespace

MessagePicker::MessagePicker(AppContext &context, FormHost &host, Kind kind,
                             DestinationKey destination, QWidget *parent)
    : QDialog(parent), m_context(context), m_host(host), m_kind(kind),
      m_destination(std::move(destination)), m_ui(std::make_unique<Ui::MessagePicker>())
{
    m_ui->setupUi(this);
    const bool user = m_kind == Kind::User;
    setObjectName(user ? QStringLiteral("UserMessage1") : QStringLiteral("ConstMessage1"));
    setWindowTitle(user ? QStringLiteral("宛先別自作メッセージ")
                        : QStringLiteral("定型メッセージ"));
    m_ui->Frame1->setTitle(user ? QStringLiteral("自作メッセージ")
                                : QStringLiteral("定型メッセージ"));
    m_ui->EditMesCommand->setVisible(user);
    m_ui->EditMesCommand->setEnabled(false);
    m_preview = new MessagePreview(
        m_ui->MessageText,
        [this] {
            return ReadMessageReading(
                m_context.Store, m_context.CurrentFile, m_context.Current.CurrentPagerType,
                FindDestination(m_context.Store, m_context.CurrentFile, m_destination));
        },
        this);
    m_ui->FormLayout->insertWidget(m_ui->FormLayout->indexOf(m_ui->Frame2) + 1, m_preview);
    layout()->activate();
    adjustSize();
    MakeFixedDialog(this);
    CentreOver(this, m_host.HostWindow());

    // The opener's code is checked once, as it arrives.
    if (QLineEdit *code = m_host.MessageText()) {
        const QSignalBlocker blocker(m_ui->MessageText);
        m_ui->MessageText->setText(code->text());
    }
    m_preview->Refresh();
    fillList();
    CheckMessageText(m_ui->MessageText, m_ui->MesLengthText, m_context);

    connect(m_ui->MessageText, &QLineEdit::textChanged, this,
            [this] { CheckMessageText(m_ui->MessageText, m_ui->MesLengthText, m_context); });
    connect(m_ui->ConstList, &QListWidget::itemDoubleClicked, this, &MessagePicker::appendSelected);
    // Any selected slot can be edited, also the only one of a list.
    connect(m_ui->ConstList, &QListWidget::itemSelectionChanged, this, [this] {
        m_ui->EditMesCommand->setEnabled(m_destination.Number >= 1 &&
                                         !m_ui->ConstList->selectedItems().isEmpty());
    });
    connect(m_ui->EditMesCommand, &QPushButton::clicked, this, &MessagePicker::editSelected);
    connect(m_ui->OkCommand, &QPushButton::clicked, this, &MessagePicker::finish);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

MessagePicker::~MessagePicker() = default;

// Read anew at each fill: the catalogue's list, prefix and start, and for user
// messages the wording kept in the document.
void MessagePicker::fillList()
{
    const PagerCatalogue catalogue = m_context.Catalogue();
    const int type = m_context.Current.CurrentPagerType;
    QStringList texts;
    if (m_kind == Kind::Fixed) {
        const FixedMessageList list = catalogue.FixedMessages(catalogue.ConstMessageType(type));
        m_prefix = list.StartCode;
        m_start = list.StartNo;
        texts = list.Messages;
    } else {
        const UserMessageSlots slots = catalogue.UserMessages(type);
        m_prefix = slots.Code;
        m_start = slots.Start;
        // Another copy may have moved the destination to another number; one
        // that is gone shows no wording, never another destination's.
        const int n = FindDestination(m_context.Store, m_context.CurrentFile, m_destination);
        texts = n > 0 ? ReadUserMessageTexts(m_context.Store, m_context.CurrentFile, n, slots.Count)
                      : QStringList(slots.Count, QString());
    }
    m_ui->ConstList->clear();
    for (int row = 0; row < texts.size(); ++row)
        m_ui->ConstList->addItem(entryText(m_start + row, texts[row]));
}

void MessagePicker::appendSelected()
{
    const int row = m_ui->ConstList->currentRow();
    if (row < 0 || m_ui->ConstList->selectedItems().isEmpty())
        return;
    m_ui->MessageText->setText(m_ui->MessageText->text() +
                               PagerCatalogue::MessageNumberCode(m_prefix, m_start + row));
}

void MessagePicker::editSelected()
{
    const int row = m_ui->ConstList->currentRow();
    if (m_destination.Number < 1 || row < 0 || m_ui->ConstList->selectedItems().isEmpty())
        return;
    const QString entry = m_ui->ConstList->item(row)->text();
    const int start = m_context.Catalogue().UserMessages(m_context.Current.CurrentPagerType).Start;
    SetMessageText editor(m_context, m_destination, row + 1, start + row,
                          entry.mid(entry.indexOf(QLatin1Char('|')) + 1), this);
    if (editor.exec() != QDialog::Accepted)
        return;
    fillList();
    // The new wording shows in the preview at once.
    m_preview->Refresh();
}

void MessagePicker::finish()
{
    if (QLineEdit *code = m_host.MessageText())
        code->setText(m_ui->MessageText->text());
    accept();
}

SetMessageText::SetMessageText(AppContext &context, DestinationKey &destination, int slot,
                               int number, const QString &text, QWidget *parent)
    : QDialog(parent), m_context(context), m_destination(destination), m_slot(slot),
      m_ui(std::make_unique<Ui::SetMessageText>())
{
    m_ui->setupUi(this);
    QFont wording = m_ui->MessageText->font();
    wording.setPointSizeF(9.75);
    m_ui->MessageText->setFont(wording);
    MakeFixedDialog(this);
    // ActiveForm is still the window that opened the picker.
    FormHost *host = ActiveWindow(m_context);
    CentreOver(this, host ? host->HostWindow() : nullptr);
    m_ui->MessageNo->setText(QString::number(number));
    m_ui->MessageText->setText(text);
    connect(m_ui->OkCommand, &QPushButton::clicked, this, &SetMessageText::store);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

SetMessageText::~SetMessageText() = default;

void SetMessageText::store()
{
    const QString text = m_ui->MessageText->text();
    const QString title = windowTitle();
    // Text the file cannot hold, or longer than a text reads back, would come back
    // changed: refused before any write.
    const FileEncoding encoding = m_context.Store.Encoding(m_context.CurrentFile);
    if (CheckStorableText(m_context.Boxes, this, title, QStringLiteral("自作メッセージ"), text,
                          encoding) != 0)
        return;
    if (StoredLength(encoding, text) > TextLimit) {
        m_context.Boxes.Critical(
            this, title, QStringLiteral("自作メッセージは%1バイトまでです。").arg(TextLimit));
        return;
    }
    // A write that failed has been reported by the store; the user may try again.
    if (StoreUserMessageText(m_context.Store, m_context.CurrentFile, m_destination, m_slot, text) !=
        0)
        return;
    accept();
}

} // namespace calllink
