#pragma once

class QAbstractButton;

namespace calllink {

class AppContext;
class FormHost;
struct ComposerSettings;
struct DestinationKey;

// The four composer buttons, on the main window and on the message entry editor.
enum class ComposerButton { Static, User, Free, Symbol };

struct ComposerButtons
{
    QAbstractButton *StaticCommand;
    QAbstractButton *UserCommand;
    QAbstractButton *FreeCommand;
    QAbstractButton *KKCommand;
};

// Enables each button the pager type permits (its switch not 0), when `allowed`.
void EnableComposerButtons(const ComposerButtons &buttons, const ComposerSettings &permitted,
                           bool allowed = true);

// Opens, modally over `host`, the dialog that the current pager type's
// ComposerSettings name for `button`; a value without dialog opens nothing.
// `host` is ActiveForm while the dialog is open and the role goes back to the
// window that held it afterwards. `destination` is the destination whose user
// messages the dialogs read and the user-message picker edits, found again by
// it at each use.
void OpenComposer(AppContext &context, FormHost &host, ComposerButton button,
                  const DestinationKey &destination);

} // namespace calllink
