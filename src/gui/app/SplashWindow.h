#pragma once

#include <QDialog>
#include <memory>

class QTimer;

namespace Ui {
class PB_Boot;
}

namespace calllink {

class AppContext;

// The start-up splash PB_Boot: the product name and version over a bobbing icon,
// inside the area where the main window will open. It closes itself on the 11th
// tick of its timer, about half a second after it is shown.
class SplashWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SplashWindow(AppContext &context, QWidget *parent = nullptr);
    ~SplashWindow() override;

    // One tick: the icon moves one step down or back up; the 11th closes the window.
    void Timer1_Timer();

    Ui::PB_Boot &Form() { return *m_ui; }
    QTimer *Timer1() const { return m_timer; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::PB_Boot> m_ui;
    QTimer *m_timer;
    int m_interval;
    int m_ticks = 0;
    bool m_lastMoveDown = false;
};

} // namespace calllink
