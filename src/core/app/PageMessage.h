#pragma once

#include "core/compose/MessageFitting.h"
#include "core/platform/ProfileStore.h"

#include <QString>

namespace calllink {

// The message of a page as a sender names it: a code, the title of one of the
// destination's stored messages, or a text to encode for its pager.
struct MessageAsked
{
    enum class By { Code, Title, Text };
    By Kind = By::Code;
    QString Given; // the code, title or text
    TextFitting Fitting = TextFitting::Refuse;
    QString Tail; // kept whole after a text that is cut
};

// Why a message cannot go to the destination.
enum class MessageRefusal {
    None,
    UnknownTitle,      // no stored message of that title
    EmptyText,         // a text with nothing to show
    TooManyCharacters, // more pager characters than any message takes
    LineBreak,         // a line break on a pager that shows none
    CannotShow,        // characters the pager cannot show
    OverLimit,         // more digits than the destination takes
    NothingFits,       // fitted, not one character fits
    CodeOverLimit,     // a code with more digits than the destination takes
};

// A page's message, chosen for one destination.
struct PageMessage
{
    MessageAsked Asked;
    int Limit = 0; // the destination's message-length limit in digits
    MessageRefusal Refusal = MessageRefusal::None;
    QString Code;
    TextFit CodeFit = TextFit::Whole; // how whole a stored message's code was read
    FittedText Fitted;                // for a text: how it was fitted, or why not
};

// The code of the message `asked` names for destination `position` of `book`,
// whose pager `encoder` reads and which takes `limit` digits. 0, or -1 with
// `message.Refusal` set; calllink-send and the gateway's intakes both choose
// their messages here, so that they refuse alike.
int ChoosePageMessage(const ProfileStore &store, const QString &book, int position,
                      const MessageTextEncoder &encoder, int limit, const MessageAsked &asked,
                      PageMessage &message);

// The refusal as one line, naming the destination `name`.
QString MessageRefusalText(const PageMessage &message, const QString &name);

} // namespace calllink
