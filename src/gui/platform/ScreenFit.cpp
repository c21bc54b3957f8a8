#include "gui/platform/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace calllink {

QPoint KeepOnScreen(const QRect &frame)
{
    const QScreen *best = QGuiApplication::primaryScreen();
    qint64 most = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            best = screen;
        }
    }
    if (!best)
        return frame.topLeft();
    const QRect room = best->availableGeometry();
    QPoint corner = frame.topLeft();
    corner.setX(std::max(room.left(), std::min(corner.x(), room.right() + 1 - frame.width())));
    corner.setY(std::max(room.top(), std::min(corner.y(), room.bottom() + 1 - frame.height())));
    return corner;
}

} // namespace calllink
