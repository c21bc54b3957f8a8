#pragma once

#include <QString>

class QWidget;

namespace calllink {

class MessageBoxes;

// Refuses text that a Shift-JIS file cannot hold, before anything is written:
// when `text` has a character without a Shift-JIS form, an OK box with the
// critical icon and `title` names the box (`field`) and the character, and the
// result is -1. 0 when every character can be stored.
int CheckStorableText(MessageBoxes &boxes, QWidget *owner, const QString &title,
                      const QString &field, const QString &text);

} // namespace calllink
