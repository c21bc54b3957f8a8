#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace calllink {

// The two kinds of file the program opens, known to the desktop by a MIME type
// each; both open with the same command, and start-up tells them apart by content.
inline const QString DocumentMimeType = QStringLiteral("application/x-calllink-document");
inline const QString AutoSendMimeType = QStringLiteral("application/x-calllink-autosend");

// One key of the registration table and its value.
struct RegistrationEntry
{
    QString key;
    QString value;
};

// The command that opens both kinds: the running program's absolute path, quoted
// by the desktop-entry rules, then the file argument. (Pointing at the current
// directory, as a program on another system might, would name no program here.)
QString ProgramCommand(const QString &programPath);

// The ten keys of the registration table with their values, in order.
QList<RegistrationEntry> RegistrationTable(const QString &programPath);

// The freedesktop MIME package and the desktop entry that carry the table.
QByteArray MimePackage();
QByteArray DesktopEntry(const QString &programPath, const QString &iconPath);

// Writes $dataHome/mime/packages/calllink.xml and
// $dataHome/applications/calllink.desktop, replacing what is there unless it
// already reads the same, each only where the system does not register the
// same already. The system's files are the first of each in `systemDataDirs`
// (most important first; `dataHome` among them is not the system's): a MIME
// package that reads the same, a desktop entry that opens both kinds with the
// running program, named by its path or by a name the search path resolves to
// it. A per-user file that the system's makes redundant is removed when it
// holds exactly what the program writes, never when someone edited it, so it
// neither hides the system's nor outlives it unnoticed. True when a file was
// written or removed. A file that cannot be written or removed is left as it
// was; start-up goes on either way.
bool RegisterFileTypes(const QString &programPath, const QString &iconPath, const QString &dataHome,
                       const QStringList &systemDataDirs);

// Starts the desktop's update tools for both directories where they are
// installed, without waiting for them.
void RefreshFileTypeDatabases(const QString &dataHome);

} // namespace calllink
