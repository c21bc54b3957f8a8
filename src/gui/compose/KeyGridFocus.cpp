#include "gui/compose/KeyGridFocus.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QScrollArea>

#include <algorithm>

namespace calllink {

KeyGridFocus::KeyGridFocus(const QList<QAbstractButton *> &keys, QList<KeyCell> cells,
                           QWidget *before, QObject *parent)
    : QObject(parent), m_keys(keys), m_cells(std::move(cells))
{
    QWidget *previous = before;
    for (QAbstractButton *key : m_keys) {
        key->installEventFilter(this);
        key->setFocusPolicy(Qt::ClickFocus);
        if (previous)
            QWidget::setTabOrder(previous, key);
        previous = key;
    }
    makeTabStop(0);
}

int KeyGridFocus::keyAt(int row, int column) const
{
    for (int i = 0; i < m_cells.size(); ++i) {
        const KeyCell &c = m_cells[i];
        if (row >= c.Row && row < c.Row + c.RowSpan && column >= c.Column &&
            column < c.Column + c.ColumnSpan && m_keys[i]->isEnabled() && !m_keys[i]->isHidden())
            return i;
    }
    return -1;
}

int KeyGridFocus::neighbour(int index, int key) const
{
    if (index < 0 || index >= m_cells.size())
        return -1;
    const KeyCell &from = m_cells[index];
    int rows = 0;
    int columns = 0;
    for (const KeyCell &c : m_cells) {
        rows = std::max(rows, c.Row + c.RowSpan);
        columns = std::max(columns, c.Column + c.ColumnSpan);
    }
    int dRow = 0;
    int dColumn = 0;
    int row = from.Row;
    int column = from.Column;
    switch (key) {
    case Qt::Key_Up:
        dRow = -1;
        row = from.Row - 1;
        break;
    case Qt::Key_Down:
        dRow = 1;
        row = from.Row + from.RowSpan;
        break;
    case Qt::Key_Left:
        dColumn = -1;
        column = from.Column - 1;
        break;
    case Qt::Key_Right:
        dColumn = 1;
        column = from.Column + from.ColumnSpan;
        break;
    default:
        return -1;
    }
    // Past an empty cell to the next key in that line.
    for (; row >= 0 && row < rows && column >= 0 && column < columns;
         row += dRow, column += dColumn) {
        const int found = keyAt(row, column);
        if (found >= 0 && found != index)
            return found;
    }
    return -1;
}

bool KeyGridFocus::eventFilter(QObject *watched, QEvent *event)
{
    const auto index = int(m_keys.indexOf(qobject_cast<QAbstractButton *>(watched)));
    if (index < 0)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        makeTabStop(index);
        // In a grid that scrolls, the focused key comes into view.
        for (QObject *up = watched->parent(); up; up = up->parent()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                scroll->ensureWidgetVisible(m_keys[index], 0, 0);
                break;
            }
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
        const int key = press->key();
        if (modifiers == Qt::NoModifier && (key == Qt::Key_Up || key == Qt::Key_Down ||
                                            key == Qt::Key_Left || key == Qt::Key_Right)) {
            // At the grid's edge the focus stays; the arrow goes nowhere else.
            const int next = neighbour(index, key);
            if (next >= 0)
                m_keys[next]->setFocus(key == Qt::Key_Up || key == Qt::Key_Left
                                           ? Qt::BacktabFocusReason
                                           : Qt::TabFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void KeyGridFocus::makeTabStop(int index)
{
    if (index == m_tabStop || index < 0 || index >= m_keys.size())
        return;
    if (m_tabStop >= 0)
        m_keys[m_tabStop]->setFocusPolicy(Qt::ClickFocus);
    m_keys[index]->setFocusPolicy(Qt::StrongFocus);
    m_tabStop = index;
}

} // namespace calllink
