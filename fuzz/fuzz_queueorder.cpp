// Fuzzes the queue's order: bytes drive pages added to three destinations,
// claims of due pages by two modems, their ends (sent, failed, back for a
// retry at a later time) and the clock. Whatever the sequence, a page given
// as due never has an earlier page to the same destination still queued or
// under way, no page is given twice while claimed, and a claim is taken once.
#include "gateway/queue/PageQueue.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdint>
#include <cstdlib>
#include <iterator>

using namespace gateway;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const char *const Numbers[] = {"0310000001", "0310000002", "0310000003"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_queueorder";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static int run = 0;
    // In memory: the order is the database's, the disk adds only time.
    PageQueue queue;
    check(queue.open(QStringLiteral(":memory:"), QStringLiteral("fuzz-%1").arg(++run)) == 0);
    qint64 now = 1000000;
    QHash<qint64, qint64> claims; // page id -> token
    for (std::size_t i = 0; i + 1 < size && i < 512; i += 2) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        switch (op % 4) {
        case 0: {
            QueuedPage page;
            page.destination = QStringLiteral("d%1").arg(arg % 3);
            page.number = QLatin1StringView(Numbers[arg % 3]);
            page.code = QStringLiteral("1234");
            page.endCode = QStringLiteral("##");
            page.created = now;
            check(queue.add(page) == 0 && page.id > 0);
            break;
        }
        case 1: {
            QList<QueuedPage> due;
            check(queue.due(now, 1 + arg % 4, due) == 0);
            QList<QueuedPage> all;
            check(queue.all(all) == 0);
            for (const QueuedPage &page : std::as_const(due)) {
                check(page.state == StoredState::Queued && page.notBefore <= now);
                check(!claims.contains(page.id));
                for (const QueuedPage &other : std::as_const(all)) {
                    if (other.id >= page.id || other.destinationKey() != page.destinationKey())
                        continue;
                    check(other.state != StoredState::Queued &&
                          other.state != StoredState::Sending &&
                          other.state != StoredState::Pushing);
                }
            }
            if (!due.isEmpty()) {
                const QueuedPage &first = due.constFirst();
                qint64 token = 0;
                const QString modem =
                    (arg & 0x80) != 0 ? QStringLiteral("/dev/a") : QStringLiteral("/dev/b");
                check(queue.claim(first.id, modem, now, token) == QueueWrite::Done);
                qint64 again = 0;
                check(queue.claim(first.id, modem, now, again) == QueueWrite::Lost);
                claims.insert(first.id, token);
            }
            break;
        }
        case 2: {
            if (claims.isEmpty())
                break;
            const auto it = std::next(claims.begin(), arg % claims.size());
            const StoredState ends[] = {StoredState::Sent, StoredState::Failed,
                                        StoredState::Queued};
            const StoredState state = ends[(arg >> 2) % 3];
            const qint64 notBefore = state == StoredState::Queued ? now + (arg % 16) * 1000 : 0;
            check(queue.finish(it.key(), it.value(), state, QStringLiteral("fuzz"), notBefore, true,
                               now) == QueueWrite::Done);
            claims.erase(it);
            break;
        }
        default:
            now += qint64(arg) * 250;
            break;
        }
    }
    queue.close();
    return 0;
}
