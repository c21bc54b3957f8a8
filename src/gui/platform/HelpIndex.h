#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace calllink {

// A help page that a keyword leads to.
struct HelpPageRef
{
    QString title;
    QString file; // name within the help directory
};

// The keyword index of the help pages: the keywords of each page's
// <meta name="keywords" content="a,b,..."> in Japanese collation order.
class HelpIndex
{
public:
    static HelpIndex Scan(const QString &directory);

    const QStringList &Keywords() const { return m_keywords; }
    QList<HelpPageRef> Pages(const QString &keyword) const { return m_pages.value(keyword); }

    // Where typing `text` moves the list: the first keyword that begins with it,
    // else the first that contains it, else -1. Letter case and the width of kana
    // and Latin letters do not matter.
    int Find(const QString &text) const;

private:
    QStringList m_keywords;
    QMap<QString, QList<HelpPageRef>> m_pages;
};

} // namespace calllink
