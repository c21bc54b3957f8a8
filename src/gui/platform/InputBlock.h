#pragma once

#include <QObject>

class QWidget;

namespace calllink {

// While it lives, what the user types or clicks reaches only `window` (and its
// children): the input half of a modal dialog. Unlike Qt's modality it leaves
// the other windows unblocked, so a window manager's request to close one of
// them still arrives there instead of being dropped.
class InputBlock : public QObject
{
public:
    explicit InputBlock(QWidget *window);
    ~InputBlock() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace calllink
