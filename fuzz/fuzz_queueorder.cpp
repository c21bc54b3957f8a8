// Fuzzes the queue's order: bytes drive pages added to three destinations,
// claims of due pages by two modems, their ends (sent, failed, back for a
// retry at a later time) and the clock. Whatever the sequence, a page given
// as due never has an earlier page to the same destination still queued or
// under way, no page is given twice while claimed, and a claim is taken once.
#include "FuzzSupport.h"
#include "gateway/queue/PageQueue.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace gateway;

namespace {

using fuzzing::check;

const char *const Numbers[] = {"0310000001", "0310000002", "0310000003"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_queueorder";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // In memory: the order is the database's, the disk adds only time. Opened
    // once (making the schema is most of a fresh queue's cost) and emptied
    // through its own calls after each input; never destroyed, since Qt's
    // database registry may be gone before it at exit.
    static PageQueue &queue = *[] {
        auto *opened = new PageQueue;
        check(opened->open(QStringLiteral(":memory:"), QStringLiteral("fuzz")) == 0);
        return opened;
    }();
    qint64 now = 1000000;
    QHash<qint64, qint64> claims; // page id -> token
    // What each page must be, from the calls that succeeded: the order is
    // checked against it (reading every page back at each step is most of the
    // time), and the stored pages are compared with it at the end.
    QMap<qint64, QPair<QString, StoredState>> model; // page id -> destination key, state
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
            check(queue.add(page) == 0 && page.id > 0 && !model.contains(page.id));
            model.insert(page.id, {page.destinationKey(), StoredState::Queued});
            break;
        }
        case 1: {
            QList<QueuedPage> due;
            check(queue.due(now, 1 + arg % 4, due) == 0);
            for (const QueuedPage &page : std::as_const(due)) {
                check(page.state == StoredState::Queued && page.notBefore <= now);
                check(!claims.contains(page.id));
                check(model.value(page.id).second == StoredState::Queued &&
                      model.value(page.id).first == page.destinationKey());
                for (auto other = model.cbegin(); other != model.cend() && other.key() < page.id;
                     ++other) {
                    if (other->first == page.destinationKey())
                        check(other->second != StoredState::Queued &&
                              other->second != StoredState::Sending);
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
                model[first.id].second = StoredState::Sending;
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
            const qint64 notBefore =
                state == StoredState::Queued ? now + qint64{arg % 16} * 1000 : 0;
            check(queue.finish(it.key(), it.value(), state, QStringLiteral("fuzz"), notBefore, true,
                               now) == QueueWrite::Done);
            model[it.key()].second = state;
            claims.erase(it);
            break;
        }
        default:
            now += qint64(arg) * 250;
            break;
        }
    }
    // Stored as the calls left them.
    QList<QueuedPage> left;
    check(queue.all(left) == 0 && left.size() == model.size());
    for (const QueuedPage &page : std::as_const(left))
        check(model.contains(page.id) && model.value(page.id).second == page.state &&
              model.value(page.id).first == page.destinationKey());
    // Every page ended and removed: the next input starts from an empty queue.
    for (auto it = claims.cbegin(); it != claims.cend(); ++it)
        check(queue.finish(it.key(), it.value(), StoredState::Failed, QStringLiteral("fuzz"), 0,
                           true, now) == QueueWrite::Done);
    for (const QueuedPage &page : std::as_const(left))
        check(page.state != StoredState::Queued || queue.cancel(page.id, now));
    QList<QueuedPage> kept;
    check(queue.prune(now + 1) >= 0 && queue.all(kept) == 0 && kept.isEmpty());
    return 0;
}
