// Fuzzes the auto-send reader and the check before sending: whatever an auto-send
// file holds, what passes the check puts nothing but dial characters into the
// modem command lines (no ";", CR, letter or dial modifier that could end a dial
// string and run the rest as commands).
#include "FuzzSupport.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/FileDialog.h"
#include "core/platform/FileEncoding.h"
#include "core/platform/HelpSystem.h"
#include "core/platform/MessageBox.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/ShiftJis.h"
#include "core/shell/AppContext.h"
#include "core/transmit/AutoSendFile.h"
#include "core/transmit/SendRequest.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace calllink;

namespace {

using fuzzing::check;

struct SilentBoxes : MessageBoxes
{
    BoxAnswer Show(QObject *, const BoxRequest &request) override { return request.defaultButton; }
    void Beep() override {}
};
struct NoFiles : FileDialogs
{
    QString Run(QObject *, const FileDialogRequest &) override { return {}; }
};
struct NoHelp : HelpSystem
{
    void ShowContents(QObject *) override {}
    void ShowKeywordSearch(QObject *) override {}
    void ShowHelpOnHelp(QObject *) override {}
    void ShowTopic(QObject *, int) override {}
};

bool only(const QString &text, const char *alphabet)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || !std::strchr(alphabet, static_cast<char>(c.unicode())) ||
            c.unicode() == 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/send.cla");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    ProfileStore store(dir.path(), QString());
    SilentBoxes boxes;
    NoFiles files;
    NoHelp help;
    AppContext context(store, boxes, files, help);

    const AutoSendRecord record = ReadAutoSendFile(store, path);
    // A Shift-JIS value counts its bytes; in a Unicode file every character read
    // took at least one unit of the file.
    const bool unicode = HeldAsUtf8(store.Encoding(path));
    const auto length = [unicode](const QString &text) {
        return unicode ? text.size() : sjis::byteLength(text);
    };
    for (const QString *field : {&record.Title, &record.Comment, &record.Dial, &record.EndCode})
        check(length(*field) <= TextLimit);
    check(length(record.Message) <= MessageCodeLimit);

    context.Current.CurrentEndCode = record.EndCode;
    // The title stands in for a character-mail access number from a document.
    for (const bool charMail : {false, true}) {
        context.Current.CurrentNTTCharMail = charMail ? 1 : 0;
        context.Current.CurrentNTTAccNo = record.Title;
        const SendRequest request = MakeSendRequest(context, record.Dial, record.Message);
        if (CheckSendRequest(request) != RequestFault::None)
            continue;
        check(!record.Dial.isEmpty() && only(record.Dial, "0123456789-()"));
        check(only(request.Pushed(), "0123456789*#"));
        if (charMail)
            check(!record.Title.isEmpty() && only(record.Title, "0123456789-()"));
    }
    return 0;
}
