#include "gui/transmit/Countdown.h"

#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/Icons.h"
#include "gui/platform/InputBlock.h"
#include "gui/shell/FormHost.h"
#include "ui_EndMessage.h"
#include "ui_WaitMessage.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace calllink {

namespace {

QWidget *hostWindow(AppContext &context)
{
    FormHost *host = ActiveWindow(context);
    return host ? host->HostWindow() : nullptr;
}

// Qt's modality would drop a window manager's close of the host while the
// countdown is open; the input block keeps the rest of what modality does.
void runCountdown(CountdownDialog &dialog)
{
    dialog.setModal(false);
    const InputBlock block(&dialog);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    if (dialog.isVisible())
        loop.exec(QEventLoop::DialogExec);
}

} // namespace

CountdownDialog::CountdownDialog(AppContext &context)
    : QDialog(hostWindow(context)), m_context(context), m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &CountdownDialog::timerFired);
}

void CountdownDialog::load(const Controls &controls, int total)
{
    m_controls = controls;
    m_controls.Image1->setPixmap(LoadIcon(QStringLiteral("wait"), QStyle::SP_MessageBoxInformation)
                                     .pixmap(m_controls.Image1->size()));
    connect(m_controls.ExitCommand, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_controls.CancelCommand, &QAbstractButton::clicked, this,
            [this] { m_context.RaiseCancelFlag(); });
    CentreOver(this, hostWindow(m_context));

    m_elapsed = 0;
    m_total = total;
    m_controls.ProgressBar1->setMinimum(0);
    m_controls.ProgressBar1->setMaximum(m_total);
    m_controls.ProgressBar1->setVisible(true);
    m_context.ClearCancelFlag();
    m_context.Boxes.Beep();
    connect(&m_context.CancelRaised, &CancelSignal::raised, this, &CountdownDialog::stopCancelled);
    m_clock.start();
    armNextTick();
    if (m_context.EndRequested)
        QMetaObject::invokeMethod(this, &CountdownDialog::stopCancelled, Qt::QueuedConnection);
}

void CountdownDialog::closeEvent(QCloseEvent *event)
{
    // Closing the countdown (its frame's close, Alt+F4) is its Cancel.
    event->ignore();
    m_context.RaiseCancelFlag();
}

void CountdownDialog::armNextTick()
{
    const qint64 due = qint64(m_elapsed + 1) * m_context.Times.CountdownTickMs;
    m_timer->start(int(std::max<qint64>(due - m_clock.elapsed(), 0)));
}

void CountdownDialog::timerFired()
{
    if (m_clock.elapsed() < qint64(m_elapsed + 1) * m_context.Times.CountdownTickMs) {
        armNextTick();
        return;
    }
    tick();
}

void CountdownDialog::tick()
{
    ++m_elapsed;
    m_controls.NowTime->setText(QString::number(m_elapsed) + QStringLiteral("秒経過 ") +
                                QStringLiteral("あと") + QString::number(m_total - m_elapsed) +
                                QStringLiteral("秒"));
    if (m_elapsed <= m_total) {
        m_controls.ProgressBar1->setValue(m_elapsed);
        armNextTick();
        return;
    }
    accept();
}

void CountdownDialog::stopCancelled()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_context.CancelFlag = true;
    if (FormHost *host = ActiveWindow(m_context)) {
        if (QAbstractButton *quit = host->QuitButton())
            quit->setEnabled(true);
    }
    m_timer->stop();
    accept();
}

WaitMessage::WaitMessage(AppContext &context, int total)
    : CountdownDialog(context), m_ui(std::make_unique<Ui::WaitMessage>())
{
    m_ui->setupUi(this);
    MakeFixedDialog(this);
    load({m_ui->Image1, m_ui->NowTime, m_ui->ProgressBar1, m_ui->ExitCommand, m_ui->CancelCommand},
         total);
}

WaitMessage::~WaitMessage() = default;

EndMessage::EndMessage(AppContext &context, int total)
    : CountdownDialog(context), m_ui(std::make_unique<Ui::EndMessage>())
{
    m_ui->setupUi(this);
    MakeFixedDialog(this);
    load({m_ui->Image1, m_ui->NowTime, m_ui->ProgressBar1, m_ui->ExitCommand, m_ui->CancelCommand},
         total);
}

EndMessage::~EndMessage() = default;

void ShowStartWait(AppContext &context, int total)
{
    WaitMessage dialog(context, total);
    runCountdown(dialog);
}

void ShowEndWait(AppContext &context, int total)
{
    EndMessage dialog(context, total);
    runCountdown(dialog);
}

} // namespace calllink
