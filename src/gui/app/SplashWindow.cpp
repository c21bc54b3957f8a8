#include "gui/app/SplashWindow.h"

#include "core/platform/Twips.h"
#include "core/shell/AppContext.h"
#include "core/shell/ProgramVersion.h"
#include "gui/platform/Icons.h"
#include "gui/platform/ScreenFit.h"
#include "gui/shell/WindowPosition.h"
#include "ui_PB_Boot.h"

#include <QTimer>

namespace calllink {

namespace {
constexpr int BobStepTwips = 30;
constexpr int LastTick = 11;
// The splash opens this far inside the main window's saved corner.
const QPoint OffsetTwips(1600, 2020);
} // namespace

SplashWindow::SplashWindow(AppContext &context, QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_ui(new Ui::PB_Boot),
      m_timer(new QTimer(this)), m_interval(context.Times.SplashTickMs)
{
    m_ui->setupUi(this);
    setFixedSize(size());
    m_timer->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::Timer1_Timer);
    move(KeepOnScreen(QRect(TwipsToPixels(ReadSavedCorner(context.Store) + OffsetTwips), size())));
    m_ui->Picture1->setPixmap(ProgramIcon().pixmap(32, 32));
    m_ui->Label1->setText(ProductName);
    m_ui->Label2->setText(ProductName);
    const QString version = ProgramVersionText();
    m_ui->Version_0->setText(version);
    m_ui->Version_1->setText(version);
    setAccessibleName(ProductName + QLatin1Char(' ') + version);
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_ticks = 0;
    m_lastMoveDown = false;
    m_timer->start(m_interval);
}

void SplashWindow::Timer1_Timer()
{
    const int step = TwipsToPixels(BobStepTwips);
    m_ui->Picture1->move(m_ui->Picture1->pos() + QPoint(0, m_lastMoveDown ? -step : step));
    m_lastMoveDown = !m_lastMoveDown;
    if (++m_ticks >= LastTick) {
        m_timer->stop();
        accept();
    }
}

} // namespace calllink
