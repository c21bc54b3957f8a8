#pragma once

#include <QString>

class QAbstractButton;
class QLineEdit;
class QTimer;
class QWidget;

namespace calllink {

class SerialPort;

// What the window that is ActiveForm offers to the dialogs and routines working
// on it. A code-editing host (main window, message entry editor, destination
// editor) offers its boxes; a transmission host (main window, auto-send window)
// offers its serial port, timer, status line and Cancel button. Members a window
// lacks return null.
class FormHost
{
public:
    virtual ~FormHost() = default;

    virtual QWidget *HostWindow() = 0;

    // Code-editing host.
    virtual QLineEdit *MessageText() { return nullptr; }
    virtual QLineEdit *DialNo() { return nullptr; }

    // Transmission host.
    virtual SerialPort *MSComm1() { return nullptr; }
    virtual QTimer *Timer1() { return nullptr; }
    virtual QAbstractButton *CancelButton() { return nullptr; }
    // The host's Quit button, which a cancelled countdown enables again.
    virtual QAbstractButton *QuitButton() { return nullptr; }
    // Writes the status line's "Message" panel.
    virtual void ShowStatus(const QString &) {}
};

} // namespace calllink
