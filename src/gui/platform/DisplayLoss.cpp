#include "gui/platform/DisplayLoss.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <utility>
#include <xcb/xcb.h>

namespace calllink {

namespace {

QtMessageHandler previousHandler = nullptr;
std::function<void()> displayLost;
bool displayLossSeen = false;

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
    if (displayLossSeen || !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    displayLossSeen = true;
    if (displayLost)
        displayLost();
}

} // namespace

void WatchDisplayLoss(std::function<void()> ending)
{
    displayLost = std::move(ending);
    displayLossSeen = false;
    previousHandler = qInstallMessageHandler(watchMessages);
}

bool DestroyedWindowFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->internalWinId() == WId(destroyed->window)) {
            // Closed on the next pass, outside Qt's handling of this event.
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        }
    }
    return false;
}

} // namespace calllink
