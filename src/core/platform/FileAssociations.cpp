#include "core/platform/FileAssociations.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace calllink {

namespace {

struct FileKind
{
    const char *extension;
    const char *className;
    QString comment; // the registration table's and the MIME type's Japanese comment
    const char *englishComment;
    QString mimeType;
};

const QList<FileKind> &fileKinds()
{
    static const QList<FileKind> kinds = {
        {".clk", "CallLinkDocument", QStringLiteral("ｺｰﾙﾘﾝｸの宛先ﾌｧｲﾙ"), "CallLink address book",
         DocumentMimeType},
        {".cla", "CallLinkAutoDocument", QStringLiteral("ｺｰﾙﾘﾝｸの自動送信ﾌｧｲﾙ"),
         "CallLink auto-send file", AutoSendMimeType},
    };
    return kinds;
}

// One argument of an Exec line in double quotes: inside them a quote, backquote,
// dollar sign and backslash take a backslash; a percent sign is doubled so that
// it is not read as a field code.
QString quoteExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// A value of a desktop entry: backslashes and control characters escaped.
QString escapeEntryValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// True when the file now holds `content` and did not before. A file that holds
// it already is left alone, so an ordinary start writes nothing.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

QByteArray readFile(const QString &path, bool *exists = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (exists)
        *exists = opened;
    return opened ? file.readAll() : QByteArray();
}

// A value of a desktop entry with its escapes undone.
QString unescapeEntryValue(const QString &value)
{
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            plain += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            plain += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            plain += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            plain += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            plain += QLatin1Char('\r');
        else
            plain += next;
    }
    return plain;
}

// The value of `key` in the group [Desktop Entry], unescaped; null when the key
// is not there.
QString entryValue(const QByteArray &entry, const QString &key)
{
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(entry).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.trimmed() == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key)
            return unescapeEntryValue(line.mid(equals + 1).trimmed());
    }
    return QString();
}

// The program an Exec value starts: its first argument with the quoting undone
// (inside double quotes a backslash takes the next character as it is) and "%%"
// read as "%".
QString execProgram(const QString &exec)
{
    QString program;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            program += exec.at(++i);
        } else if (!quoted && c == QLatin1Char(' ')) {
            if (!program.isEmpty())
                break;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size() &&
                   exec.at(i + 1) == QLatin1Char('%')) {
            program += c;
            ++i;
        } else {
            program += c;
        }
    }
    return program;
}

// True when `entry` opens both kinds with the program at `programPath`: its Exec
// names that file by an absolute path, or by a bare name that the search path
// resolves to it.
bool opensBothWith(const QByteArray &entry, const QString &programPath)
{
    const QStringList mimeTypes =
        entryValue(entry, QStringLiteral("MimeType")).split(QLatin1Char(';'));
    for (const FileKind &kind : fileKinds())
        if (!mimeTypes.contains(kind.mimeType))
            return false;
    QString program = execProgram(entryValue(entry, QStringLiteral("Exec")));
    if (!program.contains(QLatin1Char('/')) && !program.isEmpty())
        program = QStandardPaths::findExecutable(program);
    if (!QDir::isAbsolutePath(program))
        return false;
    const QString running = QFileInfo(programPath).canonicalFilePath();
    return !running.isEmpty() && QFileInfo(program).canonicalFilePath() == running;
}

// True when `entry` is a desktop entry exactly as DesktopEntry() writes it, for
// whichever program and icon it names.
bool isWrittenEntry(const QByteArray &entry)
{
    const QString program = execProgram(entryValue(entry, QStringLiteral("Exec")));
    return QDir::isAbsolutePath(program) &&
           DesktopEntry(program, entryValue(entry, QStringLiteral("Icon"))) == entry;
}

// The system's copy of a file under the data directories: the first directory
// that has it, the user's own data home left out. Null when none has it.
QByteArray systemFile(const QStringList &systemDataDirs, const QString &dataHome,
                      const QString &relativePath, bool *found)
{
    *found = false;
    const QString home = QFileInfo(dataHome).canonicalFilePath();
    for (const QString &dir : systemDataDirs) {
        if (QDir::cleanPath(dir) == QDir::cleanPath(dataHome) ||
            (!home.isEmpty() && QFileInfo(dir).canonicalFilePath() == home))
            continue;
        QByteArray content = readFile(dir + relativePath, found);
        if (*found)
            return content;
    }
    return QByteArray();
}

