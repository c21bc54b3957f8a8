#include "gui/platform/DialogFrame.h"

#include "gui/platform/FrameCaptions.h"
#include "gui/platform/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace calllink {

namespace {

// Brings back a minimised modal dialog and the windows above it in its line of
// owners.
class ModalDialogKeeper : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::WindowStateChange)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || !(dialog->windowState() & Qt::WindowMinimized) ||
            (!dialog->isModal() && dialog->windowModality() == Qt::NonModal))
            return false;
        // After the window system has finished the change it is telling of.
        QMetaObject::invokeMethod(
            this, [guard = QPointer<QDialog>(dialog)] { restore(guard); }, Qt::QueuedConnection);
        return false;
    }

private:
    static void restore(QDialog *dialog)
    {
        if (!dialog || !dialog->isVisible())
            return;
        for (QWidget *owner = dialog->parentWidget(); owner; owner = owner->parentWidget()) {
            owner = owner->window();
            if (owner->windowState() & Qt::WindowMinimized)
                owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
        }
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
        dialog->raise();
        dialog->activateWindow();
    }
};

void fix(QDialog *dialog, Qt::WindowFlags flags)
{
    KeepModalDialogsInView();
    dialog->setWindowFlags(flags);
    dialog->setModal(true);
    dialog->setFixedSize(dialog->size());
}

} // namespace

void KeepModalDialogsInView()
{
    static QPointer<ModalDialogKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new ModalDialogKeeper(qApp);
    qApp->installEventFilter(keeper);
}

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
    const QPoint centred(outer.left() + (outer.width() - size.width()) / 2,
                         outer.top() + (outer.height() - size.height()) / 2);
    window->move(KeepOnScreen(QRect(centred, size)));
}

} // namespace calllink
