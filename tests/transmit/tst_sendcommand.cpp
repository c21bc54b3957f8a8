// calllink-send against the fake modem: the same bytes as the window's send, its
// exit statuses, retries, the dry run, and the send log that the program and
// calllink-send keep.

#include "core/transmit/SendLog.h"
#include "core/transmit/SendRequest.h"
#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/MainWindow.h"
#include "ui_PB_Form.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString Book = QStringLiteral("[Member]\n"
                                    "Count=3\n"
                                    "Member1=山田\n"
                                    "Member2=文字\n"
                                    "Member3=不正\n"
                                    "[Member1]\n"
                                    "Dial=0312345678\n"
                                    "DefoultTimer=1\n"
                                    "PBType=0\n"
                                    "MessageCount=2\n"
                                    "Message1=至急\n"
                                    "MessageCode1=1122\n"
                                    "Message2=帰宅\n"
                                    "MessageCode2=*2*2\n"
                                    "[Member2]\n"
                                    "Dial=09011223344\n"
                                    "DefoultTimer=0\n"
                                    "UserStartTimer=1\n"
                                    "UserEndTimer=1\n"
                                    "NTTCharMail=1\n"
                                    "NTTAccNo=0570012345\n"
                                    "MessageCount=1\n"
                                    "Message1=至急\n"
                                    "MessageCode1=1122\n"
                                    "[Member3]\n"
                                    "Dial=0312345678;ATS0=1\n"
                                    "MessageCount=0\n");

const QString Settings = QStringLiteral("[Settings]\nPort=1\nBaudRate=1200\nStartInit=ATE1V1Q0\n"
                                        "EndInit=ATE1V1Q0\nPBXFlag=0\nPBXNumber=0\n"
                                        "PBXCommand=,\nDialCommand=ATDT\nPushCommand=ATDT\n"
                                        "KillCommand=ATH0\nStartTimer=1\nEndTimer=1\n");

const QByteArray Init = "ATE1V1Q0\r";
const QByteArray Dial = "ATDT0312345678;\r";
const QByteArray Push = "ATDT1122##;\r";
const QByteArray HangUp = "ATH0\r";
const QByteArray Sent = Init + Dial + Push + HangUp + Init;
const QByteArray Ok = "\r\nOK\r\n";

// Shift-JIS with CRLF, as the program keeps its files.
QByteArray fileBytes(const QString &text)
{
    TestContext tc;
    return tc.readFile(tc.writeText(tc.path(QStringLiteral("f")), text));
}

// A run with the settings and the book in place.
void prepare(ProgramRun &run, const QString &settings = Settings)
{
    run.write(run.settingsPath(), fileBytes(settings));
    run.write(QStringLiteral("book.clk"), fileBytes(Book));
}

QStringList toYamada(const FakeModem &modem, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--book"),    QStringLiteral("book.clk"),
                       QStringLiteral("--to"),      QStringLiteral("山田"),
                       QStringLiteral("--message"), QStringLiteral("至急"),
                       QStringLiteral("--device"),  modem.devicePath()} +
           more;
}

// Two senders to Yamada at once, each on its own modem and with its own
// message; both must end sent.
void sendTwoAtOnce(ProgramRun &run)
{
    FakeModem first;
    FakeModem second;
    const auto a = run.startSend(toYamada(first));
    QStringList other = toYamada(second);
    other.replaceInStrings(QStringLiteral("至急"), QStringLiteral("帰宅"));
    const auto b = run.startSend(other);
    QSignalSpy aFinished(a.get(), &QProcess::finished);
    QSignalSpy bFinished(b.get(), &QProcess::finished);
    QVERIFY(aFinished.wait(60000));
    QVERIFY(bFinished.count() > 0 || bFinished.wait(60000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);
}

// Answers OK to every line but the dial string, which gets the n-th of `dials`
// (then OK).
FakeModem::Responder dialReplies(QList<QByteArray> dials)
{
    return [dials, next = 0](const QByteArray &line) mutable -> FakeModem::Reply {
        if (line + '\r' != Dial)
            return {Ok};
        const QByteArray reply = dials.value(next++, Ok);
        return reply.isEmpty() ? FakeModem::Reply{} : FakeModem::Reply{reply};
    };
}

// A book of bad entries, as raw bytes: two destinations of one name, and stored
// numbers and codes that a read would get only in part.
QByteArray badBook()
{
    const QByteArray longNumber(80, '1');
    return QByteArray("[Member]\r\nCount=6\r\nMember1=twin\r\nMember2=twin\r\n"
                      "Member3=nulnumber\r\nMember4=longnumber\r\nMember5=nulcode\r\n"
                      "Member6=nulmail\r\n"
                      "[Member1]\r\nDial=0311111111\r\n"
                      "[Member2]\r\nDial=0322222222\r\n"
                      "[Member3]\r\nDial=0312") +
           QByteArray("\0", 1) +
           "345678\r\n"
           "[Member4]\r\nDial=" +
           longNumber +
           "\r\n"
           "[Member5]\r\nDial=0312345678\r\nMessageCount=1\r\nMessage1=m\r\nMessageCode1=11" +
           QByteArray("\0", 1) +
           "22\r\n"
           "[Member6]\r\nDial=09011223344\r\nNTTCharMail=1\r\nNTTAccNo=0570" +
           QByteArray("\0", 1) + "012345\r\n";
}

// An auto-send file whose `key` holds `value` instead of the usual one.
QByteArray autoSendWith(const QByteArray &key, const QByteArray &value)
{
    QByteArray page = AutoSendPage;
    const qsizetype at = page.indexOf("\r\n" + key + '=') + 2;
    const qsizetype end = page.indexOf("\r\n", at);
    return page.replace(at, end - at, key + '=' + value);
}

// The log's lines: time, destination, number, code, what the pager shows,
// outcome.
const QRegularExpression LogLine(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\d "
    "\\d\\d:\\d\\d:\\d\\d\\t([^\\t]*)\\t([^\\t]*)\\t([^\\t]*)\\t([^\\t]*)\\t([^\\t]*)$"));

QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Log lines filling `size` bytes exactly, each numbered so that a line read
// twice or lost shows.
QByteArray filler(qsizetype size, const QByteArray &tag)
{
    QByteArray log;
    for (int n = 0; log.size() < size; ++n)
        log +=
            "2026-01-01 08:00:00\t" + tag + "\t0312345678\t" + QByteArray::number(n) + "##\tsent\n";
    log.truncate(size - 1);
    return log + '\n';
}

} // namespace

class SendCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void exitStatus_data();
    void exitStatus();
    void dryRunTouchesNoPort_data();
    void dryRunTouchesNoPort();
    void badInputWritesNothing_data();
    void badInputWritesNothing();
    void codeFromInput_data();
    void codeFromInput();
    void textFromInput_data();
    void textFromInput();
    void quietSaysOnlyErrors_data();
    void quietSaysOnlyErrors();
    void waitsLastTheirTotalPlusOne();
    void textSendsTheEncodedCode();
    void concurrentSendersLogWholeLines();
    void logIsCopiedWhole();
    void logRotatesBySize_data();
    void logRotatesBySize();
    void concurrentSendersAcrossARotation();
    void unwritableOutputFails_data();
    void unwritableOutputFails();
    void unwritableLogStillSends();
    void helpListsTheExitStatuses();
    void conflictsAreNamed_data();
    void conflictsAreNamed();
    void pushIsNeverRepeated_data();
    void unansweredGatewayIsNamed_data();
    void logTakesOnlyItsOwnFile_data();
    void logTakesOnlyItsOwnFile();
    void logFoldersAreTheUsers();
    void unansweredGatewayIsNamed();
    void pushIsNeverRepeated();
};

void SendCommandTest::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("dial");

    QTest::newRow("ordinary") << Settings << 0 << Dial;
    QString pbx = Settings;
    pbx.replace(QStringLiteral("PBXFlag=0"), QStringLiteral("PBXFlag=1"));
    QTest::newRow("extension line") << pbx << 0 << QByteArray("ATDT0,0312345678;\r");
    QTest::newRow("character mail") << Settings << 1 << QByteArray("ATDT0570012345;\r");
    QString custom = Settings;
    custom.replace(QStringLiteral("StartInit=ATE1V1Q0"), QStringLiteral("StartInit=ATZ"))
        .replace(QStringLiteral("EndInit=ATE1V1Q0"), QStringLiteral("EndInit=AT&F"))
        .replace(QStringLiteral("DialCommand=ATDT"), QStringLiteral("DialCommand=ATDP"))
        .replace(QStringLiteral("PushCommand=ATDT"), QStringLiteral("PushCommand=ATD"))
        .replace(QStringLiteral("KillCommand=ATH0"), QStringLiteral("KillCommand=ATH"));
    QTest::newRow("custom commands") << custom << 0 << QByteArray("ATDP0312345678;\r");
}

