#pragma once

class QWidget;

namespace calllink {

// Gives every frame (group box) of `window` a caption that starts inside the
// frame, indented as the controls in it are, instead of at its very left edge,
// where a frame at the window's edge loses the caption's first column. A control
// placed by position that would cover part of a caption starts below it instead,
// keeping its bottom edge.
void InsetFrameCaptions(QWidget *window);

} // namespace calllink
