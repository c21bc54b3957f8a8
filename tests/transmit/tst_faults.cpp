// The program itself on an auto-send file against a faulty modem or port: each
// fault gives its boxes, the run ends by itself, and the waits sleep rather than
// spin, as the processor time of the run shows.

#include "core/platform/SystemError.h"
#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"

#include <QCoreApplication>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

using namespace calllink;
using namespace calllink::test;

namespace {

// The most CPU one run may use. A sanitized program runs several times slower,
// and its bound with it.
#ifdef CALLLINK_SANITIZED
constexpr double CpuBound = 8.0;
#else
constexpr double CpuBound = 2.0;
#endif

const QByteArray Settings = "[Settings]\r\nPort=1\r\nBaudRate=1200\r\nStartInit=ATE1V1Q0\r\n"
                            "EndInit=ATE1V1Q0\r\nPBXFlag=0\r\nDialCommand=ATDT\r\n"
                            "PushCommand=ATDT\r\nKillCommand=ATH1\r\nStartTimer=3\r\n"
                            "EndTimer=2\r\n";
const QByteArray Init = "ATE1V1Q0\r";
const QByteArray Dial = "ATDT0312345678;\r";
const QByteArray HangUp = "ATH1\r";
const QByteArray Garbage("\x1b\xff\x00K O\x80", 7);
const QByteArray Ok = "\r\nOK\r\n";

const QString Title = QStringLiteral("コール･リンク for Windows95");
const QString InitFailure = QStringLiteral("通信ポートの初期化に失敗しました。 エラー:");
const QString NoAnswer = QStringLiteral("モデムからの応答がありません。");

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class Fault { MissingPath, OtherEndCloses, Replies, Flood };

} // namespace

Q_DECLARE_METATYPE(Fault)

class FaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
};

void FaultsTest::run_data()
{
    QTest::addColumn<Fault>("fault");
    // The modem's reply to the init, to the dial string and to the end init; the
    // hang-up gets no reply.
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QByteArray>("written");
    // Each box's text, or its start when it ends in an error number.
    QTest::addColumn<QStringList>("boxes");

    const QString busy = QStringLiteral("モデムが「BUSY」と応答しました。");
    QTest::newRow("device path missing")
        << Fault::MissingPath << QList<QByteArray>() << QByteArray()
        << QStringList{InitFailure + QStringLiteral("8010\\n")};
    QTest::newRow("other end closes after the dial string")
        << Fault::OtherEndCloses << QList<QByteArray>() << Init + Dial
        << QStringList{QStringLiteral("通信ポートが使用できなくなりました。 エラー:8020\\n"),
                       QStringLiteral("回線の切断に失敗しました。 エラー:"), InitFailure};
    // The init's wait has the no-answer limit and goes on after its box; the dial
    // wait's limit is a minute, so here the modem ends it sooner with a result.
    QTest::newRow("garbage") << Fault::Replies
                             << QList<QByteArray>{Garbage, Garbage + "\r\nBUSY\r\n", Ok}
                             << Init + Dial + HangUp + Init << QStringList{NoAnswer, busy};
    QTest::newRow("lower-case ok")
        << Fault::Replies << QList<QByteArray>{"\r\nok\r\n", "\r\nok\r\n\r\nBUSY\r\n", "\r\nok\r\n"}
        << Init + Dial + HangUp + Init << QStringList{NoAnswer, busy, NoAnswer};
    // Megabytes of noise over a few seconds before the result: each read is
    // looked at once, so the processor time stays that of a quiet line.
    QTest::newRow("flood of noise before the result")
        << Fault::Flood << QList<QByteArray>() << Init + Dial + HangUp + Init << QStringList{busy};
    QTest::newRow("silence after the init string")
        << Fault::Replies << QList<QByteArray>{QByteArray(), "\r\nBUSY\r\n", Ok}
        << Init + Dial + HangUp + Init << QStringList{NoAnswer, busy};
}

void FaultsTest::run()
{
    QFETCH(Fault, fault);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, boxes);

    ProgramRun run;
    QVERIFY(run.isValid());
    run.write(run.settingsPath(), Settings);
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);

    FakeModem modem;
    QString device = modem.devicePath();
    switch (fault) {
    case Fault::MissingPath:
        device = run.path(QStringLiteral("no-such-modem"));
        break;
    case Fault::OtherEndCloses:
        modem.hangUpAfterLines(2);
        break;
    case Fault::Flood:
        modem.setChunkGap(2);
        modem.setResponder([](const QByteArray &line) {
            if (line + '\r' == HangUp)
                return FakeModem::Reply{Ok};
            if (line + '\r' != Dial)
                return FakeModem::Reply{Ok};
            const QByteArray noise = QByteArray("noise 0123456789 K O ~\r\n").repeated(85);
            FakeModem::Reply flood(4000, noise);
            flood.append("\r\nBUSY\r\n");
            return flood;
        });
        break;
    case Fault::Replies:
        modem.setResponder([replies, next = 0](const QByteArray &line) mutable {
            if (line + '\r' == HangUp)
                return FakeModem::Reply{Ok};
            const QByteArray reply = replies.value(next++);
            return reply.isEmpty() ? FakeModem::Reply{} : FakeModem::Reply{reply};
        });
        break;
    }

    run.setModem(device);
    const double cpuBefore = childCpuSeconds();
    QCOMPARE(run.exec(file), 0);
    // A wait that spun would have used the whole run, several seconds; none at
    // all would mean the run was not measured.
    const double cpu = childCpuSeconds() - cpuBefore;
    QVERIFY2(cpu > 0 && cpu < CpuBound,
             qPrintable(QStringLiteral("the run used %1 s of CPU").arg(cpu)));
    QTRY_COMPARE(modem.transcript(), written);

    const QStringList shown = run.boxes();
    QVERIFY2(shown.size() == boxes.size(), qPrintable(shown.join(u'\n')));
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        QVERIFY2(shown[i].startsWith(Title + u'\t' + boxes[i]), qPrintable(shown[i]));
        // Only a text that stops at its error number, or at the line after
        // which the device and the reason follow, may go on.
        if (!boxes[i].endsWith(u':') && !boxes[i].endsWith(QStringLiteral("\\n")))
            QCOMPARE(shown[i], Title + u'\t' + boxes[i]);
    }
    // The box names the device and why it cannot be had.
    // A device lost mid-send is named with the system's reason in the user's
    // wording, whichever call found it gone.
    if (fault == Fault::OtherEndCloses) {
        const QString prefix = QStringLiteral("\\n") + device + QStringLiteral(": ");
        const qsizetype at = shown[0].indexOf(prefix);
        QVERIFY2(at > 0, qPrintable(shown[0]));
        const QString reason = shown[0].mid(at + prefix.size());
        bool known = false;
        for (int error = 1; error < 134 && !known; ++error)
            known = reason == SystemErrorText(error);
        QVERIFY2(known, qPrintable(reason));
    }
    if (fault == Fault::MissingPath)
        QVERIFY2(shown[0].endsWith(device + QStringLiteral(": ") + SystemErrorText(ENOENT)),
                 qPrintable(shown[0]));
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
