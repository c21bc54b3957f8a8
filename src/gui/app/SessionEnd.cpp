#include "gui/app/SessionEnd.h"

#include "core/shell/AppContext.h"

#include <QApplication>
#include <QWidget>

namespace calllink {

void EndOnSignal(AppContext &context, int signal)
{
    context.RequestEnd(signal);
    // Boxes and dialogs first: a send waiting under one goes on to its hang-up.
    for (QWidget *modal = QApplication::activeModalWidget(); modal;) {
        modal->close();
        QWidget *next = QApplication::activeModalWidget();
        if (next == modal)
            break;
        modal = next;
    }
    // A window in the middle of a send keeps itself open until the line is free.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->close();
    }
}

} // namespace calllink