void SendCommandTest::sameBytesAsTheWindow()
{
    QFETCH(QString, settings);
    QFETCH(int, row);
    QFETCH(QByteArray, dial);

    // The window, with the modem named where the user names it.
    QByteArray fromWindow;
    QString name;
    {
        TestContext tc;
        FakeModem modem;
        tc.writeText(keys::BasicSettingsFile,
                     settings + QStringLiteral("[Devices]\nCOM1=") + modem.devicePath());
        LoadSettings(*tc.store, tc.context->Modem);
        tc.context->Times.CountdownTickMs = 1;
        tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
        MainWindow window(*tc.context);
        window.show();
        window.Form().DialList->setCurrentRow(row);
        name = window.Form().DialList->currentItem()->text();
        QTest::mouseClick(window.Form().DialButton, Qt::LeftButton);
        QTRY_COMPARE(modem.lines().size(), qsizetype(5));
        fromWindow = modem.transcript();
        QVERIFY(tc.boxes.shown.isEmpty());
        const QStringList logged = logLines(tc.sendLogPath());
        QCOMPARE(logged.size(), qsizetype(1));
        const QRegularExpressionMatch match = LogLine.match(logged[0]);
        QVERIFY2(match.hasMatch(), qPrintable(logged[0]));
        QCOMPARE(match.captured(1), name);
        QCOMPARE(match.captured(5), QStringLiteral("sent"));
    }
    QCOMPARE(fromWindow.count('\r'), qsizetype(5));
    QVERIFY2(fromWindow.contains(dial), fromWindow.constData());

    ProgramRun run;
    prepare(run, settings);
    FakeModem modem;
    QCOMPARE(run.send({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                       name, QStringLiteral("--message"), QStringLiteral("至急"),
                       QStringLiteral("--device"), modem.devicePath()}),
             0);
    QTRY_COMPARE(modem.transcript(), fromWindow);
    // Progress as the status line shows it, one step a line.
    const QStringList steps = QString::fromUtf8(run.errors()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(steps.first(), QStringLiteral("モデムを初期化しています。"));
    QVERIFY(steps.contains(QStringLiteral("メッセージを送信しました。")));
    QCOMPARE(steps.last(), QStringLiteral("宛先電話番号とメッセージを設定して下さい。"));
}

void SendCommandTest::exitStatus_data()
{
    // "@modem" stands for the fake modem's device.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QByteArray>>("dials"); // the modem's replies to the dial string
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("written");

    const auto page = [](const QStringList &what, const QStringList &more = {}) {
        return QStringList{QStringLiteral("--book"), QStringLiteral("book.clk"),
                           QStringLiteral("--device"), QStringLiteral("@modem")} +
               what + more;
    };
    const QStringList yamada{QStringLiteral("--to"), QStringLiteral("山田"),
                             QStringLiteral("--message"), QStringLiteral("至急")};
    const QStringList oneRetry{QStringLiteral("--retries"), QStringLiteral("1"),
                               QStringLiteral("--retry-wait"), QStringLiteral("0")};
    const QByteArray busy = "\r\nBUSY\r\n";
    const QByteArray failedTry = Init + Dial + HangUp + Init;

    QTest::newRow("sent") << page(yamada) << QList<QByteArray>() << 0 << Sent;
    QTest::newRow("missing device")
        << QStringList{QStringLiteral("--book"), QStringLiteral("book.clk"),
                       QStringLiteral("--device"), QStringLiteral("no-such-modem")} +
               yamada
        << QList<QByteArray>() << 4 << QByteArray();
    QTest::newRow("busy, then sent on the second try")
        << page(yamada, oneRetry) << QList<QByteArray>{busy} << 0 << failedTry + Sent;
    QTest::newRow("busy without retries")
        << page(yamada) << QList<QByteArray>{busy} << 5 << failedTry;
    QTest::newRow("busy twice with one retry")
        << page(yamada, oneRetry) << QList<QByteArray>{busy, busy} << 5 << failedTry + failedTry;
    QTest::newRow("ERROR is not retried")
        << page(yamada, oneRetry) << QList<QByteArray>{"\r\nERROR\r\n"} << 5 << failedTry;
    // The test seam shortens the modem's limits to a second.
    QTest::newRow("silence") << page(yamada) << QList<QByteArray>{QByteArray()} << 6 << failedTry;
    QTest::newRow("silence, then sent on the second try")
        << page(yamada, oneRetry) << QList<QByteArray>{QByteArray()} << 0 << failedTry + Sent;

    // Bad input never reaches the modem.
    const auto code = [&page](const QString &name, const QString &code) {
        return page({QStringLiteral("--to"), name, QStringLiteral("--code"), code});
    };
    QTest::newRow("code given") << code(QStringLiteral("山田"), QStringLiteral("1122"))
                                << QList<QByteArray>() << 0 << Sent;
    QTest::newRow("bad code") << code(QStringLiteral("山田"), QStringLiteral("11;ATZ"))
                              << QList<QByteArray>() << 3 << QByteArray();
    QTest::newRow("code over the destination's limit")
        << code(QStringLiteral("山田"), QString(25, u'1')) << QList<QByteArray>() << 3
        << QByteArray();
    QTest::newRow("destination by its position")
        << page({QStringLiteral("--entry"), QStringLiteral("1"), QStringLiteral("--code"),
                 QStringLiteral("1122")})
        << QList<QByteArray>() << 0 << Sent;
    QTest::newRow("unknown name") << code(QStringLiteral("鈴木"), QStringLiteral("1"))
                                  << QList<QByteArray>() << 3 << QByteArray();
    QTest::newRow("unknown message title")
        << page({QStringLiteral("--to"), QStringLiteral("山田"), QStringLiteral("--message"),
                 QStringLiteral("無題")})
        << QList<QByteArray>() << 3 << QByteArray();
    QTest::newRow("bad call number") << code(QStringLiteral("不正"), QStringLiteral("1"))
                                     << QList<QByteArray>() << 3 << QByteArray();
    const auto text = [&page](const QString &text) {
        return page(
            {QStringLiteral("--to"), QStringLiteral("山田"), QStringLiteral("--text"), text});
    };
    QTest::newRow("text on a numeric pager: its digits")
        << text(QStringLiteral("１１22")) << QList<QByteArray>() << 0 << Sent;
    QTest::newRow("text the pager cannot show")
        << text(QStringLiteral("11停止")) << QList<QByteArray>() << 3 << QByteArray();
    QTest::newRow("text over the destination's limit")
        << text(QString(25, u'1')) << QList<QByteArray>() << 3 << QByteArray();
    QTest::newRow("empty text: no empty page")
        << text(QString()) << QList<QByteArray>() << 3 << QByteArray();
    QTest::newRow("missing auto-send file")
        << QStringList{QStringLiteral("--device"), QStringLiteral("@modem"),
                       QStringLiteral("none.cla")}
        << QList<QByteArray>() << 3 << QByteArray();

    // Bad arguments.
    QTest::newRow("code and title together")
        << page(yamada, {QStringLiteral("--code"), QStringLiteral("1")}) << QList<QByteArray>() << 2
        << QByteArray();
    QTest::newRow("name and position together")
        << page(yamada, {QStringLiteral("--entry"), QStringLiteral("1")}) << QList<QByteArray>()
        << 2 << QByteArray();
    QTest::newRow("position not a number") << page({QStringLiteral("--entry"), QStringLiteral("x"),
                                                    QStringLiteral("--code"), QStringLiteral("1")})
                                           << QList<QByteArray>() << 2 << QByteArray();
    QTest::newRow("text and code together")
        << page({QStringLiteral("--to"), QStringLiteral("山田"), QStringLiteral("--text"),
                 QStringLiteral("1"), QStringLiteral("--code"), QStringLiteral("1")})
        << QList<QByteArray>() << 2 << QByteArray();
    QTest::newRow("text with an auto-send file")
        << QStringList{QStringLiteral("--text"), QStringLiteral("1"), QStringLiteral("page.cla")}
        << QList<QByteArray>() << 2 << QByteArray();
    QTest::newRow("port out of range")
        << page(yamada, {QStringLiteral("--port"), QStringLiteral("5")}) << QList<QByteArray>() << 2
        << QByteArray();
    QTest::newRow("nothing to send") << QStringList() << QList<QByteArray>() << 2 << QByteArray();
}

void SendCommandTest::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QByteArray>, dials);
    QFETCH(int, status);
    QFETCH(QByteArray, written);

    ProgramRun run;
    prepare(run);
    run.setEnvironment(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("1000"));
    FakeModem modem;
    modem.setResponder(dialReplies(dials));
    arguments.replaceInStrings(QStringLiteral("@modem"), modem.devicePath());

    QCOMPARE(run.send(arguments), status);
    QTRY_COMPARE(modem.transcript(), written);
    if (status != 0)
        QVERIFY(!run.errors().isEmpty());
    // One log line per attempt that got as far as the port.
    const qsizetype attempts = status == 4 ? 1 : written.count("ATDT03");
    QCOMPARE(logLines(run.sendLogPath()).size(), attempts);
}

void SendCommandTest::dryRunTouchesNoPort_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<int>("pagerType");
    QTest::addColumn<QString>("code"); // empty: the stored message 至急
    QTest::addColumn<QByteArray>("push");
    QTest::addColumn<QString>("preview");
    QTest::newRow("auto-send file")
        << true << 0 << QString() << QByteArray("ATDT1122##;") << QStringLiteral("1122");
    QTest::newRow("destination") << false << 0 << QString() << QByteArray("ATDT1122##;")
                                 << QStringLiteral("1122");
    QTest::newRow("spelled on a kana pager")
        << false << 2 << QStringLiteral("*2*21112") << QByteArray("ATDT*2*21112##;")
        << QStringLiteral("あい");
    // "=" marks a text: the code it makes comes first.
    QTest::newRow("text on a kana pager")
        << false << 2 << QStringLiteral("=あい")
        << QByteArray("# メッセージコード: *2*21112\nATE1V1Q0\nATDT0312345678;\nATDT*2*21112##;")
        << QStringLiteral("あい");
}

