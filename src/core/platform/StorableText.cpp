#include "core/platform/StorableText.h"

#include "core/platform/MessageBox.h"

namespace calllink {

QString UnstorableCharacterText(const QString &field, const QString &character)
{
    const char32_t point = character.size() == 2
                               ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                               : character.at(0).unicode();
    const QString code = QStringLiteral("U+") +
                         QString::number(point, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return field + QStringLiteral("の「") + character + QStringLiteral("」(") + code +
           QStringLiteral(")はファイルに保存できない文字です。");
}

int CheckStorableText(MessageBoxes &boxes, QObject *owner, const QString &title,
                      const QString &field, const QString &text, FileEncoding encoding)
{
    const QString refused = FirstUnstorable(encoding, text);
    if (refused.isEmpty())
        return 0;
    boxes.Critical(owner, title, UnstorableCharacterText(field, refused));
    return -1;
}

int CheckStoredLength(MessageBoxes &boxes, QObject *owner, const QString &title,
                      const QString &field, const QString &text, FileEncoding encoding, int limit)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    const qsizetype length = StoredLength(encoding, text.left(end));
    if (length <= limit)
        return 0;
    const QString unit = IsUtf16(encoding) ? QStringLiteral("文字") : QStringLiteral("バイト");
    boxes.Critical(owner, title,
                   QStringLiteral("%1が長すぎます。このファイル (%2) では%3%4までしか読み戻せま"
                                  "せんが、%5%4あります。")
                       .arg(field, EncodingName(encoding))
                       .arg(limit)
                       .arg(unit)
                       .arg(length));
    return -1;
}

} // namespace calllink
