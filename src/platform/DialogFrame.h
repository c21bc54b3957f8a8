#pragma once

class QDialog;
class QWidget;

namespace calllink {

// The frame of the program's dialogs: modal, fixed at the size of its layout, a
// title bar without control box or help button, never in the task bar; the
// captions of its frames inside the frames (InsetFrameCaptions).
void MakeFixedDialog(QDialog *dialog);
// The same without title bar or border (the dial pad).
void MakeBorderlessDialog(QDialog *dialog);

// Places `window` centred over `host`: left = host left + (host width - window
// width) / 2, and likewise for top. Nothing happens without a host.
void CentreOver(QWidget *window, const QWidget *host);

} // namespace calllink
