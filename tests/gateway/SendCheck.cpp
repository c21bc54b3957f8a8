/*
 * Gathers the codes fake modems were told to dial and holds them against the queue's final pages,
 * first by count, then by order per destination. The code is the only link between the two sides,
 * so no two pages of a run may share one.
 */
#include "gateway/SendCheck.h"

#include <QHash>
#include <QTest>

namespace calllink::test {

using gateway::QueuedPage;
using gateway::StoredState;

void PushLog::watch(const FakeModem &modem)
{
    connect(&modem, &FakeModem::lineReceived, this, [this](const QByteArray &line) {
        // Four characters are cut in front and three behind: "ATDT1001##;" has 11, so 4 remain
        // from position 4, "1001".
        if (line.startsWith("ATDT") && line.endsWith("##;"))
            m_codes << QString::fromLatin1(line.mid(4, line.size() - 7));
    });
}

namespace {

// QVERIFY2 returns from this function only, so the caller must ask whether the test has failed.
void checkCounts(const QList<QueuedPage> &pages, const QStringList &pushed, int &uncertain)
{
    QHash<QString, int> times;
    for (const QString &code : pushed)
        ++times[code];
    QHash<QString, qint64> pageOf;
    for (const QueuedPage &page : pages) {
        QVERIFY2(!pageOf.contains(page.code),
                 qPrintable(QStringLiteral("two pages of code %1").arg(page.code)));
        pageOf.insert(page.code, page.id);
        const int sent = times.value(page.code);
        const QString what = QStringLiteral("page %1 (code %2, %3, node %4) pushed %5 times")
                                 .arg(page.id)
                                 .arg(page.code, StateName(page.state), page.node)
                                 .arg(sent);
        if (page.state == StoredState::Uncertain) {
            ++uncertain;
            QVERIFY2(sent <= 1, qPrintable(what));
        } else {
            // Any other state fails too, even when its code was pushed once.
            QVERIFY2(page.state == StoredState::Sent && sent == 1, qPrintable(what));
        }
    }
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QVERIFY2(pageOf.contains(it.key()),
                 qPrintable(QStringLiteral("code %1 pushed, but no page holds it").arg(it.key())));
}

void checkOrder(const QList<QueuedPage> &pages, const QStringList &pushed)
{
    QHash<QString, const QueuedPage *> pageOf;
    for (const QueuedPage &page : pages)
        pageOf.insert(page.code, &page);
    QHash<QString, qint64> lastPushed;
    for (const QString &code : pushed) {
        const QueuedPage *page = pageOf.value(code);
        // checkCounts() has already reported codes without a page.
        if (page == nullptr)
            continue;
        const QString key = page->destinationKey();
        const qint64 before = lastPushed.value(key, 0);
        // Gaps are fine, steps back are not: ids 3, 5, 4 to one destination fail at 4.
        QVERIFY2(page->id > before, qPrintable(QStringLiteral("page %1 to %2 pushed after page %3")
                                                   .arg(page->id)
                                                   .arg(page->number)
                                                   .arg(before)));
        lastPushed.insert(key, page->id);
    }
}

} // namespace

// `uncertain` is added to, not reset, so the caller sets its start value.
void CheckEachSentOnce(const QList<QueuedPage> &pages, const QStringList &pushed, int &uncertain)
{
    checkCounts(pages, pushed, uncertain);
    if (!QTest::currentTestFailed())
        checkOrder(pages, pushed);
}

} // namespace calllink::test