// The dry run prints the command lines and what the pager would show, and
// writes nothing to the modem nor to the log.
void SendCommandTest::dryRunTouchesNoPort()
{
    QFETCH(bool, file);
    QFETCH(int, pagerType);
    QFETCH(QString, code);
    QFETCH(QByteArray, push);
    QFETCH(QString, preview);
    ProgramRun run;
    prepare(run);
    run.write(QStringLiteral("book.clk"),
              fileBytes(QString(Book).replace(QStringLiteral("PBType=0"),
                                              QStringLiteral("PBType=%1").arg(pagerType))));
    FakeModem modem;
    const QString page = run.write(QStringLiteral("page.cla"), AutoSendPage);
    QStringList arguments = file ? QStringList{QStringLiteral("--dry-run"),
                                               QStringLiteral("--device"), modem.devicePath(), page}
                                 : toYamada(modem, {QStringLiteral("--dry-run")});
    const bool text = code.startsWith(u'=');
    if (!code.isEmpty()) {
        const qsizetype at = arguments.indexOf(QStringLiteral("--message"));
        arguments[at] = text ? QStringLiteral("--text") : QStringLiteral("--code");
        arguments[at + 1] = text ? code.mid(1) : code;
    }

    QCOMPARE(run.send(arguments), 0);

    const QByteArray lines = text ? push : "ATE1V1Q0\nATDT0312345678;\n" + push;
    QCOMPARE(run.output(), lines + "\nATH0\nATE1V1Q0\n# " +
                               QStringLiteral("ポケットベルの表示: ").toUtf8() + preview.toUtf8() +
                               '\n');
    QCoreApplication::processEvents();
    QVERIFY(modem.transcript().isEmpty());
    QVERIFY(!QFileInfo::exists(run.sendLogPath()));
}

void SendCommandTest::badInputWritesNothing_data()
{
    // "@bad" stands for the book of bad entries, "@page" for the auto-send file.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("page");  // the auto-send file's bytes
    QTest::addColumn<QStringList>("said"); // on standard error

    const auto to = [](const QString &name,
                       const QStringList &what = {QStringLiteral("--code"), QStringLiteral("1")}) {
        return QStringList{QStringLiteral("--book"), QStringLiteral("@bad"), QStringLiteral("--to"),
                           name} +
               what;
    };
    const QStringList page{QStringLiteral("@page")};
    const QByteArray nul("\0", 1);

    QTest::newRow("name of two destinations")
        << to(QStringLiteral("twin")) << QByteArray()
        << QStringList{QStringLiteral("2 destinations are named \"twin\""),
                       QStringLiteral("--entry 1\t0311111111"),
                       QStringLiteral("--entry 2\t0322222222")};
    QTest::newRow("position beyond the book")
        << QStringList{QStringLiteral("--book"),  QStringLiteral("@bad"),
                       QStringLiteral("--entry"), QStringLiteral("7"),
                       QStringLiteral("--code"),  QStringLiteral("1")}
        << QByteArray() << QStringList{QStringLiteral("has no destination 7 (it has 6)")};
    QTest::newRow("missing book")
        << QStringList{QStringLiteral("--book"), QStringLiteral("/nonexistent/book.clk"),
                       QStringLiteral("--to"),   QStringLiteral("twin"),
                       QStringLiteral("--code"), QStringLiteral("1")}
        << QByteArray()
        << QStringList{QStringLiteral("address book /nonexistent/book.clk: no such file")};
    QTest::newRow("book that is a directory")
        << QStringList{QStringLiteral("--book"), QStringLiteral("state"),  QStringLiteral("--to"),
                       QStringLiteral("twin"),   QStringLiteral("--code"), QStringLiteral("1")}
        << QByteArray() << QStringList{QStringLiteral("is a directory")};
    QTest::newRow("NUL in the call number")
        << to(QStringLiteral("nulnumber")) << QByteArray()
        << QStringList{QStringLiteral("the stored call number holds a NUL byte")};
    QTest::newRow("call number longer than what is read")
        << to(QStringLiteral("longnumber")) << QByteArray()
        << QStringList{
               QStringLiteral("the stored call number is longer than the 79 bytes that are read")};
    QTest::newRow("NUL in a stored message code")
        << to(QStringLiteral("nulcode"), {QStringLiteral("--message"), QStringLiteral("m")})
        << QByteArray() << QStringList{QStringLiteral("the stored message code holds a NUL byte")};
    QTest::newRow("NUL in the access number")
        << to(QStringLiteral("nulmail")) << QByteArray()
        << QStringList{QStringLiteral("the stored character-mail access number holds a NUL byte")};
    QTest::newRow("auto-send file: NUL in the call number")
        << page << autoSendWith("Dial", "0312" + nul + "345678")
        << QStringList{QStringLiteral("the stored call number holds a NUL byte")};
    QTest::newRow("auto-send file: call number longer than what is read")
        << page << autoSendWith("Dial", QByteArray(80, '3'))
        << QStringList{QStringLiteral("the stored call number is longer than the 79 bytes")};
    QTest::newRow("auto-send file: NUL in the code")
        << page << autoSendWith("Message", "11" + nul + "22")
        << QStringList{QStringLiteral("the stored message code holds a NUL byte")};
    QTest::newRow("auto-send file: end code longer than what is read")
        << page << autoSendWith("EndCode", QByteArray(80, '#'))
        << QStringList{QStringLiteral("the stored end code is longer than the 79 bytes")};
    QTest::newRow("auto-send file: NUL in the end code")
        << page << autoSendWith("EndCode", "#" + nul + "#")
        << QStringList{QStringLiteral("the stored end code holds a NUL byte")};
    QTest::newRow("missing auto-send file")
        << QStringList{QStringLiteral("none.cla")} << QByteArray()
        << QStringList{QStringLiteral("none.cla: no such file")};
    // Symbols count toward the modem's command line as digits do.
    const QString longLine =
        QStringLiteral("more than the %1 a modem takes").arg(MostCommandLineBytes);
    QTest::newRow("a code of 2,000 #")
        << QStringList{QStringLiteral("--book"),  QStringLiteral("@bad"),
                       QStringLiteral("--entry"), QStringLiteral("1"),
                       QStringLiteral("--code"),  QString(2000, u'#')}
        << QByteArray() << QStringList{longLine};
    QTest::newRow("auto-send file: a code of 5,000 #")
        << page << autoSendWith("Message", QByteArray(5000, '#')) << QStringList{longLine};
}

