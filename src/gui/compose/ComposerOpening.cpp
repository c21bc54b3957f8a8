#include "gui/compose/ComposerOpening.h"

#include "core/compose/ComposerVariants.h"
#include "core/shell/ActiveFormScope.h"
#include "core/shell/AppContext.h"
#include "core/shell/Catalogue.h"
#include "gui/compose/ComposerDialog.h"
#include "gui/compose/MessagePicker.h"
#include "gui/shell/FormHost.h"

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

void OpenComposer(AppContext &context, FormHost &host, ComposerButton button,
                  const DestinationKey &destination)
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
