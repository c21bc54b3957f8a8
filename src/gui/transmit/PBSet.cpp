#include "gui/transmit/PBSet.h"

#include "ui_PBSet.h"

#include "core/shell/AppContext.h"
#include "gui/platform/DialogFrame.h"

namespace calllink {

namespace {

QString seconds(int value)
{
    return QString::number(value) + QStringLiteral("秒");
}

} // namespace

PBSet::PBSet(AppContext &context, QWidget *mainWindow, QWidget *parent)
    : QDialog(parent), m_context(context), m_ui(std::make_unique<Ui::PBSet>())
{
    m_ui->setupUi(this);
    MakeFixedDialog(this);
    CentreOver(this, mainWindow);

    // The bars hold 0 to 60; a stored time beyond shows at the nearer end.
    m_ui->StartSetTime->setValue(m_context.Modem.StartTimer);
    m_ui->EndSetTime->setValue(m_context.Modem.EndTimer);
    showStart();
    showEnd();

    connect(m_ui->StartSetTime, &QScrollBar::valueChanged, this, &PBSet::showStart);
    connect(m_ui->EndSetTime, &QScrollBar::valueChanged, this, &PBSet::showEnd);
    connect(m_ui->OKCommand, &QPushButton::clicked, this, &PBSet::confirm);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

PBSet::~PBSet() = default;

void PBSet::showStart()
{
    m_ui->StartSetText->setText(seconds(m_ui->StartSetTime->value()));
}

void PBSet::showEnd()
{
    m_ui->EndSetText->setText(seconds(m_ui->EndSetTime->value()));
}

void PBSet::confirm()
{
    m_context.Modem.StartTimer = static_cast<qint16>(m_ui->StartSetTime->value());
    m_context.Modem.EndTimer = static_cast<qint16>(m_ui->EndSetTime->value());
    accept();
}

} // namespace calllink