// Refused with status 3, said on standard error, and nothing reaches the modem
// or the log.
void SendCommandTest::badInputWritesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, page);
    QFETCH(QStringList, said);
    ProgramRun run;
    prepare(run);
    QDir().mkpath(run.path(QStringLiteral("state")));
    arguments.replaceInStrings(QStringLiteral("@bad"),
                               run.write(QStringLiteral("bad.clk"), badBook()));
    arguments.replaceInStrings(QStringLiteral("@page"),
                               run.write(QStringLiteral("page.cla"), page));
    FakeModem modem;

    QCOMPARE(run.send(arguments + QStringList{QStringLiteral("--device"), modem.devicePath()}), 3);

    const QString errors = QString::fromUtf8(run.errors());
    for (const QString &text : said)
        QVERIFY2(errors.contains(text), qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("no destination named")), qPrintable(errors));
    QCoreApplication::processEvents();
    QVERIFY(modem.transcript().isEmpty());
    QVERIFY(!QFileInfo::exists(run.sendLogPath()));
}

void SendCommandTest::codeFromInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("push"); // the push string, when sent

    QTest::newRow("a line") << QByteArray("1122\n") << 0 << Push;
    QTest::newRow("CR LF") << QByteArray("1122\r\n") << 0 << Push;
    QTest::newRow("no line end") << QByteArray("1122") << 0 << Push;
    QTest::newRow("the first line only") << QByteArray("1122\n9999\n") << 0 << Push;
    QTest::newRow("NUL byte") << QByteArray("11\0"
                                            "22\n",
                                            6)
                              << 3 << QByteArray();
    QTest::newRow("modem command") << QByteArray("11;ATZ\n") << 3 << QByteArray();
    QTest::newRow("longer than a stored code") << QByteArray(40000, '*') << 3 << QByteArray();
}

// "--code -" reads the code from standard input.
void SendCommandTest::codeFromInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, push);
    ProgramRun run;
    prepare(run);
    run.setInput(input);
    FakeModem modem;

    QCOMPARE(run.send({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                       QStringLiteral("山田"), QStringLiteral("--code"), QStringLiteral("-"),
                       QStringLiteral("--device"), modem.devicePath()}),
             status);

    if (push.isEmpty()) {
        QCoreApplication::processEvents();
        QVERIFY(modem.transcript().isEmpty());
    } else {
        QTRY_COMPARE(modem.transcript(), Init + Dial + push + HangUp + Init);
    }
}

void SendCommandTest::textFromInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error, when refused

    QTest::newRow("a line") << QByteArray("あい\n") << 0 << QString();
    QTest::newRow("CR LF") << QByteArray("あい\r\n") << 0 << QString();
    QTest::newRow("no line end") << QByteArray("あい") << 0 << QString();
    QTest::newRow("two lines") << QByteArray("あい\nうえ\n") << 3
                               << QStringLiteral("more than one line");
    QTest::newRow("nothing") << QByteArray() << 3 << QStringLiteral("the text is empty");
    QTest::newRow("an empty line") << QByteArray("\n") << 3 << QStringLiteral("the text is empty");
    QTest::newRow("NUL byte") << QByteArray("あ\0い\n", 8) << 3 << QStringLiteral("NUL byte");
    QTest::newRow("longer than the cap")
        << QByteArray(40000, 'a') << 3 << QStringLiteral("more than 200 pager characters");
}

// "--text -" reads the page's text from standard input; the log records what
// the pager shows beside the code.
void SendCommandTest::textFromInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, said);
    ProgramRun run;
    prepare(run);
    run.write(
        QStringLiteral("book.clk"),
        fileBytes(QString(Book).replace(QStringLiteral("PBType=0"), QStringLiteral("PBType=2"))));
    run.setInput(input);
    FakeModem modem;

    QCOMPARE(run.send({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                       QStringLiteral("山田"), QStringLiteral("--text"), QStringLiteral("-"),
                       QStringLiteral("--device"), modem.devicePath()}),
             status);

    if (status != 0) {
        QVERIFY2(QString::fromUtf8(run.errors()).contains(said), run.errors().constData());
        QCoreApplication::processEvents();
        QVERIFY(modem.transcript().isEmpty());
        return;
    }
    QTRY_COMPARE(modem.transcript(), Init + Dial + "ATDT*2*21112##;\r" + HangUp + Init);
    const QStringList lines = logLines(run.sendLogPath());
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch match = LogLine.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(3), QStringLiteral("*2*21112##"));
    QCOMPARE(match.captured(4), QStringLiteral("あい"));
}

void SendCommandTest::quietSaysOnlyErrors_data()
{
    QTest::addColumn<QList<QByteArray>>("dials");
    QTest::addColumn<int>("status");
    QTest::newRow("sent") << QList<QByteArray>() << 0;
    QTest::newRow("busy") << QList<QByteArray>{"\r\nBUSY\r\n"} << 5;
}

void SendCommandTest::quietSaysOnlyErrors()
{
    QFETCH(QList<QByteArray>, dials);
    QFETCH(int, status);
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    modem.setResponder(dialReplies(dials));

    QCOMPARE(run.send(toYamada(modem, {QStringLiteral("--quiet")})), status);

    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(!errors.contains(QStringLiteral("モデムを初期化しています。")), qPrintable(errors));
    if (status == 0)
        QCOMPARE(errors, QString());
    else
        QVERIFY2(errors.contains(QStringLiteral("BUSY")), qPrintable(errors));
}

// Each hold lasts its total + 1 seconds, as the window's countdowns, never less:
// start and end times of 1 s hold 2 s each.
void SendCommandTest::waitsLastTheirTotalPlusOne()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    QElapsedTimer clock;
    clock.start();

    QCOMPARE(run.send(toYamada(modem)), 0);

    QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));
}

