#include "gui/platform/KeyLockState.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace calllink {

namespace {
// X11 core modifier bits: Lock, and Mod2, which carries Num Lock on every
// common keyboard map.
constexpr quint32 X11LockMask = 1u << 1;
constexpr quint32 X11Mod2Mask = 1u << 4;
} // namespace

KeyLockState::KeyLockState(QObject *parent)
    : QObject(parent), m_x11(QGuiApplication::platformName() == QLatin1String("xcb"))
{
    if (m_x11)
        qApp->installEventFilter(this);
}

KeyLockState::~KeyLockState()
{
    if (m_x11)
        qApp->removeEventFilter(this);
}

bool KeyLockState::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The state in an event is the one before it; a lock key's own press turns it over.
        const bool toggles = event->type() == QEvent::KeyPress && !key->isAutoRepeat();
        bool num = key->nativeModifiers() & X11Mod2Mask;
        bool caps = key->nativeModifiers() & X11LockMask;
        if (toggles && key->key() == Qt::Key_NumLock)
            num = !num;
        if (toggles && key->key() == Qt::Key_CapsLock)
            caps = !caps;
        if (m_num != num || m_caps != caps) {
            m_num = num;
            m_caps = caps;
            Q_EMIT changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace calllink
