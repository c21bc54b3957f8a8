#pragma once

#include <QString>

class QObject;

namespace calllink {

// Title of every box that names no title of its own.
inline const QString ApplicationTitle = QStringLiteral("コール･リンク for Windows95");

enum class BoxIcon { None, Critical, Exclamation, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

struct BoxRequest
{
    QString title = ApplicationTitle;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxAnswer defaultButton = BoxAnswer::Ok;
};

// Message boxes and the system beep. The program shows every box through this
// adapter so that tests can answer boxes in advance and check what they said.
// `owner` is the window a box belongs to, opaque to the rules that raise boxes.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer Show(QObject *owner, const BoxRequest &request) = 0;
    virtual void Beep() = 0;

    // An OK box with the critical icon, the usual input-error report.
    void Critical(QObject *owner, const QString &title, const QString &text);
};

} // namespace calllink
