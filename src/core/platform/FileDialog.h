#pragma once

#include <QString>

class QObject;

namespace calllink {

// Flag values of the common file dialog, as the program's callers give them.
namespace FileDialogFlags {
inline constexpr int OverwritePrompt = 0x2;
inline constexpr int HideReadOnly = 0x4;
inline constexpr int ShowHelp = 0x10;
inline constexpr int PathMustExist = 0x800;
inline constexpr int FileMustExist = 0x1000;
} // namespace FileDialogFlags

struct FileDialogRequest
{
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString title;
    QString filter; // "label|pattern|label|pattern..."
    int flags = 0;
    int helpTopic = 0; // opened by the dialog's Help button when ShowHelp is set
    QString fileName;  // initial file name
};

// The common file dialog; tests answer it in advance through a fake.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or an empty text when the user cancelled.
    virtual QString Run(QObject *owner, const FileDialogRequest &request) = 0;
};

} // namespace calllink