// A monitoring hook's text on a kana pager: the destination's own wording of a
// user-message slot by its number, the space as a symbol, the rest spelled.
void SendCommandTest::textSendsTheEncodedCode()
{
    ProgramRun run;
    prepare(run);
    run.write(
        QStringLiteral("book.clk"),
        fileBytes(QString(Book).replace(QStringLiteral("PBType=0"), QStringLiteral("PBType=2")) +
                  QStringLiteral("[UserMessage1]\nMessage1=サーバ停止\n")));
    FakeModem modem;

    QCOMPARE(run.send({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                       QStringLiteral("山田"), QStringLiteral("--text"),
                       QStringLiteral("サーバ停止 DB1"), QStringLiteral("--device"),
                       modem.devicePath()}),
             0);
    QTRY_COMPARE(modem.transcript(), Init + Dial + "ATDT*6*681*8*2*2191776##;\r" + HangUp + Init);

    // What the pager cannot show, and a code too long, are named; nothing is sent.
    const auto refused = [&run](const QString &text) {
        FakeModem untouched;
        const int status =
            run.send({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                      QStringLiteral("山田"), QStringLiteral("--text"), text,
                      QStringLiteral("--device"), untouched.devicePath()});
        QCoreApplication::processEvents();
        return untouched.transcript().isEmpty() ? status : -1;
    };
    QCOMPARE(refused(QStringLiteral("11停止")), 3);
    QVERIFY2(run.errors().contains(
                 QStringLiteral("cannot show \"停\" (character 3), \"止\" (character 4)").toUtf8()),
             run.errors().constData());
    QCOMPARE(refused(QStringLiteral("あいうえおかきくけこさしす")), 3);
    QVERIFY2(run.errors().contains(
                 QStringLiteral("the text needs at least 28 digits, more than \"山田\" takes (24)")
                     .toUtf8()),
             run.errors().constData());
}

void SendCommandTest::concurrentSendersLogWholeLines()
{
    ProgramRun run;
    prepare(run);
    sendTwoAtOnce(run);
    if (QTest::currentTestFailed())
        return;

    QStringList codes;
    for (const QString &line : logLines(run.sendLogPath())) {
        const QRegularExpressionMatch match = LogLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(1), QStringLiteral("山田"));
        QCOMPARE(match.captured(2), QStringLiteral("0312345678"));
        QCOMPARE(match.captured(5), QStringLiteral("sent"));
        codes << match.captured(3);
    }
    codes.sort();
    QCOMPARE(codes, (QStringList{QStringLiteral("*2*2##"), QStringLiteral("1122##")}));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(run.sendLogPath()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    QCOMPARE(run.send({QStringLiteral("--log")}), 0);
    QCOMPARE(run.output(), run.read(run.sendLogPath()));
}

// The log comes out byte for byte, however many pieces it takes.
void SendCommandTest::logIsCopiedWhole()
{
    ProgramRun run;
    QByteArray log;
    for (int n = 0; log.size() < 300000; ++n)
        log += "2026-01-01 08:00:00\t山田\t0312345678\t" + QByteArray::number(n) + "##\tsent\n";
    QDir().mkpath(run.path(QStringLiteral("state/calllink")));
    run.write(run.sendLogPath(), log);

    QCOMPARE(run.send({QStringLiteral("--log")}), 0);

    QCOMPARE(run.output(), log);
}

void SendCommandTest::logRotatesBySize_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("oldFiles");
    QTest::addColumn<bool>("rotated");
    QTest::newRow("small log, none old") << qsizetype(4000) << 0 << false;
    QTest::newRow("small log, all old kept") << qsizetype(4000) << SendLogKept << false;
    QTest::newRow("at its limit, none old") << qsizetype(SendLogLimit) << 0 << true;
    QTest::newRow("one byte short, two old") << qsizetype(SendLogLimit - 1) << 2 << true;
    QTest::newRow("at its limit, all old kept") << qsizetype(SendLogLimit) << SendLogKept << true;
}

// A line that would take the log past its limit goes to a new send.log; the
// old files shift by one, the oldest beyond those kept is dropped, and --log
// still prints every kept line, oldest first.
void SendCommandTest::logRotatesBySize()
{
    QFETCH(qsizetype, size);
    QFETCH(int, oldFiles);
    QFETCH(bool, rotated);
    ProgramRun run;
    prepare(run);
    QDir().mkpath(run.path(QStringLiteral("state/calllink")));
    const QString log = run.sendLogPath();
    QByteArrayList before; // oldest first, the current log last
    for (int number = oldFiles; number >= 1; --number) {
        before << filler(300, "old" + QByteArray::number(number));
        run.write(log + u'.' + QString::number(number), before.last());
    }
    before << filler(size, "current");
    run.write(log, before.last());
    FakeModem modem;

    QCOMPARE(run.send(toYamada(modem)), 0);

    const QStringList written = logLines(log);
    QVERIFY(!written.isEmpty());
    QVERIFY2(LogLine.match(written.last()).hasMatch(), qPrintable(written.last()));
    QVERIFY(written.last().endsWith(QStringLiteral("\tsent")));
    const QByteArray newLine = run.read(log).right(written.last().toUtf8().size() + 1);
    QByteArrayList after = before;
    if (rotated) {
        QCOMPARE(run.read(log), newLine);
        after << newLine;
        while (after.size() > SendLogKept + 1)
            after.removeFirst();
    } else {
        after.last() += newLine;
    }
    QCOMPARE(run.read(log), after.last());
    for (int number = 1; number <= SendLogKept + 1; ++number) {
        const QString old = log + u'.' + QString::number(number);
        const qsizetype at = after.size() - 1 - number;
        QCOMPARE(QFileInfo::exists(old), at >= 0);
        if (at >= 0)
            QCOMPARE(run.read(old), after.at(at));
    }
    if (rotated) {
        // The new log is the sender's own, as private as the first one.
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    QCOMPARE(run.send({QStringLiteral("--log")}), 0);
    QCOMPARE(run.output(), after.join());
}

// Two senders at once on a log at its limit: one rotates it, and neither line
// nor any earlier one is lost or written twice.
void SendCommandTest::concurrentSendersAcrossARotation()
{
    ProgramRun run;
    prepare(run);
    QDir().mkpath(run.path(QStringLiteral("state/calllink")));
    const QByteArray full = filler(SendLogLimit, "before");
    run.write(run.sendLogPath(), full);
    sendTwoAtOnce(run);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(run.read(run.sendLogPath() + QStringLiteral(".1")), full);
    QStringList codes;
    for (const QString &line : logLines(run.sendLogPath())) {
        const QRegularExpressionMatch match = LogLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        codes << match.captured(3);
    }
    codes.sort();
    QCOMPARE(codes, (QStringList{QStringLiteral("*2*2##"), QStringLiteral("1122##")}));
    QVERIFY(!QFileInfo::exists(run.sendLogPath() + QStringLiteral(".2")));

    QCOMPARE(run.send({QStringLiteral("--log")}), 0);
    QCOMPARE(run.output(), full + run.read(run.sendLogPath()));
}

void SendCommandTest::unwritableOutputFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--log") << QStringList{QStringLiteral("--log")};
    QTest::newRow("--dry-run") << QStringList{
        QStringLiteral("--book"),   QStringLiteral("book.clk"), QStringLiteral("--to"),
        QStringLiteral("山田"),     QStringLiteral("--code"),   QStringLiteral("1"),
        QStringLiteral("--dry-run")};
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")};
}

