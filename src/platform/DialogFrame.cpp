#include "platform/DialogFrame.h"

#include "platform/FrameCaptions.h"

#include <QDialog>
#include <QWidget>

namespace calllink {

namespace {

void fix(QDialog *dialog, Qt::WindowFlags flags)
{
    dialog->setWindowFlags(flags);
    dialog->setModal(true);
    dialog->setFixedSize(dialog->size());
    InsetFrameCaptions(dialog);
}

} // namespace

void MakeFixedDialog(QDialog *dialog)
{
    fix(dialog, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

void MakeBorderlessDialog(QDialog *dialog)
{
    fix(dialog, Qt::Dialog | Qt::FramelessWindowHint);
}

void CentreOver(QWidget *window, const QWidget *host)
{
    if (!host)
        return;
    const QRect outer = host->frameGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(outer.left() + (outer.width() - size.width()) / 2,
                 outer.top() + (outer.height() - size.height()) / 2);
}

} // namespace calllink
