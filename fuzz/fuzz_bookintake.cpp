// Fuzzes the gateway's intake over a book of one destination per shipped
// pager type: a text, refused or shortened as asked, perhaps held for later.
// Whatever the text, an accepted page's code reads back as exactly the text
// the reply says the pager shows, a refusal says why in one line, and a stored
// page holds the reply's code and its hold time.
// The first byte picks the destination and the fit, the second the hold, the
// rest is the text in UTF-8.
#include "FuzzSupport.h"
#include "core/compose/MessageDecoder.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"
#include "gateway/intake/BookIntake.h"
#include "gateway/queue/PageQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace gateway;

namespace {

using fuzzing::check;

const QString Catalogue = QStringLiteral(CALLLINK_SOURCE_DATA "/LinkCons.DAT");

struct Fixture
{
    QTemporaryDir dir;
    PageQueue queue;
    std::unique_ptr<BookIntake> intake;
    QList<calllink::MessageReading> readings; // by destination
};

Fixture &fixture()
{
    static Fixture *const f = [] {
        auto *made = new Fixture;
        const calllink::ProfileStore store(made->dir.path(), Catalogue);
        const int types = int(calllink::PagerCatalogue(store).TypeNames().size());
        QString book = QStringLiteral("[Member]\nCount=%1\n").arg(types);
        for (int t = 0; t < types; ++t)
            book += QStringLiteral("Member%1=d%1\n").arg(t + 1);
        for (int t = 0; t < types; ++t) {
            book += QStringLiteral("[Member%1]\nDial=03100000%2\nPBType=%3\nMesLength=24\n")
                        .arg(t + 1)
                        .arg(t + 1, 2, 10, QLatin1Char('0'))
                        .arg(t);
            made->readings.append(calllink::ReadMessageReading(store, QString(), t, 0));
        }
        const QString path = made->dir.filePath(QStringLiteral("book.clk"));
        QFile file(path);
        check(file.open(QIODevice::WriteOnly) && file.write(book.toLatin1()) > 0);
        file.close();
        check(made->queue.open(QStringLiteral(":memory:"), QStringLiteral("fuzz")) == 0);
        made->intake = std::make_unique<BookIntake>(Catalogue, made->queue, [] {});
        IntakeOptions options;
        options.book = path;
        made->intake->setConfig(options);
        return made;
    }();
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_bookintake";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Fixture &f = fixture();
    if (size < 2 || f.readings.isEmpty())
        return 0;
    const int destination = data[0] % int(f.readings.size());
    PageRequest request;
    request.destination = QStringLiteral("d%1").arg(destination + 1);
    request.fit = (data[0] & 0x80) != 0 ? PageFit::Shorten : PageFit::Refuse;
    request.text = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    // Both intakes refuse an empty text before it gets here.
    if (request.text.trimmed().isEmpty())
        return 0;
    request.client = QStringLiteral("fuzz");
    const bool held = (data[1] & 0x80) != 0;
    if (held)
        request.holdUntil = QDateTime::currentDateTimeUtc().addSecs(60 * (1 + data[1] % 64));

    const IntakeReply reply = f.intake->check(request);
    if (!reply.accepted()) {
        check(!reply.reason.isEmpty() && !reply.reason.contains(u'\n'));
        return 0;
    }
    check(!reply.code.isEmpty());
    QString read;
    for (const calllink::DecodedPart &part :
         calllink::DecodeMessageCode(reply.code, f.readings.at(destination)))
        read += part.Text;
    check(read == reply.shownText);

    // Stored as checked, with its hold.
    const IntakeReply stored = f.intake->submit(request);
    check(stored.accepted() && stored.pageId > 0);
    check(stored.code == reply.code && stored.shownText == reply.shownText);
    QueuedPage page;
    check(f.queue.page(stored.pageId, page) == 0);
    check(page.code == reply.code);
    check(held ? page.notBefore == request.holdUntil.toMSecsSinceEpoch() : page.notBefore == 0);
    // Gone again, so that the queue stays small over millions of runs.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    check(f.queue.cancel(stored.pageId, now) && f.queue.prune(now + 1) >= 0);
    return 0;
}