// Output that cannot be written is a failure, not a success.
void SendCommandTest::unwritableOutputFails()
{
    QFETCH(QStringList, arguments);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    ProgramRun run;
    prepare(run);
    QDir().mkpath(run.path(QStringLiteral("state/calllink")));
    run.write(run.sendLogPath(), "2026-01-01 08:00:00\tx\t03\t1##\tsent\n");
    run.setOutputFile(QStringLiteral("/dev/full"));

    QCOMPARE(run.send(arguments), 1);

    QVERIFY2(run.errors().contains("cannot write to standard output"), run.errors().constData());
}

void SendCommandTest::helpListsTheExitStatuses()
{
    ProgramRun run;
    QCOMPARE(run.send({QStringLiteral("--help")}), 0);
    const QString help = QString::fromUtf8(run.output());
    for (const char *text : {"--entry <N>", "--quiet", "Exit status:", "  3  bad input",
                             "  8  ended by a signal after the modem acknowledged the code",
                             "  10 --via: the gateway refused the token"})
        QVERIFY2(help.contains(QLatin1String(text)), qPrintable(help));
}

void SendCommandTest::conflictsAreNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("sentence");
    const QString to = QStringLiteral("--to");
    const QString yamada = QStringLiteral("山田");
    const QString code = QStringLiteral("--code");
    QTest::newRow("code and title") << QStringList{to, yamada, code, "1", "--message", "至急"}
                                    << "--message and --code exclude each other";
    QTest::newRow("text and code") << QStringList{to, yamada, "--text", "1", code, "1"}
                                   << "--code and --text exclude each other";
    QTest::newRow("name and position") << QStringList{to, yamada, "--entry", "1", code, "1"}
                                       << "--to and --entry exclude each other";
    QTest::newRow("text with an auto-send file")
        << QStringList{"--text", "1", "page.cla"} << "--text needs --to or --entry";
    QTest::newRow("destination with an auto-send file")
        << QStringList{to, yamada, code, "1", "page.cla"}
        << "an auto-send file (page.cla) and --to exclude each other";
    QTest::newRow("destination without a message")
        << QStringList{"--entry", "1"} << "--entry needs --message, --code or --text";
    QTest::newRow("book without a destination")
        << QStringList{"--book", "b.clk", "page.cla"} << "--book needs --to or --entry";
    QTest::newRow("two auto-send files")
        << QStringList{"a.cla", "b.cla"} << "only one auto-send file may be given";
    QTest::newRow("nothing to send")
        << QStringList()
        << "neither an auto-send file nor a destination (--to or --entry) is given";
    // A repeated option would silently take its last value.
    QTest::newRow("--text twice") << QStringList{to, yamada, "--text", "1", "--text", "2"}
                                  << "--text may be given only once";
    QTest::newRow("--code twice") << QStringList{to, yamada, code, "1", code, "2"}
                                  << "--code may be given only once";
    QTest::newRow("--to twice") << QStringList{to, yamada, to, "鈴木", code, "1"}
                                << "--to may be given only once";
}

// Options that do not fit together are refused with a sentence that names
// them, then the synopsis; nothing is sent.
void SendCommandTest::conflictsAreNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, sentence);
    ProgramRun run;
    prepare(run);
    QCOMPARE(run.send(arguments), 2);
    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(errors.startsWith(QStringLiteral("calllink-send: ") + sentence + u'\n'),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("Usage: calllink-send")), qPrintable(errors));
    QVERIFY(!QFileInfo::exists(run.sendLogPath()));
}

void SendCommandTest::unwritableLogStillSends()
{
    ProgramRun run;
    prepare(run);
    // The state directory is a file: no log can be made under it.
    run.setEnvironment(QStringLiteral("XDG_STATE_HOME"), run.write(QStringLiteral("state"), "x"));
    FakeModem modem;
    modem.setResponder(dialReplies({"\r\nBUSY\r\n"}));

    QCOMPARE(run.send(toYamada(modem, {QStringLiteral("--retries"), QStringLiteral("1"),
                                       QStringLiteral("--retry-wait"), QStringLiteral("0")})),
             0);

    QTRY_COMPARE(modem.transcript(), Init + Dial + HangUp + Init + Sent);
    // Said once, though both attempts failed to log.
    QCOMPARE(run.errors().count("send log"), qsizetype(1));
}

void SendCommandTest::pushIsNeverRepeated_data()
{
    QTest::addColumn<QByteArray>("pushReply"); // the modem's reply to the push line
    QTest::addColumn<QString>("logged");
    QTest::newRow("silent after the push")
        << QByteArray() << QStringLiteral("no answer, the code may have gone out");
    QTest::newRow("NO CARRIER to the push")
        << QByteArray("\r\nNO CARRIER\r\n")
        << QStringLiteral("refused NO CARRIER, the code may have gone out");
}

