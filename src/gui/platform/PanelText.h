#pragma once

#include <QString>

class QLabel;

namespace calllink {

// Shows `value` on a sunken panel and names the panel by it for screen readers,
// which otherwise read an empty panel as the caption of the frame around it. The
// panel's description says what it holds; an empty panel is named "空".
void ShowPanelValue(QLabel *panel, const QString &value);
// Names the panel by `value` while it shows something else: a value cut to fit.
void NamePanelByValue(QLabel *panel, const QString &value);

} // namespace calllink