// Removes the per-user file at `path` when it holds what `written` recognises
// as the program's own. True when it was removed.
bool removeWritten(const QString &path, bool (*written)(const QByteArray &))
{
    bool exists = false;
    const QByteArray content = readFile(path, &exists);
    return exists && written(content) && QFile::remove(path);
}

bool isWrittenPackage(const QByteArray &package)
{
    return package == MimePackage();
}

const QString MimePackagePath = QStringLiteral("/mime/packages/calllink.xml");
const QString DesktopEntryPath = QStringLiteral("/applications/calllink.desktop");

void startTool(const char *tool, const QString &directory)
{
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty())
        return;
    QProcess process;
    process.setProgram(program);
    process.setArguments({directory});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

} // namespace

QString ProgramCommand(const QString &programPath)
{
    return quoteExecArgument(QFileInfo(programPath).absoluteFilePath()) + QStringLiteral(" %f");
}

QList<RegistrationEntry> RegistrationTable(const QString &programPath)
{
    const QString command = ProgramCommand(programPath);
    QList<RegistrationEntry> table;
    for (const FileKind &kind : fileKinds()) {
        const QString name = QLatin1String(kind.className);
        table.append({QLatin1String(kind.extension), name});
        table.append({name, kind.comment});
        table.append({name + QStringLiteral("\\shell"), QString()});
        table.append({name + QStringLiteral("\\shell\\open"), QString()});
        table.append({name + QStringLiteral("\\shell\\open\\command"), command});
    }
    return table;
}

// Both kinds are INI text: as sub-classes of text/plain a text editor is
// offered for them too.
QByteArray MimePackage()
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const FileKind &kind : fileKinds()) {
        xml += QStringLiteral("  <mime-type type=\"%1\">\n"
                              "    <comment>%2</comment>\n"
                              "    <comment xml:lang=\"ja\">%3</comment>\n"
                              "    <sub-class-of type=\"text/plain\"/>\n"
                              "    <glob pattern=\"*%4\"/>\n"
                              "  </mime-type>\n")
                   .arg(kind.mimeType, QLatin1String(kind.englishComment),
                        kind.comment.toHtmlEscaped(), QLatin1String(kind.extension));
    }
    xml += QStringLiteral("</mime-info>\n");
    return xml.toUtf8();
}

QByteArray DesktopEntry(const QString &programPath, const QString &iconPath)
{
    QStringList mimeTypes;
    for (const FileKind &kind : fileKinds())
        mimeTypes.append(kind.mimeType);
    const QString entry =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=CallLink\n"
                       "Name[ja]=コール･リンク\n"
                       "GenericName=Pager Message Sender\n"
                       "GenericName[ja]=ポケットベル送信\n"
                       "Comment=Send messages to Japanese pagers through a modem\n"
                       "Comment[ja]=ポケットベルにメッセージを送ります\n"
                       "Exec=%1\n"
                       "Icon=%2\n"
                       "Terminal=false\n"
                       "Categories=Utility;\n"
                       "Keywords=pager;beeper;pocket bell;modem;page;message;\n"
                       "Keywords[ja]=ポケットベル;ポケベル;モデム;メッセージ;呼び出し;\n"
                       "MimeType=%3;\n")
            .arg(escapeEntryValue(ProgramCommand(programPath)), escapeEntryValue(iconPath),
                 mimeTypes.join(QLatin1Char(';')));
    return entry.toUtf8();
}

bool RegisterFileTypes(const QString &programPath, const QString &iconPath, const QString &dataHome,
                       const QStringList &systemDataDirs)
{
    bool found = false;
    const QByteArray systemPackage = systemFile(systemDataDirs, dataHome, MimePackagePath, &found);
    const bool mime = (found && isWrittenPackage(systemPackage))
                          ? removeWritten(dataHome + MimePackagePath, isWrittenPackage)
                          : writeFile(dataHome + MimePackagePath, MimePackage());

    const QByteArray systemEntry = systemFile(systemDataDirs, dataHome, DesktopEntryPath, &found);
    const bool entry =
        (found && opensBothWith(systemEntry, programPath))
            ? removeWritten(dataHome + DesktopEntryPath, isWrittenEntry)
            : writeFile(dataHome + DesktopEntryPath, DesktopEntry(programPath, iconPath));
    return mime || entry;
}

void RefreshFileTypeDatabases(const QString &dataHome)
{
    startTool("update-mime-database", dataHome + QStringLiteral("/mime"));
    startTool("update-desktop-database", dataHome + QStringLiteral("/applications"));
}

} // namespace calllink
