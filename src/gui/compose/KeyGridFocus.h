#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;
class QWidget;

namespace calllink {

// The cells a key covers in its grid.
struct KeyCell
{
    int Row = 0;
    int Column = 0;
    int RowSpan = 1;
    int ColumnSpan = 1;
};

// The keys of a grid as one stop of the Tab chain, entered at the key last
// focused (the first one at first); the arrow keys move within the grid to the
// key beside, above or below by the cells the keys cover, and stay at its edge.
class KeyGridFocus : public QObject
{
    Q_OBJECT

public:
    // `keys` and `cells` by index; the keys follow `before` in the Tab chain.
    KeyGridFocus(const QList<QAbstractButton *> &keys, QList<KeyCell> cells, QWidget *before,
                 QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The key beyond key `index` in the direction of the arrow `key`, or -1.
    int neighbour(int index, int key) const;
    int keyAt(int row, int column) const;
    void makeTabStop(int index);

    QList<QAbstractButton *> m_keys;
    QList<KeyCell> m_cells;
    int m_tabStop = -1;
};

} // namespace calllink
