#pragma once

class QDialog;
class QWidget;

namespace calllink {

// The frame of the program's dialogs: modal, fixed at the size of its layout,
// never in the task bar, framed by the window manager with a caption, and asking
// it for no close, minimise, maximise or help button (the window hints that
// become the Motif hints on X11). Where a window manager offers close all the
// same, closing the dialog is its Cancel (QDialog::reject). A dialog built with
// an owner is transient for it. The captions of its frames sit inside the
// frames, clear of the controls below (InsetFrameCaptions).
void MakeFixedDialog(QDialog *dialog);
// Modal and fixed without title bar or border (the dial pad).
void MakeBorderlessDialog(QDialog *dialog);

// From now on, a modal dialog that the window manager minimises all the same
// (openbox offers it whatever the window asks, and takes the owner along) is
// brought back at once with the windows it belongs to: a window that waits for
// a dialog is never left with that dialog out of sight and out of reach. For
// every dialog of the application, message boxes and file dialogs too;
// installed once.
void KeepModalDialogsInView();

// Widens a dialog laid out by a layout, before it is fixed, so that a title
// bar shows its whole caption beside the buttons a window manager or a
// Wayland decoration may draw there.
void WidenForCaption(QDialog *dialog);

// Places `window` centred over `host`: left = host left + (host width - window
// width) / 2, and likewise for top, or as near as keeps it wholly on a screen
// (KeepOnScreen). Nothing happens without a host.
void CentreOver(QWidget *window, const QWidget *host);

} // namespace calllink
