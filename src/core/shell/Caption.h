#pragma once

#include <QString>

namespace calllink {

class ProfileStore;

// The main window's caption as designed; kept while the basic settings are the
// document the window was opened with.
inline const QString DesignCaption = QStringLiteral("コールリンク");

// The caption after the document has been saved as the basic settings.
inline const QString BasicSettingsCaption = QStringLiteral("コール･リンク");

// The caption for a document: the program name, two blanks and the path as given.
QString DocumentCaption(const QString &currentFile);

// Whether `file` is the basic-settings file itself: decided on the file the name
// resolves to (a bare name in the settings directory, links followed), not on
// how it is spelled, so "./CallLink.INI" of another folder is a document.
bool IsBasicSettingsFile(const ProfileStore &store, const QString &file);

// The caption the main window takes when it opens on `currentFile`, named as
// `givenName` (the command line as typed): the designed one for the basic
// settings, the document caption showing the given name for any other file.
QString OpeningCaption(const ProfileStore &store, const QString &currentFile,
                       const QString &givenName);

} // namespace calllink
