#include "gui/platform/WindowShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QWidget>
#include <utility>

namespace calllink {

namespace {

// Sees every key before the focused control is asked whether it keeps the key
// (the shortcut override): it answers no for the keys of the window's actions,
// so the window's shortcut runs.
class ShortcutPriority : public QObject
{
public:
    explicit ShortcutPriority(QWidget *window) : QObject(window), m_window(window)
    {
        for (QAction *action : window->findChildren<QAction *>())
            if (!action->shortcut().isEmpty())
                m_actions.append(action);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() ||
            static_cast<QWidget *>(watched)->window() != m_window)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        for (const QAction *action : std::as_const(m_actions)) {
            if (action->isEnabled() && action->shortcut() == pressed) {
                event->ignore();
                return true;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    QList<QAction *> m_actions;
};

} // namespace

void GiveWindowShortcutsPriority(QWidget *window)
{
    new ShortcutPriority(window);
}

} // namespace calllink
