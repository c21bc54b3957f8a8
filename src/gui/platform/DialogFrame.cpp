#include "gui/platform/DialogFrame.h"

#include "gui/platform/FrameCaptions.h"

#include <QApplication>
#include <QDialog>
#include <QStyle>
#include <QWidget>

#include <algorithm>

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

void WidenForCaption(QDialog *dialog)
{
    const QString caption = dialog->windowTitle();
    const int text = std::max(dialog->fontMetrics().horizontalAdvance(caption),
                              QFontMetrics(QApplication::font()).horizontalAdvance(caption));
    // Close, maximise and minimise are about as wide as the bar is high; the
    // fourth is for the margins and an icon.
    const int bar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    const int needed = text + 4 * bar;
    if (dialog->width() < needed)
        dialog->resize(needed, dialog->height());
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
