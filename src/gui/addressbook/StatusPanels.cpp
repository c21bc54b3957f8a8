#include "gui/addressbook/StatusPanels.h"

#include "core/platform/Twips.h"
#include "gui/platform/KeyLockState.h"

#include <QLabel>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace calllink {

namespace {

constexpr int BarHeightTwips = 420;

QLabel *addPanel(QStatusBar *bar, const char *name, int widthTwips, const QString &text)
{
    auto *panel = new QLabel(text, bar);
    panel->setObjectName(QLatin1String(name));
    // Status texts carry numbers, codes and modem replies: never markup.
    panel->setTextFormat(Qt::PlainText);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setFixedWidth(TwipsToPixels(widthTwips));
    panel->setContentsMargins(2, 0, 2, 0);
    bar->addWidget(panel);
    return panel;
}

// An indicator reads as its text; a lock that is off or not known is greyed.
void showLock(QLabel *panel, std::optional<bool> on)
{
    panel->setEnabled(on.value_or(false));
    panel->setAccessibleDescription(!on   ? QStringLiteral("状態不明")
                                    : *on ? QStringLiteral("オン")
                                          : QStringLiteral("オフ"));
}

} // namespace

StatusPanels::StatusPanels(QStatusBar *bar)
    : QObject(bar),
      m_message(addPanel(bar, "Message", 5700,
                         QStringLiteral("宛先電話番号とメッセージを設定して下さい。"))),
      m_num(addPanel(bar, "NumLock", 600, QStringLiteral("NUM"))),
      m_caps(addPanel(bar, "CapsLock", 700, QStringLiteral("CAPS"))),
      m_kana(addPanel(bar, "KanaLock", 700, QStringLiteral("KANA"))),
      m_clock(addPanel(bar, "Clock", 950, QString())), m_locks(new KeyLockState(this)),
      m_clockTimer(new QTimer(this))
{
    bar->setFixedHeight(TwipsToPixels(BarHeightTwips));
    m_message->setAccessibleDescription(QStringLiteral("状況"));
    m_clock->setAlignment(Qt::AlignCenter);
    m_clock->setAccessibleDescription(QStringLiteral("時刻"));
    for (QLabel *lock : {m_num, m_caps, m_kana})
        lock->setAlignment(Qt::AlignCenter);
    connect(m_locks, &KeyLockState::changed, this, &StatusPanels::showLocks);
    connect(m_clockTimer, &QTimer::timeout, this, &StatusPanels::showTime);
    m_clockTimer->start(1000);
    showLocks();
    showTime();
}

void StatusPanels::showLocks()
{
    showLock(m_num, m_locks->NumLock());
    showLock(m_caps, m_locks->CapsLock());
    showLock(m_kana, m_locks->KanaLock());
}

void StatusPanels::showTime()
{
    m_clock->setText(QTime::currentTime().toString(QStringLiteral("H:mm")));
}

} // namespace calllink
