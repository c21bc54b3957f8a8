#include "core/app/PageMessage.h"

#include "core/addressbook/Document.h"
#include "core/compose/MessageCodeCheck.h"

#include <algorithm>

namespace calllink {

int ChoosePageMessage(const ProfileStore &store, const QString &book, int position,
                      const MessageTextEncoder &encoder, int limit, const MessageAsked &asked,
                      PageMessage &message)
{
    message = PageMessage();
    message.Asked = asked;
    message.Limit = limit;
    const auto refuse = [&message](MessageRefusal refusal) {
        message.Refusal = refusal;
        return -1;
    };
    switch (asked.Kind) {
    case MessageAsked::By::Code:
        message.Code = asked.Given;
        break;
    case MessageAsked::By::Title: {
        const DestinationRecord record = ReadDestination(store, book, position);
        int m = 1;
        while (m <= record.MessageCount &&
               ReadMessage(store, book, position, m).Title != asked.Given)
            ++m;
        if (m > record.MessageCount)
            return refuse(MessageRefusal::UnknownTitle);
        const MessageEntry entry = ReadMessage(store, book, position, m);
        message.Code = entry.Code;
        message.CodeFit = entry.CodeFit;
        break;
    }
    case MessageAsked::By::Text: {
        if (asked.Given.isEmpty())
            return refuse(MessageRefusal::EmptyText);
        message.Fitted = FitMessageText(encoder, asked.Given, limit, asked.Fitting, asked.Tail);
        const EncodedText &encoded = message.Fitted.Encoded;
        if (encoded.TooLong)
            return refuse(MessageRefusal::TooManyCharacters);
        const auto lineBreak = [](const RefusedCharacter &r) { return r.Character == u"U+000A"; };
        if (std::any_of(encoded.Refused.begin(), encoded.Refused.end(), lineBreak))
            return refuse(MessageRefusal::LineBreak);
        if (!encoded.Refused.isEmpty())
            return refuse(MessageRefusal::CannotShow);
        if (message.Fitted.Shortened && !encoded.Ok())
            return refuse(MessageRefusal::NothingFits);
        if (encoded.Excess > 0)
            return refuse(MessageRefusal::OverLimit);
        message.Code = encoded.Code;
        break;
    }
    }
    if (CodeDigitCount(message.Code) > limit)
        return refuse(MessageRefusal::CodeOverLimit);
    return 0;
}

QString MessageRefusalText(const PageMessage &message, const QString &name)
{
    const EncodedText &encoded = message.Fitted.Encoded;
    switch (message.Refusal) {
    case MessageRefusal::UnknownTitle:
        return QStringLiteral("\"%1\" has no message titled \"%2\"").arg(name, message.Asked.Given);
    case MessageRefusal::EmptyText:
        return QStringLiteral("the text is empty: the page would show nothing");
    case MessageRefusal::TooManyCharacters:
        return QStringLiteral("the text makes more than %1 pager characters (a voiced kana "
                              "makes two)")
            .arg(MostEncodedCharacters);
    case MessageRefusal::LineBreak:
        return QStringLiteral("the text has more than one line; the pager of \"%1\" shows no "
                              "line break")
            .arg(name);
    case MessageRefusal::CannotShow:
        return QStringLiteral("the pager of \"%1\" cannot show %2")
            .arg(name, NamedCharacters(encoded.Refused));
    case MessageRefusal::OverLimit:
        return QStringLiteral("the text needs at least %1 digits, more than \"%2\" takes (%3)")
            .arg(encoded.Digits)
            .arg(name)
            .arg(message.Limit);
    case MessageRefusal::NothingFits:
        return QStringLiteral("not one character of the text fits the pager of \"%1\" (%2 "
                              "digits)")
            .arg(name)
            .arg(message.Limit);
    case MessageRefusal::CodeOverLimit:
        return QStringLiteral("the message code has %1 digits; \"%2\" takes at most %3")
            .arg(CodeDigitCount(message.Code))
            .arg(name)
            .arg(message.Limit);
    case MessageRefusal::None:
        break;
    }
    return QString();
}

} // namespace calllink
