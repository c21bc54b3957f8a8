#pragma once

#include <QString>

namespace calllink {

// The main window's caption as designed; kept while the basic settings are the
// document the window was opened with.
inline const QString DesignCaption = QStringLiteral("コールリンク");

// The caption after the document has been saved as the basic settings.
inline const QString BasicSettingsCaption = QStringLiteral("コール･リンク");

// The caption for a document: the program name, two blanks and the path as given.
QString DocumentCaption(const QString &currentFile);

// The caption the main window takes when it opens on `currentFile`: the designed
// one for exactly "CallLink.INI", the document caption for anything else.
QString OpeningCaption(const QString &currentFile);

} // namespace calllink
