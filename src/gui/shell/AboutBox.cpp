#include "gui/shell/AboutBox.h"

#include "core/shell/ProgramVersion.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/Icons.h"
#include "ui_VersionForm.h"

namespace calllink {

AboutBox::AboutBox(QWidget *parent) : QDialog(parent), m_ui(new Ui::VersionForm)
{
    m_ui->setupUi(this);
    MakeFixedDialog(this);
    CentreOver(this, parent);
    m_ui->Picture1->setPixmap(ProgramIcon().pixmap(32, 32));
    m_ui->Label1->setText(ProductName);
    m_ui->Version->setText(ProgramVersionText());
    connect(m_ui->SSCommand1, &QPushButton::clicked, this, &QDialog::accept);
}

AboutBox::~AboutBox() = default;

} // namespace calllink
