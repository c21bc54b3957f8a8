#include "gui/platform/PanelText.h"

#include <QLabel>

namespace calllink {

void ShowPanelValue(QLabel *panel, const QString &value)
{
    panel->setText(value);
    NamePanelByValue(panel, value);
}

void NamePanelByValue(QLabel *panel, const QString &value)
{
    panel->setAccessibleName(value.isEmpty() ? QStringLiteral("空") : value);
}

} // namespace calllink
