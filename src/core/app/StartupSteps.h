#pragma once

#include <QString>
#include <QStringList>

namespace calllink {

class ProfileStore;

// The command line as the one text the program takes: its arguments after the
// program name, joined with single blanks.
QString CommandLineText(const QStringList &arguments);

// What the program prints on standard output when its whole command line
// (`arguments`, the program name first) is "--version" or "--help"; empty for
// every other command line, which names a document or an auto-send file.
QString InformationRequest(const QStringList &arguments);

// The one line said on standard error, before any window system is touched, when
// the program has no display to open a window on: no -platform argument, and the
// window system that QT_QPA_PLATFORM names (or, when it names none, both X11 and
// Wayland) has no display in the environment. Empty when a window can be tried.
QString NoDisplayText(const QStringList &arguments);

// True when the file asks for an unattended run: key Dial of its section AutoSend
// holds more than blanks. A missing file, section or key is no auto-send file.
bool IsAutoSendFile(const ProfileStore &store, const QString &file);

// The file the command line names: a relative path counts from the current
// directory, as a name typed in a terminal means the file there; an absolute one
// stays as it is.
QString CommandLineFile(const QString &commandLine);

// What start-up does after the splash.
struct StartChoice
{
    bool autoSend = false; // run the command-line file unattended, then end
    QString currentFile;   // the document of an interactive run
    QString givenName;     // the document as the command line gave it, for the caption
};

// No command line opens the basic settings; an auto-send file runs unattended;
// any other command line names the document.
StartChoice ChooseStart(const ProfileStore &store, const QString &commandLine);

} // namespace calllink
