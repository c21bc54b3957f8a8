#include "compose/ComposerOpening.h"

#include "compose/ComposerDialog.h"
#include "compose/ComposerVariants.h"
#include "compose/MessagePicker.h"
#include "shell/ActiveFormScope.h"
#include "shell/AppContext.h"
#include "shell/Catalogue.h"
#include "shell/FormHost.h"

#include <QAbstractButton>

namespace calllink {

namespace {

constexpr int PickerForm = 1;

} // namespace

void EnableComposerButtons(const ComposerButtons &buttons, const ComposerSettings &permitted,
                           bool allowed)
{
    buttons.StaticCommand->setEnabled(allowed && permitted.ConstMessage != 0);
    buttons.UserCommand->setEnabled(allowed && permitted.UserMessage != 0);
    buttons.FreeCommand->setEnabled(allowed && permitted.FreeMessage != 0);
    buttons.KKCommand->setEnabled(allowed && permitted.KKMessage != 0);
}

void OpenComposer(AppContext &context, FormHost &host, ComposerButton button, int destination)
{
    const ComposerSettings &forms = context.Current.Composers;
    QWidget *parent = host.HostWindow();
    switch (button) {
    case ComposerButton::Static:
    case ComposerButton::User: {
        const bool user = button == ComposerButton::User;
        if ((user ? forms.UserMessageForm : forms.ConstMessageForm) != PickerForm)
            return;
        const ActiveFormScope scope(context, &host);
        MessagePicker picker(context, host,
                             user ? MessagePicker::Kind::User : MessagePicker::Kind::Fixed,
                             destination, parent);
        picker.exec();
        return;
    }
    case ComposerButton::Free:
    case ComposerButton::Symbol: {
        const ComposerVariant *variant = button == ComposerButton::Free
                                             ? FreeMessageVariant(forms.FreeMessageForm)
                                             : SymbolVariant(forms.KKMessageForm);
        if (!variant)
            return;
        const ActiveFormScope scope(context, &host);
        ComposerDialog composer(context, host, *variant, parent, destination);
        composer.Run();
        return;
    }
    }
}

} // namespace calllink
