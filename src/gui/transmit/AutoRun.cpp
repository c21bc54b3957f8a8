#include "gui/transmit/AutoRun.h"

#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "core/transmit/AutoSendFile.h"
#include "core/transmit/ModemLink.h"
#include "core/transmit/PortDevices.h"
#include "gui/compose/MessagePreview.h"
#include "gui/platform/FrameCaptions.h"
#include "gui/platform/Icons.h"
#include "gui/platform/PanelText.h"
#include "gui/transmit/WindowSend.h"
#include "ui_AutoRun.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace calllink {

AutoRun::AutoRun(AppContext &context, const QString &commandLine)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_context(context), m_commandLine(commandLine), m_ui(std::make_unique<Ui::AutoRun>()),
      m_message(new QLabel(QStringLiteral("ただいま、自動送信の初期化中です。"))),
      m_comm1(new SerialPort(PortDeviceResolver(context.Store), this)), m_timer1(new QTimer(this))
{
    m_ui->setupUi(this);
    // What a pager shows for the code, on the free row beside Cancel. The file
    // names no pager type, so only plain digits are read.
    m_preview = new MessagePreview(
        nullptr, [] { return MessageReading(); }, m_ui->centralwidget);
    m_preview->setGeometry(8, 224, 320, 25);
    setWindowIcon(ProgramIcon());
    InsetFrameCaptions(this);
    setFixedSize(size());
    m_message->setObjectName(QStringLiteral("Message"));
    m_message->setTextFormat(Qt::PlainText);
    m_ui->StatusBar1->addWidget(m_message, 1);
    m_comm1->setObjectName(QStringLiteral("MSComm1"));
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    ConnectHostTimer(context, m_timer1);
    connect(m_ui->CancelButton, &QPushButton::clicked, this,
            [this] { m_context.RaiseCancelFlag(); });
    // Loaded from the event loop, as start-up expects of the window it waits for.
    QMetaObject::invokeMethod(this, &AutoRun::load, Qt::QueuedConnection);
}

AutoRun::~AutoRun()
{
    if (m_context.ActiveForm == this)
        m_context.ActiveForm = nullptr;
}

void AutoRun::load()
{
    const QRect screenArea = screen()->geometry();
    move(screenArea.left() + (screenArea.width() - width()) / 2,
         screenArea.top() + (screenArea.height() - height()) / 2);
    m_context.ClearCancelFlag();
    m_context.ActiveForm = this;
    show();

    // Each panel reads out its value; what it is, is its description.
    ShowPanelValue(m_ui->FileName, m_commandLine);
    const AutoSendRecord record = ReadAutoSendFile(m_context.Store, m_commandLine);
    ShowPanelValue(m_ui->TiTleText, record.Title);
    ShowPanelValue(m_ui->CommentText, record.Comment);
    ShowPanelValue(m_ui->DialNoText, record.Dial);
    ShowPanelValue(m_ui->MessageText, record.Message);
    m_preview->ShowCode(record.Message);
    m_context.Current.CurrentEndCode = record.EndCode;
    m_fits = record.Fits;
    m_context.AutoRunReady = true;
    Q_EMIT Ready();
}

void AutoRun::Run()
{
    m_sending = true;
    SendMessage(m_context, m_ui->DialNoText->text(), m_ui->MessageText->text(), m_commandLine,
                m_fits, m_preview->text());
    m_sending = false;
    close();
}

void AutoRun::closeEvent(QCloseEvent *event)
{
    if (m_sending) {
        m_context.RequestEnd();
        event->ignore();
        return;
    }
    event->accept();
}

QAbstractButton *AutoRun::CancelButton()
{
    return m_ui->CancelButton;
}

void AutoRun::ShowStatus(const QString &text)
{
    m_message->setText(text);
}

} // namespace calllink