// Once the code was written and not acknowledged, the centre may have taken
// it: --retries never pushes it again, and the log and status say so.
void SendCommandTest::pushIsNeverRepeated()
{
    QFETCH(QByteArray, pushReply);
    QFETCH(QString, logged);
    ProgramRun run;
    prepare(run);
    run.setEnvironment(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("1000"));
    FakeModem modem;
    modem.setResponder([pushReply](const QByteArray &line) -> FakeModem::Reply {
        if (line + '\r' != Push)
            return {Ok};
        return pushReply.isEmpty() ? FakeModem::Reply{} : FakeModem::Reply{pushReply};
    });

    QCOMPARE(run.send(toYamada(modem, {QStringLiteral("--retries"), QStringLiteral("2"),
                                       QStringLiteral("--retry-wait"), QStringLiteral("0")})),
             9);

    QTRY_COMPARE(modem.transcript(), Init + Dial + Push + HangUp + Init);
    const QStringList lines = logLines(run.sendLogPath());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().split(u'\t').last(), logged);
    QVERIFY2(run.errors().contains("may have gone out"), run.errors().constData());
}

void SendCommandTest::unansweredGatewayIsNamed_data()
{
    QTest::addColumn<bool>("listening"); // a peer takes the connection and stays silent
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("nobody listens") << false << QByteArray("Connection refused");
    QTest::newRow("silent peer") << true << QByteArray("timed out after 2 s");
}

// A gateway that cannot be reached or never answers is said in a line of the
// program's own: no Qt warning, no "Operation canceled" for a time-out.
void SendCommandTest::unansweredGatewayIsNamed()
{
    QFETCH(bool, listening);
    QFETCH(QByteArray, said);
    QProcess peer;
    QString port;
    if (listening) {
        peer.start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QStringLiteral("import socket, time\n"
                                                         "s = socket.socket()\n"
                                                         "s.bind(('127.0.0.1', 0))\n"
                                                         "s.listen()\n"
                                                         "print(s.getsockname()[1], flush=True)\n"
                                                         "c, _ = s.accept()\n"
                                                         "time.sleep(60)\n")});
        QVERIFY(peer.waitForStarted() && peer.waitForReadyRead(10000));
        port = QString::fromLatin1(peer.readAllStandardOutput().trimmed());
    } else {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = QString::number(probe.serverPort());
    }
    const auto stop = qScopeGuard([&peer] {
        peer.kill();
        peer.waitForFinished();
    });
    ProgramRun run;
    run.setEnvironment(QStringLiteral("CALLLINK_TEST_TRANSFER_LIMIT_MS"), QStringLiteral("2000"));

    QCOMPARE(run.send({QStringLiteral("--via"), QStringLiteral("http://127.0.0.1:") + port,
                       QStringLiteral("--to"), QStringLiteral("山田"), QStringLiteral("--code"),
                       QStringLiteral("1")}),
             4);
    QVERIFY2(run.errors().contains(said), run.errors().constData());
    QVERIFY2(!run.errors().contains("QIODevice"), run.errors().constData());
    QVERIFY2(!run.errors().contains("canceled"), run.errors().constData());
    QCOMPARE(run.errors().count('\n'), qsizetype(1));
}

enum class LogPlant { LinkedLog, LinkedFolder, Fifo, OtherUsersLog };

void SendCommandTest::logTakesOnlyItsOwnFile_data()
{
    QTest::addColumn<LogPlant>("plant");
    QTest::addColumn<QString>("said");
    QTest::newRow("send.log a link") << LogPlant::LinkedLog << QStringLiteral("link");
    QTest::newRow("calllink/ a link") << LogPlant::LinkedFolder << QStringLiteral("link");
    QTest::newRow("send.log a FIFO") << LogPlant::Fifo << QStringLiteral("not a regular file");
    QTest::newRow("send.log another user's")
        << LogPlant::OtherUsersLog << QStringLiteral("not the user's own file");
}

// The send log is written and read only as a regular file of the user's in
// a folder of the user's: a link (to the log or its folder) is not followed,
// a FIFO blocks nothing, another user's file is left alone. The page is sent
// all the same, and the log's refusal is said.
void SendCommandTest::logTakesOnlyItsOwnFile()
{
    QFETCH(LogPlant, plant);
    QFETCH(QString, said);
    if (plant == LogPlant::OtherUsersLog && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    ProgramRun run;
    prepare(run);
    const QString folder = run.path(QStringLiteral("state/calllink"));
    const QString elsewhere = run.path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString target = run.write(QStringLiteral("elsewhere/send.log"), "kept\n");
    const QByteArray log = QFile::encodeName(run.sendLogPath());
    switch (plant) {
    case LogPlant::LinkedLog:
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(target, run.sendLogPath()));
        break;
    case LogPlant::LinkedFolder:
        QVERIFY(QDir().mkpath(run.path(QStringLiteral("state"))));
        QVERIFY(QFile::link(elsewhere, folder));
        break;
    case LogPlant::Fifo:
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::mkfifo(log.constData(), 0600), 0);
        break;
    case LogPlant::OtherUsersLog:
        QVERIFY(QDir().mkpath(folder));
        run.write(QStringLiteral("state/calllink/send.log"), "nobody's\n");
        QCOMPARE(::chown(log.constData(), 65534, 65534), 0);
        break;
    }
    FakeModem modem;

    QCOMPARE(run.send(toYamada(modem)), 0);
    QTRY_COMPARE(modem.transcript(), Sent);
    QVERIFY2(run.errors().contains("cannot write the send log") &&
                 run.errors().contains(said.toUtf8()),
             run.errors().constData());
    QCOMPARE(run.read(target), QByteArray("kept\n"));
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("send.log")});

    // --log reads it no more than it writes it.
    QCOMPARE(run.send({QStringLiteral("--log")}), 1);
    QVERIFY2(run.errors().contains(said.toUtf8()), run.errors().constData());
    QVERIFY(!run.output().contains("kept"));
}

// The folders made for the log are the user's alone.
void SendCommandTest::logFoldersAreTheUsers()
{
    ProgramRun run;
    prepare(run);
    run.setEnvironment(QStringLiteral("XDG_STATE_HOME"), run.path(QStringLiteral("new/state")));
    FakeModem modem;

    QCOMPARE(run.send(toYamada(modem)), 0);

    for (const QString &folder : {QStringLiteral("new"), QStringLiteral("new/state"),
                                  QStringLiteral("new/state/calllink")}) {
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(run.path(folder)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
    QVERIFY(QFile::exists(run.path(QStringLiteral("new/state/calllink/send.log"))));
}

QTEST_MAIN(SendCommandTest)
#include "tst_sendcommand.moc"
