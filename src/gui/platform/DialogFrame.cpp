#include "gui/platform/DialogFrame.h"

#include "gui/platform/FrameCaptions.h"

#include <QDialog>
#include <QWidget>

namespace calllink {

namespace {

void fix(QDialog *dialog, Qt::WindowFlags flags)
{
    dialog->setWindowFlags(flags);
    dialog->setModal(true);
    dialog->setFixedSize(dialog->size());
}

} // namespace

void MakeFixedDialog(QDialog *dialog)
{
    // A caption and nothing else on it: the customised hints name each part.
    fix(dialog, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    InsetFrameCaptions(dialog);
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
