#include "gui/compose/TextMessageDialog.h"

#include "ui_TextMessage.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/compose/MessageFitting.h"
#include "core/shell/AppContext.h"
#include "gui/compose/MessagePreview.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/PanelText.h"
#include "gui/shell/FormHost.h"

#include <algorithm>

namespace calllink {

TextMessageDialog::TextMessageDialog(AppContext &context, FormHost &host, int destination,
                                     QWidget *parent)
    : QDialog(parent), m_context(context), m_host(host),
      m_encoder(ReadMessageReading(context.Store, context.CurrentFile,
                                   context.Current.CurrentPagerType, destination)),
      m_ui(std::make_unique<Ui::TextMessage>())
{
    m_ui->setupUi(this);
    m_preview = new MessagePreview(
        nullptr, [this] { return m_encoder.Reading(); }, this);
    m_ui->FormLayout->insertWidget(m_ui->FormLayout->indexOf(m_ui->Frame2) + 1, m_preview);
    // Room for a reason of two lines from the start; a longer one makes the
    // dialog taller (showReason).
    m_ui->RefusedText->setMinimumHeight(2 * m_ui->RefusedText->fontMetrics().lineSpacing());
    layout()->activate();
    adjustSize();
    MakeFixedDialog(this);
    m_openingHeight = height();
    CentreOver(this, m_host.HostWindow());

    connect(m_ui->TextEntry, &QLineEdit::textChanged, this, &TextMessageDialog::encode);
    connect(m_ui->OKCommand, &QPushButton::clicked, this, &TextMessageDialog::finish);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
    encode();
}

TextMessageDialog::~TextMessageDialog() = default;

void TextMessageDialog::encode()
{
    const QString text = m_ui->TextEntry->text();
    const int limit = m_context.Current.MessageLengthLimit;
    // The text step of every sender's pipeline: over the limit, the fewest digits.
    const EncodedText encoded = FitMessageText(m_encoder, text, limit, TextFitting::Refuse).Encoded;
    QString reason;
    if (encoded.TooLong) {
        reason = QStringLiteral("文字が多すぎます（濁点・半濁点も1文字として%1文字まで）。")
                     .arg(MostEncodedCharacters);
    } else if (!encoded.Refused.isEmpty()) {
        reason = QStringLiteral("次の文字はこのポケットベルでは表示できません。") +
                 RefusedCharactersText(encoded.Refused);
    } else if (encoded.Excess > 0) {
        reason = QStringLiteral("メッセージが長すぎます（%1桁以上になり、この宛先は%2桁まで）。")
                     .arg(encoded.Digits)
                     .arg(limit);
    }
    showReason(reason);
    m_ui->CodeText->setText(encoded.Code);
    m_ui->MesLengthText->setText(RemainingDigitsText(limit - encoded.Digits));
    m_preview->ShowCode(encoded.Code);
    m_ui->OKCommand->setEnabled(encoded.Ok() && !text.isEmpty());
}

// The whole reason, however many lines it takes, also for screen readers: the
// panel is named by it and the text box describes itself by it while there is
// one (otherwise by its tool tip). No reason is read as "空".
void TextMessageDialog::showReason(const QString &reason)
{
    ShowPanelValue(m_ui->RefusedText, reason);
    m_ui->TextEntry->setAccessibleDescription(reason);
    layout()->invalidate();
    const int needed = layout()->totalHeightForWidth(width());
    setFixedHeight(std::max(m_openingHeight, needed));
}

void TextMessageDialog::finish()
{
    if (!m_ui->OKCommand->isEnabled())
        return;
    if (QLineEdit *code = m_host.MessageText())
        code->setText(m_ui->CodeText->text());
    accept();
}

} // namespace calllink
