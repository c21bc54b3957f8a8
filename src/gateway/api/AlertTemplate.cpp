/*
 * Collects, in order and with their braces, the brace groups of a template whose name is not among
 * the known ones.
 */
#include "gateway/api/AlertTemplate.h"

#include <QRegularExpression>

namespace gateway {

QStringList UnknownPlaceholders(const QString &textTemplate)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    // The anchors compare the whole name, so {Mark}, {labels.x} and an empty {} are all reported.
    static const QRegularExpression known(
        QStringLiteral("^(mark|status|count|receiver|label\\.[A-Za-z0-9_]+|"
                       "annotation\\.[A-Za-z0-9_]+)$"));
    QStringList unknown;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(textTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!known.match(match.captured(1)).hasMatch())
            unknown << match.captured(0);
    }
    return unknown;
}

} // namespace gateway
