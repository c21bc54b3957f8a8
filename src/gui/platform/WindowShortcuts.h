#pragma once

class QWidget;

namespace calllink {

// Makes the shortcuts of the window's actions (its menu items) work wherever the
// focus is inside the window: a key a text box or list would otherwise keep for
// itself (Ctrl+A selects all in a text box) runs the window's action instead.
// Keys of disabled actions stay with the focused control. Dialogs the window
// opens are windows of their own and keep their keys.
void GiveWindowShortcutsPriority(QWidget *window);

} // namespace calllink
