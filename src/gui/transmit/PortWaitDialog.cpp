#include "gui/transmit/PortWaitDialog.h"

#include "ui_PortWait.h"

#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/InputBlock.h"
#include "gui/platform/PanelText.h"
#include "gui/shell/FormHost.h"

#include <QPushButton>

namespace calllink {

namespace {

QWidget *hostWindow(AppContext &context)
{
    FormHost *host = ActiveWindow(context);
    return host ? host->HostWindow() : nullptr;
}

} // namespace

PortWaitDialog::PortWaitDialog(AppContext &context)
    : QDialog(hostWindow(context)), m_context(context), m_ui(std::make_unique<Ui::PortWait>())
{
    m_ui->setupUi(this);
    MakeFixedDialog(this);
    CentreOver(this, hostWindow(context));
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &PortWaitDialog::reject);
}

PortWaitDialog::~PortWaitDialog() = default;

void PortWaitDialog::Show(const QString &device, const SerialLockHolder &holder, int ahead,
                          int secondsLeft)
{
    QString text = holder.held || ahead == 0
                       ? PortInUseText(device, holder)
                       : QStringLiteral("%1 は送信の順番待ちです。").arg(device);
    if (ahead > 0)
        text += QStringLiteral("（前に %1 件の送信が待っています）").arg(ahead);
    text += QStringLiteral("\n空くまで待っています。");
    // Read out by what they show, as the panels are; the dialog is described by
    // the device and its holder too, which a screen reader says as it appears.
    ShowPanelValue(m_ui->Holder, text);
    ShowPanelValue(m_ui->NowTime, QStringLiteral("あと%1秒").arg(secondsLeft));
    setAccessibleDescription(text);
    if (!isVisible())
        show();
}

void PortWaitDialog::reject()
{
    m_context.RaiseCancelFlag();
    QDialog::reject();
}

PortWait WaitForPortInWindow(AppContext &context)
{
    SerialPort &port = *context.ActiveForm->MSComm1();
    std::unique_ptr<PortWaitDialog> dialog;
    std::unique_ptr<InputBlock> block;
    const PortWait result =
        WaitForPort(context, port, WindowPortWaitSeconds,
                    [&](PortWaitNews news, const QString &, const SerialLockHolder &holder,
                        int ahead, int secondsLeft) {
                        if (news == PortWaitNews::GaveUp)
                            return;
                        if (!dialog) {
                            dialog = std::make_unique<PortWaitDialog>(context);
                            block = std::make_unique<InputBlock>(dialog.get());
                        }
                        dialog->Show(port.ResolvedDevice(), holder, ahead, secondsLeft);
                    });
    // Nothing of the send has begun: the port holds nothing.
    if (result != PortWait::Ready)
        port.EndSend(0);
    return result;
}

} // namespace calllink
