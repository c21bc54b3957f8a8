#include "gui/transmit/AutoSend.h"

#include "core/shell/AppContext.h"
#include "gui/transmit/AutoRun.h"

#include <QEventLoop>

namespace calllink {

void RunAutoSend(AppContext &context, const QString &file)
{
    context.AutoRunReady = false;
    AutoRun window(context, file);
    if (!context.AutoRunReady) {
        QEventLoop loading;
        QObject::connect(&window, &AutoRun::Ready, &loading, &QEventLoop::quit);
        loading.exec();
    }
    window.Run();
}

} // namespace calllink
