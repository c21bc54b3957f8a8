#include "core/app/SendDestination.h"

#include "core/addressbook/Document.h"
#include "core/app/PageMessage.h"
#include "core/app/SendArguments.h"
#include "core/app/SendCommand.h"
#include "core/app/SendOutput.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/compose/MessageFitting.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/AppContext.h"
#include "core/shell/Catalogue.h"
#include "core/shell/ProfileKeys.h"
#include "core/transmit/AutoSendFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <utility>

namespace calllink {

namespace {

using sendout::Complain;

// A file named on the command line is found from the current directory; a bare
// name that is not there means the file in the settings directory, as for the
// program.
QString givenFile(const QString &name)
{
    const QFileInfo info(name);
    return info.exists() ? info.absoluteFilePath() : name;
}

// Whether the file can be read; said when not, so that a book that is not there
// is not taken for an empty one.
bool readable(const QString &path, const QString &what)
{
    const QFileInfo info(path);
    QString why;
    if (!info.exists()) {
        why = QStringLiteral("no such file");
    } else if (info.isDir()) {
        why = QStringLiteral("is a directory");
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return true;
        why = file.errorString();
    }
    Complain(QStringLiteral("%1 %2: %3").arg(what, path, why));
    return false;
}

// The position of the destination that --to or --entry names; 0 after saying
// why there is none.
int findDestination(const ProfileStore &store, const QString &book, const SendArguments &arguments)
{
    const int count = ReadDestinationCount(store, book);
    if (arguments.Entry != 0) {
        if (arguments.Entry <= count)
            return arguments.Entry;
        Complain(QStringLiteral("%1 has no destination %2 (it has %3)")
                     .arg(book)
                     .arg(arguments.Entry)
                     .arg(count));
        return 0;
    }
    const QList<int> named = DestinationsNamed(store, book, arguments.To);
    if (named.size() == 1)
        return named.first();
    if (named.isEmpty()) {
        Complain(QStringLiteral("no destination named \"%1\" in %2").arg(arguments.To, book));
        return 0;
    }
    // Names need not be unique: paging the first of them could page the wrong
    // person.
    Complain(QStringLiteral("%1 destinations are named \"%2\" in %3; choose one with --entry:")
                 .arg(named.size())
                 .arg(arguments.To, book));
    for (const int n : named) {
        sendout::Say(
            QStringLiteral("  --entry %1\t%2").arg(n).arg(ReadDestination(store, book, n).Dial));
    }
    return 0;
}

QString unreadableName(RequestFault fault)
{
    switch (fault) {
    case RequestFault::NumberUnreadable:
        return QStringLiteral("call number");
    case RequestFault::AccessNumberUnreadable:
        return QStringLiteral("character-mail access number");
    case RequestFault::CodeUnreadable:
        return QStringLiteral("message code");
    default:
        return QStringLiteral("end code");
    }
}

} // namespace

// The destination's values as the main window takes them when it is selected.
void SelectDestination(AppContext &context, const DestinationRecord &record)
{
    CurrentValues &current = context.Current;
    current.MessageLengthLimit = record.MesLength;
    current.CurrentDefoultTimer = record.DefoultTimer;
    current.CurrentUserStartTimer = record.UserStartTimer;
    current.CurrentUserEndTimer = record.UserEndTimer;
    current.CurrentNTTCharMail = record.NTTCharMail;
    const PagerCatalogue catalogue = context.Catalogue();
    if (current.CurrentNTTCharMail != 0) {
        current.CurrentNTTAccNo = record.NTTAccNo;
        current.CurrentPagerType = keys::catalogue::CharMailTypeIndex;
    } else {
        const qsizetype types = catalogue.TypeNames().size();
        current.CurrentPagerType =
            record.PBType < 0 || record.PBType >= types ? qint16(0) : record.PBType;
    }
    current.CurrentEndCode = catalogue.EndCode(current.CurrentPagerType);
}

int ChooseDestination(AppContext &context, const SendArguments &arguments, SendChoice &choice)
{
    const QString book =
        arguments.Book.isEmpty() ? keys::BasicSettingsFile : givenFile(arguments.Book);
    const ProfileStore &store = context.Store;
    if (!readable(store.ResolvePath(book), QStringLiteral("address book")))
        return sendexit::BadInput;
    const int n = findDestination(store, book, arguments);
    if (n == 0)
        return sendexit::BadInput;
    const QString name = ReadDestinationName(store, book, n);
    const DestinationRecord record = ReadDestination(store, book, n);
    SelectDestination(context, record);

    MessageAsked asked;
    asked.Kind = arguments.ByTitle  ? MessageAsked::By::Title
                 : arguments.ByText ? MessageAsked::By::Text
                                    : MessageAsked::By::Code;
    asked.Given = arguments.ByTitle  ? arguments.Title
                  : arguments.ByText ? arguments.Text
                                     : arguments.Code;
    const MessageReading reading =
        ReadMessageReading(store, book, context.Current.CurrentPagerType, n);
    PageMessage message;
    if (ChoosePageMessage(store, book, n, MessageTextEncoder(reading),
                          context.Current.MessageLengthLimit, asked, message) != 0) {
        Complain(MessageRefusalText(message, name));
        return sendexit::BadInput;
    }
    const QString &code = message.Code;
    ReadFits fits;
    fits.Number = record.DialFit;
    fits.AccessNumber = record.NTTAccNoFit;
    fits.Code = message.CodeFit;
    choice.Request = MakeSendRequest(context, record.Dial, code, fits);
    choice.Preview = PagerPreviewText(code, reading);
    choice.Label = name;
    return 0;
}

int ChooseAutoSendFile(AppContext &context, const QString &file, SendChoice &choice)
{
    const QString path = givenFile(file);
    if (!readable(context.Store.ResolvePath(path), QStringLiteral("auto-send file")))
        return sendexit::BadInput;
    const AutoSendRecord record = ReadAutoSendFile(context.Store, path);
    // An auto-send run has no destination: no character mail, the fallback waits.
    context.Current.CurrentEndCode = record.EndCode;
    choice.Request = MakeSendRequest(context, record.Dial, record.Message, record.Fits);
    // The file names no pager type: only plain digits can be read.
    choice.Preview = PagerPreviewText(record.Message, MessageReading());
    choice.Label = path;
    return 0;
}

QString RequestFaultText(const SendRequest &request, RequestFault fault)
{
    switch (fault) {
    case RequestFault::NumberMissing:
        return QStringLiteral("the call number is missing");
    case RequestFault::AccessNumberMissing:
        return QStringLiteral("the character-mail access number is missing");
    case RequestFault::NumberCharacters:
        return QStringLiteral("the call number may hold only 0-9, -, ( and )");
    case RequestFault::CodeCharacters:
        return QStringLiteral("the message code may hold only 0-9, * and #");
    case RequestFault::LineTooLong:
        return QStringLiteral("the modem command would be %1 characters long, more than the %2 "
                              "a modem takes (every digit, * and # counts)")
            .arg(LongestCommandLine(request))
            .arg(MostCommandLineBytes);
    case RequestFault::NumberUnreadable:
    case RequestFault::AccessNumberUnreadable:
    case RequestFault::CodeUnreadable:
    case RequestFault::EndCodeUnreadable:
        if (UnreadableFit(request, fault) == TextFit::HoldsNul)
            return QStringLiteral("the stored %1 holds a NUL byte").arg(unreadableName(fault));
        return QStringLiteral("the stored %1 is longer than the %2 bytes that are read")
            .arg(unreadableName(fault))
            .arg(UnreadableLimit(fault));
    case RequestFault::None:
        break;
    }
    return QString();
}

} // namespace calllink
