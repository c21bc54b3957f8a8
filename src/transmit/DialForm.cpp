/*
 * Keypad dialog that edits a copy of one text box of the active form and writes it back only on
 * OK. The constructor sets the keys up for number or message entry, fills the field from the
 * form's box and makes a key click append that key's caption. OK looks the target box up again
 * before writing, so ActiveForm and DialPadMessageMode must keep their values while the dialog is
 * open.
 */
#include "transmit/DialForm.h"

#include "ui_DialForm.h"

#include "platform/DialogFrame.h"
#include "platform/HelpSystem.h"
#include "shell/AppContext.h"
#include "shell/FormHost.h"

#include <QKeyEvent>

namespace calllink {

namespace {

constexpr int DialPadHelpTopic = 501;
constexpr int StarKey = 9;
constexpr int LastKey = 11;

} // namespace

DialForm::DialForm(AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), ui(std::make_unique<Ui::DialForm>())
{
    ui->setupUi(this);
    DialBotton = {ui->DialBotton_0, ui->DialBotton_1, ui->DialBotton_2,  ui->DialBotton_3,
                  ui->DialBotton_4, ui->DialBotton_5, ui->DialBotton_6,  ui->DialBotton_7,
                  ui->DialBotton_8, ui->DialBotton_9, ui->DialBotton_10, ui->DialBotton_11};
    MakeBorderlessDialog(this);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    setPalette(grey);
    setAutoFillBackground(true);

    FormHost *host = m_context.ActiveForm;
    CentreOver(this, host ? host->HostWindow() : nullptr);
    if (QLineEdit *box = editedBox())
        ui->DialNo->setText(box->text());
    const bool messageMode = m_context.DialPadMessageMode;
    DialBotton[StarKey]->setEnabled(messageMode);
    DialBotton[LastKey]->setText(messageMode ? QStringLiteral("#") : QStringLiteral("-"));

    // The caption is read at the click, so LastKey turns "03" into "03#" in message mode and into
    // "03-" otherwise.
    for (QPushButton *key : DialBotton)
        connect(key, &QPushButton::clicked, this,
                [this, key] { ui->DialNo->setText(ui->DialNo->text() + key->text()); });
    connect(ui->ClearCommand, &QPushButton::clicked, ui->DialNo, &QLineEdit::clear);
    connect(ui->OkCommand, &QPushButton::clicked, this, &DialForm::confirm);
    connect(ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

DialForm::~DialForm() = default;

QLineEdit *DialForm::editedBox() const
{
    FormHost *host = m_context.ActiveForm;
    if (!host)
        return nullptr;
    return m_context.DialPadMessageMode ? host->MessageText() : host->DialNo();
}

void DialForm::keyPressEvent(QKeyEvent *event)
{
    QWidget *focus = focusWidget();
    // A focus widget that is no push button casts to null and matches no key, so F1 then goes to
    // the base class.
    const bool hasTopic = focus == ui->DialNo || focus == ui->ClearCommand ||
                          DialBotton.contains(qobject_cast<QPushButton *>(focus));
    if (event->key() == Qt::Key_F1 && hasTopic) {
        m_context.Help.ShowTopic(this, DialPadHelpTopic);
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialForm::confirm()
{
    // Without an active form the typed text is dropped, yet the dialog still closes as accepted.
    if (QLineEdit *box = editedBox())
        box->setText(ui->DialNo->text());
    accept();
}

} // namespace calllink
