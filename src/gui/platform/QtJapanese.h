#pragma once

class QCoreApplication;

namespace calllink {

// Qt's own windows (the file dialog, standard buttons, context menus) in
// Japanese whatever the environment's locale: Qt's Japanese translations where
// they are installed (qtbase_ja), Japanese for the few file-dialog texts they
// lack, and Japanese as the default locale for dates, numbers and file types.
// The translators live as long as `app`; a second call does nothing.
void UseJapaneseForQt(QCoreApplication &app);

} // namespace calllink
