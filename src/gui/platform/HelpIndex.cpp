#include "gui/platform/HelpIndex.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <algorithm>

namespace calllink {

namespace {

QString folded(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString plain(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText().trimmed();
}

} // namespace

HelpIndex HelpIndex::Scan(const QString &directory)
{
    static const QRegularExpression keywordsTag(
        QStringLiteral("<meta\\s+name\\s*=\\s*\"keywords\"\\s+content\\s*=\\s*\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression titleTag(QStringLiteral("<title>(.*?)</title>"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    HelpIndex index;
    const QStringList files =
        QDir(directory).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(directory + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString html = QString::fromUtf8(file.readAll());
        const QRegularExpressionMatch keywords = keywordsTag.match(html);
        if (!keywords.hasMatch())
            continue;
        const QRegularExpressionMatch title = titleTag.match(html);
        const HelpPageRef page{title.hasMatch() ? plain(title.captured(1)) : name, name};
        for (const QString &raw : keywords.captured(1).split(QLatin1Char(','))) {
            const QString keyword = plain(raw);
            if (!keyword.isEmpty())
                index.m_pages[keyword].append(page);
        }
    }
    index.m_keywords = index.m_pages.keys();
    QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
    std::sort(index.m_keywords.begin(), index.m_keywords.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return index;
}

int HelpIndex::Find(const QString &text) const
{
    const QString wanted = folded(text);
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_keywords.size(); ++i)
        if (folded(m_keywords.at(i)).startsWith(wanted))
            return int(i);
    for (qsizetype i = 0; i < m_keywords.size(); ++i)
        if (folded(m_keywords.at(i)).contains(wanted))
            return int(i);
    return -1;
}

} // namespace calllink
