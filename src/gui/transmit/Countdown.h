#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <memory>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QTimer;

namespace Ui {
class WaitMessage;
class EndMessage;
} // namespace Ui

namespace calllink {

class AppContext;

// A countdown that holds a transmission for the seconds the send took when it
// started (StartWaitSeconds, EndWaitSeconds): it beeps when it opens, counts whole
// seconds (ticks of Times.CountdownTickMs) on NowTime and ProgressBar1, and
// closes on the tick after the bar is full, or at once by ExitCommand (go on) or
// CancelCommand (sets CancelFlag, enables the host's QuitButton). A Cancel
// raised elsewhere while it counts (the host window closed, a signal) closes it
// as CancelCommand does, and so does opening it when the program is to end.
// Centred over the ActiveForm. The caller reads CancelFlag when it has closed.
class CountdownDialog : public QDialog
{
    Q_OBJECT

public:
    int Total() const { return m_total; }

protected:
    struct Controls
    {
        QLabel *Image1;
        QLabel *NowTime;
        QProgressBar *ProgressBar1;
        QAbstractButton *ExitCommand;
        QAbstractButton *CancelCommand;
    };

    explicit CountdownDialog(AppContext &context);
    // The load: placing, the total, the cleared CancelFlag, the beep, the ticks.
    void load(const Controls &controls, int total);
    // Escape is no way out of the countdown; closing it is its Cancel.
    void reject() override {}
    void closeEvent(QCloseEvent *event) override;

private:
    // Arms the timer for the next whole tick, counted from the load, so no tick
    // comes early and none drifts.
    void armNextTick();
    void timerFired();
    void tick();
    void stopCancelled();

    AppContext &m_context;
    Controls m_controls{};
    QTimer *m_timer;
    QElapsedTimer m_clock; // since the load
    int m_elapsed = 0;
    int m_total = 0;
    bool m_stopped = false;
};

// After the dial string, while the pager centre answers.
class WaitMessage : public CountdownDialog
{
    Q_OBJECT

public:
    WaitMessage(AppContext &context, int total);
    ~WaitMessage() override;

private:
    std::unique_ptr<Ui::WaitMessage> m_ui;
};

// After the message code, while the centre completes the call.
class EndMessage : public CountdownDialog
{
    Q_OBJECT

public:
    EndMessage(AppContext &context, int total);
    ~EndMessage() override;

private:
    std::unique_ptr<Ui::EndMessage> m_ui;
};

// Shows the dialog for `total` seconds and returns when it has closed. No other
// window takes input meanwhile, as beside a modal dialog, but the host window
// can still be closed (which is the send's Cancel).
void ShowStartWait(AppContext &context, int total);
void ShowEndWait(AppContext &context, int total);

} // namespace calllink
