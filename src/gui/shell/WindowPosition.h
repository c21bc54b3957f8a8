#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace calllink {

class ProfileStore;

// The main window's saved corner in twips: keys Left and Top of the basic
// settings, 0 where missing or not a number. The splash window and the about box
// place themselves by it too.
QPoint ReadSavedCorner(const ProfileStore &store);

// Writes the corner as plain decimal twips; 0, or -1 when the file could not be
// written (reported by the store).
int SaveWindowCorner(ProfileStore &store, QPoint twips);

// A coordinate strictly beyond the screen's extent falls back to 0; any other
// value, negative ones too, is kept.
QPoint PlaceOnScreen(QPoint twips, QSize screenTwips);

// Puts a top-level window's frame corner, not its client area's, at `pixels`,
// the point the saved corner names, or as near as keeps the window wholly on a
// screen (KeepOnScreen). Before the window is first shown its frame is not
// known (the window manager adds it afterwards), so once it is framed the
// corner is placed again.
void PlaceFrameCorner(QWidget *window, QPoint pixels);

// The frame corner of a top-level window in pixels, as the window system knows
// it now.
QPoint FrameCorner(const QWidget *window);

} // namespace calllink
