#pragma once

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>

// Every section and key name of the program's files, in one place.
namespace calllink::keys {

// A numbered name ("Member" and 12 give "Member12"), built with one allocation:
// bulk operations such as renumbering form hundreds of thousands of them.
inline QString numbered(const char *name, int n)
{
    char buffer[48];
    const std::size_t length = std::min(std::strlen(name), sizeof buffer - 12);
    // The buffer goes to fromLatin1 with its length, so it needs no terminator.
    std::memcpy(buffer, name, length); // NOLINT(bugprone-not-null-terminated-result)
    const auto end = std::to_chars(buffer + length, buffer + sizeof buffer, n).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

// The basic-settings file and its sections.
inline const QString BasicSettingsFile = QStringLiteral("CallLink.INI");

namespace settings {
inline const QString Section = QStringLiteral("Settings");
inline const QString Port = QStringLiteral("Port");
inline const QString BaudRate = QStringLiteral("BaudRate");
inline const QString StartInit = QStringLiteral("StartInit");
inline const QString EndInit = QStringLiteral("EndInit");
inline const QString PBXFlag = QStringLiteral("PBXFlag");
inline const QString PBXNumber = QStringLiteral("PBXNumber");
inline const QString PBXCommand = QStringLiteral("PBXCommand");
inline const QString DialCommand = QStringLiteral("DialCommand");
inline const QString PushCommand = QStringLiteral("PushCommand");
inline const QString KillCommand = QStringLiteral("KillCommand");
inline const QString StartTimer = QStringLiteral("StartTimer");
inline const QString EndTimer = QStringLiteral("EndTimer");
inline const QString Left = QStringLiteral("Left");
inline const QString Top = QStringLiteral("Top");
} // namespace settings

// Serial device of each port number: key "COM" + n.
namespace devices {
inline const QString Section = QStringLiteral("Devices");
inline QString port(int n)
{
    return numbered("COM", n);
}
} // namespace devices

// Address-book documents.
namespace document {
inline const QString Directory = QStringLiteral("Member"); // section of the destination list
inline const QString Count = QStringLiteral("Count");
inline QString member(int n) // key in the directory and section of destination n
{
    return numbered("Member", n);
}
inline QString userMessageSection(int n)
{
    return numbered("UserMessage", n);
}
inline const QString Dial = QStringLiteral("Dial");
inline const QString DefoultTimer = QStringLiteral("DefoultTimer");
inline const QString UserStartTimer = QStringLiteral("UserStartTimer");
inline const QString UserEndTimer = QStringLiteral("UserEndTimer");
inline const QString PBType = QStringLiteral("PBType");
inline const QString MesLength = QStringLiteral("MesLength");
inline const QString NTTCharMail = QStringLiteral("NTTCharMail");
inline const QString NTTAccNo = QStringLiteral("NTTAccNo");
inline const QString MessageCount = QStringLiteral("MessageCount");
inline QString message(int m) // title of message m; also user message j
{
    return numbered("Message", m);
}
inline QString messageCode(int m)
{
    return numbered("MessageCode", m);
}
} // namespace document

// The pager-type catalogue.
namespace catalogue {
inline const QString TypeList = QStringLiteral("PBType");
inline const QString Count = QStringLiteral("Count");
inline QString typeName(int n)
{
    return numbered("Type", n);
}
inline QString typeSection(int typeIndex)
{
    return numbered("Type", typeIndex + 1);
}
inline QString constSection(int v)
{
    return numbered("ConstType", v);
}
inline const QString MessageLength = QStringLiteral("MessageLength");
inline const QString EndCode = QStringLiteral("EndCode");
inline const QString ConstMessage = QStringLiteral("ConstMessage");
inline const QString ConstMessageForm = QStringLiteral("ConstMessageForm");
inline const QString UserMessage = QStringLiteral("UserMessage");
inline const QString UserMessageForm = QStringLiteral("UserMessageForm");
inline const QString FreeMessage = QStringLiteral("FreeMessage");
inline const QString FreeMessageForm = QStringLiteral("FreeMessageForm");
inline const QString KKMessage = QStringLiteral("KKMessage");
inline const QString KKMessageForm = QStringLiteral("KKMessageForm");
inline const QString ConstMessageType = QStringLiteral("ConstMessageType");
inline const QString UserMessageCount = QStringLiteral("UserMessageCount");
inline const QString UserMessageStart = QStringLiteral("UserMessageStart");
inline const QString UserMessageCode = QStringLiteral("UserMessageCode");
inline const QString StartCode = QStringLiteral("StartCode");
inline const QString StartNo = QStringLiteral("StartNo");
inline QString message(int n)
{
    return numbered("Message", n);
}
// Section of the character-mail type (type index 99).
inline constexpr int CharMailTypeIndex = 99;
} // namespace catalogue

// Auto-send files. The writer spells the title "Title", the reader "TiTle": the
// same key, since names match without regard to case.
namespace autosend {
inline const QString Section = QStringLiteral("AutoSend");
inline const QString TitleWritten = QStringLiteral("Title");
inline const QString TitleRead = QStringLiteral("TiTle");
inline const QString Comment = QStringLiteral("Comment");
inline const QString Dial = QStringLiteral("Dial");
inline const QString Message = QStringLiteral("Message");
inline const QString EndCode = QStringLiteral("EndCode");
} // namespace autosend

// The paging gateway's configuration file (its [Settings] are the basic
// settings' keys).
namespace gateway {
inline const QString Section = QStringLiteral("Gateway");
inline const QString Book = QStringLiteral("Book");
inline const QString Queue = QStringLiteral("Queue");
inline const QString QueuePasswordFile = QStringLiteral("QueuePasswordFile");
inline const QString Node = QStringLiteral("Node");
inline const QString LeaseSeconds = QStringLiteral("LeaseSeconds");
inline const QString SnppListen = QStringLiteral("SnppListen");
inline const QString RequireLogin = QStringLiteral("RequireLogin");
inline const QString WaitUntilSent = QStringLiteral("WaitUntilSent");
inline const QString MaxClients = QStringLiteral("MaxClients");
inline const QString MaxClientsPerAddress = QStringLiteral("MaxClientsPerAddress");
inline const QString SessionTimeout = QStringLiteral("SessionTimeout");
inline const QString MaxLineLength = QStringLiteral("MaxLineLength");
inline const QString MaxMessageLength = QStringLiteral("MaxMessageLength");
inline const QString PagesPerMinute = QStringLiteral("PagesPerMinute");
inline const QString IdleTimeout = QStringLiteral("IdleTimeout");
inline const QString ShortenLongTexts = QStringLiteral("ShortenLongTexts");
inline const QString RetryWait = QStringLiteral("RetryWait");
inline const QString MaxAttempts = QStringLiteral("MaxAttempts");
inline const QString PortWait = QStringLiteral("PortWait");
inline const QString KeepDays = QStringLiteral("KeepDays");
inline const QString ModemsSection = QStringLiteral("Modems");
inline QString modem(int n)
{
    return numbered("Modem", n);
}
inline const QString AliasesSection = QStringLiteral("Aliases");
inline const QString UsersSection = QStringLiteral("Users");
inline const QString HttpListen = QStringLiteral("HttpListen");
inline const QString TokensSection = QStringLiteral("Tokens");
inline const QString RightsSection = QStringLiteral("Rights");
inline const QString AlertmanagerSection = QStringLiteral("Alertmanager");
inline const QString AlertLabel = QStringLiteral("Label");
inline const QString AlertTemplate = QStringLiteral("Template");
inline const QString AlertRepeatWindow = QStringLiteral("RepeatWindow");
inline const QString AlertResolved = QStringLiteral("Resolved");
inline const QString MailSection = QStringLiteral("Mail");
inline const QString LmtpListen = QStringLiteral("LmtpListen");
inline const QString MailBody = QStringLiteral("Body");
inline const QString MailSenders = QStringLiteral("Senders");
inline const QString MaxMessageSize = QStringLiteral("MaxMessageSize");
inline const QString MaxRecipients = QStringLiteral("MaxRecipients");
inline const QString MessagesPerMinute = QStringLiteral("MessagesPerMinute");
} // namespace gateway

} // namespace calllink::keys
