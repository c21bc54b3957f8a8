#include "gui/compose/TextMessageDialog.h"

#include "ui_TextMessage.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/shell/AppContext.h"
#include "gui/compose/MessagePreview.h"
#include "gui/platform/DialogFrame.h"
#include "gui/shell/FormHost.h"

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
    layout()->activate();
    adjustSize();
    MakeFixedDialog(this);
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
    const EncodedText encoded = m_encoder.Encode(text, limit);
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
    m_ui->RefusedText->setText(reason);
    m_ui->CodeText->setText(encoded.Code);
    m_ui->MesLengthText->setText(RemainingDigitsText(limit - encoded.Digits));
    m_preview->ShowCode(encoded.Code);
    m_ui->OKCommand->setEnabled(encoded.Ok() && !text.isEmpty());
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
