// Measures the text encoder on adversarial texts as long as its cap allows, for
// every pager type of the shipped catalogue (one user slot worded): the slowest
// text of each type, at the type's own digit limit and with no limit that
// matters, beside the goal of 50 ms for any text.
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"
#include "fixtures/AdversarialTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace calllink;

namespace {

constexpr int Runs = 5;
constexpr int RoomyLimit = 10000;
constexpr double GoalMs = 50;

// The median time of encoding `text` in milliseconds, and the answer.
double medianMs(const QString &text, const MessageReading &reading, int limit, EncodedText &answer)
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        answer = EncodeMessageText(text, reading, limit);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString outcome(const EncodedText &e)
{
    if (e.TooLong)
        return QStringLiteral("over the cap");
    if (!e.Refused.isEmpty())
        return QStringLiteral("refused");
    if (e.Excess > 0)
        return QStringLiteral("needs %1+ digits").arg(e.Digits);
    return QStringLiteral("%1 digits").arg(e.Digits);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QTemporaryDir dir;
    const ProfileStore store(dir.path(), QStringLiteral(CALLLINK_SOURCE_DATA "/LinkCons.DAT"));
    const PagerCatalogue catalogue(store);
    const QStringList names = catalogue.TypeNames();
    double worst = 0;
    std::printf("%-44s %-28s %10s %-18s %10s %s\n", "pager type", "slowest text", "limit ms",
                "(answer)", "roomy ms", "(answer)");
    for (int t = 0; t < names.size(); ++t) {
        MessageReading reading = ReadMessageReading(store, QString(), t, 0);
        if (reading.User && !reading.User->Texts.isEmpty())
            reading.User->Texts[0] = QStringLiteral("サーバ停止");
        const int limit = catalogue.MessageLength(t);
        double slowest = -1;
        double slowestRoomy = 0;
        QString which;
        EncodedText atLimit;
        EncodedText roomy;
        for (const auto &[name, text] : test::AdversarialTexts(reading)) {
            EncodedText a;
            EncodedText b;
            const double ms = medianMs(text, reading, limit, a);
            const double roomyMs = medianMs(text, reading, RoomyLimit, b);
            if (std::max(ms, roomyMs) > std::max(slowest, slowestRoomy)) {
                slowest = ms;
                slowestRoomy = roomyMs;
                which = name;
                atLimit = a;
                roomy = b;
            }
        }
        worst = std::max({worst, slowest, slowestRoomy});
        std::printf("%-44s %-28s %10.2f %-18s %10.2f %s\n", qPrintable(names[t]), qPrintable(which),
                    slowest, qPrintable(outcome(atLimit)), slowestRoomy,
                    qPrintable(outcome(roomy)));
    }
    std::printf("worst %.2f ms (goal %.0f ms for any text up to the cap of %d characters)\n", worst,
                GoalMs, MostEncodedCharacters);
    return 0;
}
