/*
 * Edits the two modem hold times on scroll bars, each with a label in seconds that follows its
 * bar. The settings in the context change only on OK, so Cancel leaves them as they were.
 */
#include "transmit/PBSet.h"

#include "ui_PBSet.h"

#include "platform/DialogFrame.h"
#include "shell/AppContext.h"

namespace calllink {

namespace {

QString seconds(int value)
{
    return QString::number(value) + QStringLiteral("秒");
}

} // namespace

PBSet::PBSet(AppContext &context, QWidget *mainWindow, QWidget *parent)
    : QDialog(parent), m_context(context), ui(std::make_unique<Ui::PBSet>())
{
    ui->setupUi(this);
    MakeFixedDialog(this);
    CentreOver(this, mainWindow);

    // The bars hold 0 to 60; a stored time beyond shows at the nearer end.
    ui->StartSetTime->setValue(m_context.Modem.StartTimer);
    ui->EndSetTime->setValue(m_context.Modem.EndTimer);
    // The bars were set before the connections below exist, so the labels need this first fill.
    showStart();
    showEnd();

    connect(ui->StartSetTime, &QScrollBar::valueChanged, this, &PBSet::showStart);
    connect(ui->EndSetTime, &QScrollBar::valueChanged, this, &PBSet::showEnd);
    connect(ui->OKCommand, &QPushButton::clicked, this, &PBSet::confirm);
    connect(ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

PBSet::~PBSet() = default;

void PBSet::showStart()
{
    ui->StartSetText->setText(seconds(ui->StartSetTime->value()));
}

void PBSet::showEnd()
{
    ui->EndSetText->setText(seconds(ui->EndSetTime->value()));
}

void PBSet::confirm()
{
    // The bar positions are stored, so a time of 90, shown as 60, becomes 60 on OK even if no bar
    // was moved.
    m_context.Modem.StartTimer = static_cast<qint16>(ui->StartSetTime->value());
    m_context.Modem.EndTimer = static_cast<qint16>(ui->EndSetTime->value());
    accept();
}

} // namespace calllink
