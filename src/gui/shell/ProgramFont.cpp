#include "gui/shell/ProgramFont.h"

#include <QApplication>
#include <QFont>

namespace calllink {

void ApplyProgramFont()
{
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                      QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSizeF(9);
    QApplication::setFont(font);
}

} // namespace calllink
