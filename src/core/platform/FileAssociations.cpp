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
    QString comment;
    QString mimeType;
};

const QList<FileKind> &fileKinds()
{
    static const QList<FileKind> kinds = {
        {".clk", "CallLinkDocument", QStringLiteral("ｺｰﾙﾘﾝｸの宛先ﾌｧｲﾙ"), DocumentMimeType},
        {".cla", "CallLinkAutoDocument", QStringLiteral("ｺｰﾙﾘﾝｸの自動送信ﾌｧｲﾙ"), AutoSendMimeType},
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

QByteArray MimePackage()
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const FileKind &kind : fileKinds()) {
        xml += QStringLiteral("  <mime-type type=\"%1\">\n"
                              "    <comment>%2</comment>\n"
                              "    <glob pattern=\"*%3\"/>\n"
                              "  </mime-type>\n")
                   .arg(kind.mimeType, kind.comment.toHtmlEscaped(), QLatin1String(kind.extension));
    }
    xml += QStringLiteral("</mime-info>\n");
    return xml.toUtf8();
}

QByteArray DesktopEntry(const QString &programPath, const QString &iconPath)
{
    QStringList mimeTypes;
    for (const FileKind &kind : fileKinds())
        mimeTypes.append(kind.mimeType);
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Version=1.0\n"
                                         "Name=コール･リンク\n"
                                         "Comment=ポケットベルにメッセージを送ります\n"
                                         "Exec=%1\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "Categories=Utility;\n"
                                         "MimeType=%3;\n")
                              .arg(escapeEntryValue(ProgramCommand(programPath)),
                                   escapeEntryValue(iconPath), mimeTypes.join(QLatin1Char(';')));
    return entry.toUtf8();
}

bool RegisterFileTypes(const QString &programPath, const QString &iconPath, const QString &dataHome)
{
    const bool mime =
        writeFile(dataHome + QStringLiteral("/mime/packages/calllink.xml"), MimePackage());
    const bool entry = writeFile(dataHome + QStringLiteral("/applications/calllink.desktop"),
                                 DesktopEntry(programPath, iconPath));
    return mime || entry;
}

void RefreshFileTypeDatabases(const QString &dataHome)
{
    startTool("update-mime-database", dataHome + QStringLiteral("/mime"));
    startTool("update-desktop-database", dataHome + QStringLiteral("/applications"));
}

} // namespace calllink
