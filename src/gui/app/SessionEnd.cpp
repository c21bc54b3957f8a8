#include "gui/app/SessionEnd.h"

#include "core/shell/AppContext.h"
#include "core/transmit/SendLog.h"
#include "core/transmit/SendSequence.h"
#include "gui/transmit/WindowSend.h"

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

void EndOnDisplayLoss(AppContext &context)
{
    context.RequestEnd();
    RunningSend *running = context.Running;
    if (!running) {
        SayOnStandardError(QStringLiteral("the display went away; ending"));
        return;
    }
    const SendRequest &request = running->Request;
    const SendOutcome outcome = AbandonSend(context);
    QString error;
    AppendSendLog(SendLogLine(QDateTime::currentDateTime(), context.SendLabel, request, outcome,
                              context.SendShown),
                  &error);
    SayOnStandardError(
        QStringLiteral("the display went away during a send; the line was released (") +
        SendOutcomeText(outcome) + u')');
    if (!error.isEmpty())
        SayOnStandardError(QStringLiteral("cannot write the send log: ") + error);
}

} // namespace calllink
