#include "gui/transmit/DialForm.h"

#include "ui_DialForm.h"

#include "core/platform/HelpSystem.h"
#include "core/shell/AppContext.h"
#include "gui/platform/DialogFrame.h"
#include "gui/shell/FormHost.h"

#include <QKeyEvent>

namespace calllink {

namespace {

constexpr int DialPadHelpTopic = 501;
constexpr int StarKey = 9;
constexpr int LastKey = 11;

} // namespace

DialForm::DialForm(AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), m_ui(std::make_unique<Ui::DialForm>())
{
    m_ui->setupUi(this);
    DialBotton = {m_ui->DialBotton_0, m_ui->DialBotton_1, m_ui->DialBotton_2,  m_ui->DialBotton_3,
                  m_ui->DialBotton_4, m_ui->DialBotton_5, m_ui->DialBotton_6,  m_ui->DialBotton_7,
                  m_ui->DialBotton_8, m_ui->DialBotton_9, m_ui->DialBotton_10, m_ui->DialBotton_11};
    MakeBorderlessDialog(this);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    setPalette(grey);
    setAutoFillBackground(true);

    FormHost *host = ActiveWindow(m_context);
    CentreOver(this, host ? host->HostWindow() : nullptr);
    if (QLineEdit *box = editedBox())
        m_ui->DialNo->setText(box->text());
    const bool messageMode = m_context.DialPadMessageMode;
    DialBotton[StarKey]->setEnabled(messageMode);
    DialBotton[LastKey]->setText(messageMode ? QStringLiteral("#") : QStringLiteral("-"));

    for (QPushButton *key : DialBotton)
        connect(key, &QPushButton::clicked, this,
                [this, key] { m_ui->DialNo->setText(m_ui->DialNo->text() + key->text()); });
    connect(m_ui->ClearCommand, &QPushButton::clicked, m_ui->DialNo, &QLineEdit::clear);
    connect(m_ui->OkCommand, &QPushButton::clicked, this, &DialForm::confirm);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

DialForm::~DialForm() = default;

QLineEdit *DialForm::editedBox() const
{
    FormHost *host = ActiveWindow(m_context);
    if (!host)
        return nullptr;
    return m_context.DialPadMessageMode ? host->MessageText() : host->DialNo();
}

void DialForm::keyPressEvent(QKeyEvent *event)
{
    QWidget *focus = focusWidget();
    const bool hasTopic = focus == m_ui->DialNo || focus == m_ui->ClearCommand ||
                          DialBotton.contains(qobject_cast<QPushButton *>(focus));
    if (event->key() == Qt::Key_F1 && hasTopic) {
        m_context.Help.ShowTopic(this, DialPadHelpTopic);
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialForm::confirm()
{
    if (QLineEdit *box = editedBox())
        box->setText(m_ui->DialNo->text());
    accept();
}

} // namespace calllink
