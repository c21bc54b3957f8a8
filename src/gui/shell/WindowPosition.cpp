#include "gui/shell/WindowPosition.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"
#include "gui/platform/ScreenFit.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace calllink {

namespace k = keys::settings;

namespace {

// Watches the window until the window manager has framed it (its frame differs
// from its client area) and it is on the screen, then moves the frame to the
// corner once and goes. A window the manager has not mapped yet may not follow.
class FrameCornerPlacer : public QObject
{
public:
    FrameCornerPlacer(QWidget *window, QPoint corner)
        : QObject(window), m_window(window), m_corner(corner)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_window ||
            (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Paint))
            return false;
        // The window's own margins are asked of the window system now; the
        // widget's copy is refreshed only by its next move.
        QWindow *handle = m_window->windowHandle();
        if (!handle || !handle->isExposed() || handle->frameMargins().isNull())
            return false;
        m_window->removeEventFilter(this);
        deleteLater();
        const QMargins frame = handle->frameMargins();
        const QPoint corner = KeepOnScreen(QRect(m_corner, handle->size().grownBy(frame)));
        if (handle->framePosition() != corner)
            handle->setPosition(corner + QPoint(frame.left(), frame.top()));
        return false;
    }

private:
    QWidget *m_window;
    QPoint m_corner;
};

} // namespace

QPoint ReadSavedCorner(const ProfileStore &store)
{
    const auto read = [&](const QString &key) {
        return store.ReadProfileNumber(keys::BasicSettingsFile, k::Section, key,
                                       QStringLiteral("0"), TextLimit);
    };
    return {read(k::Left), read(k::Top)};
}

int SaveWindowCorner(ProfileStore &store, QPoint twips)
{
    ProfileTransaction transaction(store, keys::BasicSettingsFile);
    store.WriteProfileValue(keys::BasicSettingsFile, k::Section, k::Left, twips.x());
    store.WriteProfileValue(keys::BasicSettingsFile, k::Section, k::Top, twips.y());
    return transaction.commit();
}

void PlaceFrameCorner(QWidget *window, QPoint pixels)
{
    // The frame is not known yet: the window's own size stands for it.
    window->move(KeepOnScreen(QRect(pixels, window->size())));
    new FrameCornerPlacer(window, pixels);
}

QPoint FrameCorner(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle ? handle->framePosition() : window->pos();
}

QPoint PlaceOnScreen(QPoint twips, QSize screenTwips)
{
    return {twips.x() > screenTwips.width() ? 0 : twips.x(),
            twips.y() > screenTwips.height() ? 0 : twips.y()};
}

} // namespace calllink
