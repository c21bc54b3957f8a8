#pragma once

#include "fixtures/FakeModem.h"
#include "gateway/model/QueuedPage.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace calllink::test {

// The codes pushed to any of several fake modems ("1001" from
// "ATDT1001##;"), in the order the lines arrived.
class PushLog : public QObject
{
    Q_OBJECT

public:
    void watch(const FakeModem &modem);
    QStringList codes() const { return m_codes; }

private:
    QStringList m_codes;
};

// The checker of a run with faults, over the queue's pages at the end and
// what the modems received: each page sent exactly once, or uncertain and
// sent at most once; none left to go; nothing pushed that no page holds;
// pages to one call number pushed in the order they were accepted. Fails the
// current test (QVERIFY) on the first breach; `uncertain` counts the
// uncertain pages.
void CheckEachSentOnce(const QList<gateway::QueuedPage> &pages, const QStringList &pushed,
                       int &uncertain);

} // namespace calllink::test
