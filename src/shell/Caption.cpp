#include "shell/Caption.h"

#include "shell/ProfileKeys.h"

namespace calllink {

QString DocumentCaption(const QString &currentFile)
{
    return QStringLiteral("コール･リンク  ") + currentFile;
}

QString OpeningCaption(const QString &currentFile)
{
    // Exact characters: "callLink.ini" is another document as far as the caption goes.
    if (currentFile == keys::BasicSettingsFile)
        return DesignCaption;
    return DocumentCaption(currentFile);
}

} // namespace calllink
