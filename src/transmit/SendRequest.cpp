#include "transmit/SendRequest.h"

#include "addressbook/DialNumberCheck.h"
#include "compose/MessageCodeCheck.h"
#include "shell/AppContext.h"
#include "shell/FormHost.h"
#include "transmit/SendSequence.h"

namespace calllink {

namespace {

// The dial-number check refuses an empty number, which is no danger here.
bool dialCharactersAllowed(const QString &number)
{
    return number.isEmpty() || CheckDialNumber(number);
}

} // namespace

QString DialledNumber(const ModemSettings &settings, const QString &number)
{
    if (settings.ExtensionLine())
        return settings.PBXNumber + settings.PBXCommand + number;
    return number;
}

QString PushedCode(const CurrentValues &current, const QString &messageCode)
{
    return messageCode + current.CurrentEndCode;
}

int CheckSendRequest(AppContext &context, QWidget *owner, const QString &number,
                     const QString &pushedCode)
{
    const bool charMail = context.Current.CurrentNTTCharMail != 0;
    if (!dialCharactersAllowed(number) ||
        (charMail && !dialCharactersAllowed(context.Current.CurrentNTTAccNo))) {
        ReportDialNumberError(context, owner);
        return -1;
    }
    if (!CheckMessageCharacters(pushedCode)) {
        ReportMessageCharacterError(context, owner);
        return -1;
    }
    return 0;
}

int SendMessage(AppContext &context, const QString &number, const QString &messageCode)
{
    const QString pushed = PushedCode(context.Current, messageCode);
    if (CheckSendRequest(context, context.ActiveForm->HostWindow(), number, pushed) != 0)
        return -1;
    TransmitMessage(context, DialledNumber(context.Modem, number), pushed);
    return 0;
}

} // namespace calllink
