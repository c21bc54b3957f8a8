#pragma once

#include <QObject>
#include <optional>

namespace calllink {

// The Num, Caps and Kana lock states as far as the platform tells them. On X11
// every key event carries the modifier state, so the states are known from the
// first key the program sees; elsewhere, and for Kana lock, they stay unknown.
class KeyLockState : public QObject
{
    Q_OBJECT
public:
    explicit KeyLockState(QObject *parent = nullptr);
    ~KeyLockState() override;

    std::optional<bool> NumLock() const { return m_num; }
    std::optional<bool> CapsLock() const { return m_caps; }
    // No platform the program runs on reports a Kana lock.
    std::optional<bool> KanaLock() const { return std::nullopt; }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<bool> m_num;
    std::optional<bool> m_caps;
    bool m_x11;
};

} // namespace calllink
