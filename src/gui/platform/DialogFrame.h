#pragma once

class QDialog;
class QWidget;

namespace calllink {

// The frame of the program's dialogs: modal, fixed at the size of its layout,
// never in the task bar, with a caption but no control box: no close, minimise,
// maximise or help button under any window manager. Window managers differ in
// which of those buttons a program may take away (openbox keeps close and
// minimise whatever the window asks for), so the dialog takes no frame from the
// window manager and draws its own: a raised border and a caption bar
// ("DialogCaption", the window title) that moves the window when dragged. The
// controls keep their places relative to each other; the window grows by the
// frame. The captions of its frames sit inside the frames (InsetFrameCaptions).
void MakeFixedDialog(QDialog *dialog);
// The same as a window of its own, which may show in the task bar.
void MakeFixedWindow(QDialog *dialog);
// Modal and fixed without title bar or border (the dial pad).
void MakeBorderlessDialog(QDialog *dialog);

// Places `window` centred over `host`: left = host left + (host width - window
// width) / 2, and likewise for top. Nothing happens without a host.
void CentreOver(QWidget *window, const QWidget *host);

} // namespace calllink
