#include "core/platform/MessageBox.h"

namespace calllink {

void MessageBoxes::Critical(QObject *owner, const QString &title, const QString &text)
{
    BoxRequest request;
    request.title = title;
    request.text = text;
    request.icon = BoxIcon::Critical;
    Show(owner, request);
}

} // namespace calllink
