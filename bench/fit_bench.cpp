// Measures fitting a text to a pager (characters it cannot show left out, then
// the longest start that fits) on adversarial texts as long as the gateway's
// HTTP body limit allows, for every pager type of the shipped catalogue at its
// own digit limit: the slowest fit of each type, beside a goal of a few
// milliseconds for any text an intake can be given.
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/compose/MessageFitting.h"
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
constexpr qsizetype BodyLimitBytes = qsizetype{64} * 1024; // HTTP's default body limit
constexpr double GoalMs = 5;

// `pattern` repeated until its UTF-8 form fills the body limit.
QString toBodyLimit(const QString &pattern)
{
    const qsizetype each = std::max<qsizetype>(pattern.toUtf8().size(), 1);
    return pattern.repeated(std::max<qsizetype>(BodyLimitBytes / each, 1));
}

// The slowest of `Runs` fits of `text`, in milliseconds, and the answer.
double slowestMs(const MessageTextEncoder &encoder, const QString &text, int limit,
                 FittedText &answer)
{
    double slowest = 0;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        answer = FitMessageText(encoder, text, limit, TextFitting::Fit, QStringLiteral(" +2"));
        slowest = std::max(slowest, double(clock.nsecsElapsed()) / 1e6);
    }
    return slowest;
}

QString outcome(const FittedText &f)
{
    if (!f.Encoded.Ok())
        return QStringLiteral("refused");
    return QStringLiteral("%1 digits, %2 kept").arg(f.Encoded.Digits).arg(f.Kept);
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
    std::printf("%-44s %-28s %8s %10s  %s\n", "pager type", "slowest text", "chars", "worst ms",
                "(answer)");
    for (int t = 0; t < names.size(); ++t) {
        MessageReading reading = ReadMessageReading(store, QString(), t, 0);
        if (reading.User && !reading.User->Texts.isEmpty())
            reading.User->Texts[0] = QStringLiteral("サーバ停止");
        const MessageTextEncoder encoder(reading);
        const int limit = catalogue.MessageLength(t);
        QList<QPair<QString, QString>> texts{
            {QStringLiteral("8,000 ア"), QString(8000, u'ア')},
            {QStringLiteral("32,000 a"), QString(32000, u'a')},
            {QStringLiteral("nothing shown but the end"),
             QString(20000, u'漢') + QStringLiteral("ア")},
        };
        for (const auto &[name, text] : test::AdversarialTexts(reading))
            texts.append({name, toBodyLimit(text)});
        double slowest = -1;
        QString which;
        qsizetype length = 0;
        FittedText answer;
        for (const auto &[name, text] : texts) {
            FittedText a;
            const double ms = slowestMs(encoder, text, limit, a);
            if (ms > slowest) {
                slowest = ms;
                which = name;
                length = text.size();
                answer = a;
            }
        }
        worst = std::max(worst, slowest);
        std::printf("%-44s %-28s %8lld %10.2f  %s\n", qPrintable(names[t]), qPrintable(which),
                    static_cast<long long>(length), slowest, qPrintable(outcome(answer)));
    }
    std::printf("worst %.2f ms (goal %.0f ms for any text up to the %lld-byte body limit)\n", worst,
                GoalMs, static_cast<long long>(BodyLimitBytes));
    return 0;
}
