#pragma once

#include <QObject>

class QLabel;
class QStatusBar;
class QTimer;

namespace calllink {

class KeyLockState;

// The main window's status bar, left to right: the status line (key "Message"),
// the Num, Caps and Kana lock indicators, and the clock.
class StatusPanels : public QObject
{
    Q_OBJECT
public:
    explicit StatusPanels(QStatusBar *bar);

    QLabel *Message() const { return m_message; }
    QLabel *Clock() const { return m_clock; }

private:
    void showLocks();
    void showTime();

    QLabel *m_message;
    QLabel *m_num;
    QLabel *m_caps;
    QLabel *m_kana;
    QLabel *m_clock;
    KeyLockState *m_locks;
    QTimer *m_clockTimer;
};

} // namespace calllink
