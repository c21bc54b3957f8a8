#pragma once

#include "core/shell/AppContext.h"
#include "core/shell/TransmissionHost.h"

#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace calllink {

// What a window that is ActiveForm offers the dialogs working on it, beyond a
// send's needs. A code-editing host (main window, message entry editor,
// destination editor) offers its boxes; a transmission host (main window,
// auto-send window) its Cancel and Quit buttons. Members a window lacks return
// null.
class FormHost : public TransmissionHost
{
public:
    QWidget *HostWindow() override = 0;

    // Code-editing host.
    virtual QLineEdit *MessageText() { return nullptr; }
    virtual QLineEdit *DialNo() { return nullptr; }

    // Transmission host.
    virtual QAbstractButton *CancelButton() { return nullptr; }
    // The host's Quit button, which a cancelled countdown enables again.
    virtual QAbstractButton *QuitButton() { return nullptr; }
};

// The ActiveForm as a window: null when no window holds the role (none, or a
// sender without windows).
inline FormHost *ActiveWindow(const AppContext &context)
{
    return dynamic_cast<FormHost *>(context.ActiveForm);
}

} // namespace calllink
