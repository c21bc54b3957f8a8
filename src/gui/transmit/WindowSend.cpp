#include "gui/transmit/WindowSend.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/platform/MessageBox.h"
#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "core/transmit/DialNumberCheck.h"
#include "core/transmit/SendLog.h"
#include "core/transmit/SendSequence.h"
#include "gui/shell/FormHost.h"
#include "gui/transmit/Countdown.h"
#include "gui/transmit/PortWaitDialog.h"

#include <QAbstractButton>

#include <cstdio>

namespace calllink {

namespace {

const QString NumberMissingText = QStringLiteral("ダイアル番号が設定されていません。");
const QString SendLogFailureText = QStringLiteral("送信記録を書き込めません。\r");
const QString AccessNumberMissingText =
    QStringLiteral("文字メールのアクセス番号が設定されていません。");
const QString HoldsNulText =
    QStringLiteral("保存されている%1に NUL 文字が含まれているため、送信できません。");
const QString LineTooLongText =
    QStringLiteral("モデムへのコマンドが %1 文字を超えるため、送信できません。"
                   "メッセージの数字・[ * ]・[ # ] を減らしてください。");
const QString TooLongText =
    QStringLiteral("保存されている%1が %2 バイトを超えているため、送信できません。");

QString unreadableName(RequestFault fault)
{
    switch (fault) {
    case RequestFault::NumberUnreadable:
        return QStringLiteral("ダイアル番号");
    case RequestFault::AccessNumberUnreadable:
        return QStringLiteral("文字メールのアクセス番号");
    case RequestFault::CodeUnreadable:
        return QStringLiteral("メッセージ");
    default:
        return QStringLiteral("終了コード");
    }
}

} // namespace

void SayOnStandardError(const QString &text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray bytes = (QStringLiteral("calllink: ") + line.trimmed() + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QObject *WindowReporter::owner() const
{
    return m_context.ActiveForm ? m_context.ActiveForm->HostWindow() : nullptr;
}

void WindowReporter::Status(const QString &text)
{
    m_context.ActiveForm->ShowStatus(text);
}

void WindowReporter::Failure(SendFault fault, const QString &text)
{
    // A program that is to end opens no box that would hold it: the failure
    // goes to the status line, standard error and the send log.
    if (m_context.EndRequested) {
        if (m_context.ActiveForm)
            m_context.ActiveForm->ShowStatus(text);
        SayOnStandardError(text);
        return;
    }
    // The modem's own answers are errors; a port that fails shows its number only.
    BoxRequest request;
    request.text = text;
    if (fault == SendFault::NoAnswer || fault == SendFault::Refused)
        request.icon = BoxIcon::Critical;
    m_context.Boxes.Show(owner(), request);
}

bool WindowReporter::IgnoreEvent(const QString &title, const QString &text)
{
    // Ending already: the event is noted and the ending goes on without a box.
    if (m_context.EndRequested) {
        SayOnStandardError(text);
        return true;
    }
    BoxRequest request;
    request.title = title;
    request.text = text;
    request.icon = BoxIcon::Critical;
    request.buttons = BoxButtons::OkCancel;
    return m_context.Boxes.Show(owner(), request) != BoxAnswer::Cancel;
}

void WindowReporter::Hold(SendHold hold, int seconds)
{
    if (hold == SendHold::Start)
        ShowStartWait(m_context, seconds);
    else
        ShowEndWait(m_context, seconds);
}

void WindowReporter::Running(bool running)
{
    ActiveWindow(m_context)->CancelButton()->setEnabled(running);
}

void ReportRequestFault(AppContext &context, QObject *owner, const SendRequest &request,
                        RequestFault fault)
{
    switch (fault) {
    case RequestFault::None:
        return;
    case RequestFault::NumberUnreadable:
    case RequestFault::AccessNumberUnreadable:
    case RequestFault::CodeUnreadable:
    case RequestFault::EndCodeUnreadable: {
        const QString name = unreadableName(fault);
        context.Boxes.Critical(owner, ApplicationTitle,
                               UnreadableFit(request, fault) == TextFit::HoldsNul
                                   ? HoldsNulText.arg(name)
                                   : TooLongText.arg(name).arg(UnreadableLimit(fault)));
        return;
    }
    case RequestFault::NumberMissing:
        context.Boxes.Critical(owner, ApplicationTitle, NumberMissingText);
        return;
    case RequestFault::AccessNumberMissing:
        context.Boxes.Critical(owner, ApplicationTitle, AccessNumberMissingText);
        return;
    case RequestFault::NumberCharacters:
        ReportDialNumberError(context, owner);
        return;
    case RequestFault::CodeCharacters:
        ReportMessageCharacterError(context, owner);
        return;
    case RequestFault::LineTooLong:
        context.Boxes.Critical(owner, ApplicationTitle, LineTooLongText.arg(MostCommandLineBytes));
        return;
    }
}

int SendMessage(AppContext &context, const QString &number, const QString &messageCode,
                const QString &destination, const ReadFits &fits, const QString &shown)
{
    const SendRequest request = MakeSendRequest(context, number, messageCode, fits);
    if (const RequestFault fault = CheckSendRequest(request); fault != RequestFault::None) {
        ReportRequestFault(context, context.ActiveForm->HostWindow(), request, fault);
        return -1;
    }
    WindowReporter report(context);
    context.SendLabel = destination;
    context.SendShown = shown;
    // A port another sender holds is waited for, as calllink-send does.
    SendOutcome outcome;
    switch (WaitForPortInWindow(context)) {
    case PortWait::Ready:
        outcome = TransmitMessage(context, request, report);
        break;
    case PortWait::Ended:
        outcome.Cancelled = true;
        outcome.Signal = context.EndSignal;
        break;
    case PortWait::TimedOut:
        outcome.Fault = SendFault::PortInUse;
        report.Failure(SendFault::PortInUse,
                       QStringLiteral("%1 は %2 秒待っても空きませんでした。\n")
                               .arg(context.ActiveForm->MSComm1()->ResolvedDevice())
                               .arg(WindowPortWaitSeconds) +
                           context.ActiveForm->MSComm1()->LastErrorDetail());
        break;
    }
    QString error;
    if (AppendSendLog(
            SendLogLine(QDateTime::currentDateTime(), destination, request, outcome, shown),
            &error) != 0 &&
        !context.SendLogFailureReported) {
        context.SendLogFailureReported = true;
        if (context.EndRequested) {
            SayOnStandardError(SendLogFailureText.trimmed() + u' ' + error);
            return 0;
        }
        context.Boxes.Critical(context.ActiveForm ? context.ActiveForm->HostWindow() : nullptr,
                               ApplicationTitle, SendLogFailureText + error);
    }
    return 0;
}

} // namespace calllink
