// Measures the profile store on a large address book: the floor of one parse plus
// one atomic rewrite, a single key read, the renumbering that deleting destination
// 1 causes as one transaction, and the same renumbering key by key. Then the
// address book's own operations, each beside the floor of the file it produces.
#include "core/addressbook/DestinationOperations.h"
#include "core/addressbook/DocumentCopy.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/ProfileDocument.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/ShiftJis.h"
#include "core/shell/ProfileKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace calllink;
namespace d = keys::document;

namespace {

constexpr int MessagesPerDestination = 20;

QByteArray makeBook(int destinations)
{
    QString text = QStringLiteral("[Member]\r\nCount=%1\r\n").arg(destinations);
    for (int n = 1; n <= destinations; ++n)
        text += QStringLiteral("Member%1=山田 太郎 %1\r\n").arg(n);
    for (int n = 1; n <= destinations; ++n) {
        text += QStringLiteral("[Member%1]\r\nDial=03-1234-%2\r\nDefoultTimer=1\r\n"
                               "UserStartTimer=18\r\nUserEndTimer=10\r\nPBType=2\r\n"
                               "MesLength=24\r\nNTTCharMail=0\r\nNTTAccNo=\r\nMessageCount=%3\r\n")
                    .arg(n)
                    .arg(n % 10000, 4, 10, QLatin1Char('0'))
                    .arg(MessagesPerDestination);
        for (int m = 1; m <= MessagesPerDestination; ++m)
            text +=
                QStringLiteral("Message%1=至急連絡下さい %1\r\nMessageCode%1=*2*2%1##\r\n").arg(m);
    }
    return sjis::fromUnicode(text);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

double medianMs(int runs, const std::function<void()> &setup, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        setup();
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Deleting destination 1 as the delete command does it: every later destination
// moves down one number, key by key.
void renumberDown(ProfileStore &store, const QString &file, int count)
{
    const QStringList keysOfRecord = {d::Dial,         d::DefoultTimer, d::UserStartTimer,
                                      d::UserEndTimer, d::PBType,       d::MesLength,
                                      d::NTTCharMail,  d::NTTAccNo,     d::MessageCount};
    store.WriteProfileValue(file, d::Directory, d::Count, count - 1);
    for (int i = 2; i <= count; ++i) {
        const QString from = d::member(i);
        const QString to = d::member(i - 1);
        store.RenameProfileKey(d::Directory, from, to, file);
        for (const QString &key : keysOfRecord)
            store.MoveProfileKey(from, to, key, file);
        const int messages =
            store.ReadProfileNumber(file, to, d::MessageCount, QStringLiteral("????"), NumberLimit);
        for (int m = 1; m <= messages; ++m) {
            store.MoveProfileKey(from, to, d::message(m), file);
            store.MoveProfileKey(from, to, d::messageCode(m), file);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The shipped catalogue: up to 10 user-message texts travel with each destination.
    ProfileStore store(dir.path(), QStringLiteral(CALLLINK_SOURCE_DATA "/LinkCons.DAT"));
    const QString big = dir.path() + QStringLiteral("/big.clk");
    const QString small = dir.path() + QStringLiteral("/small.clk");
    const QByteArray bookBig = makeBook(2000);
    const QByteArray bookSmall = makeBook(200);
    std::printf("address book: 2000 destinations x %d messages, %.1f MB Shift-JIS\n",
                MessagesPerDestination, bookBig.size() / 1e6);

    // One parse plus one atomic rewrite of a file holding `bytes`.
    const auto floorOf = [&](const QByteArray &bytes) {
        const std::string path = QFile::encodeName(big).toStdString();
        return medianMs(
            7, [&] { writeFile(big, bytes); },
            [&] {
                QFile f(big);
                f.open(QIODevice::ReadOnly);
                const QByteArray read = f.readAll();
                const ProfileDocument doc(std::string(read.constData(), read.size()));
                std::string error;
                WriteFileAtomically(path, doc.serialize(), error);
            });
    };
    const double floorMs = floorOf(bookBig);

    writeFile(big, bookBig);
    store.ReadProfileText(big, "Member1000", "Dial", "", TextLimit); // warm the parse
    constexpr int reads = 20000;
    const double readMs =
        medianMs(
            5, [] {},
            [&] {
                for (int i = 0; i < reads; ++i)
                    store.ReadProfileText(big, "Member1000", "Message7", "", TextLimit);
            }) /
        reads;

    const double transactionMs = medianMs(
        5, [&] { writeFile(big, bookBig); },
        [&] {
            ProfileTransaction t(store, big);
            renumberDown(store, big, 2000);
            t.commit();
        });

    // The naive way takes minutes (one synced rewrite per key); --quick skips it.
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const double keyByKeyMs = quick ? 0
                                    : medianMs(
                                          1, [&] { writeFile(small, bookSmall); },
                                          [&] { renumberDown(store, small, 200); });

    std::printf("(a) parse + atomic rewrite (floor):        %10.3f ms\n", floorMs);
    std::printf(
        "(b) one key read, unchanged file:          %10.4f ms   = %.5f x (a)  target <= 0.01\n",
        readMs, readMs / floorMs);
    std::printf(
        "(c) renumber 2000 destinations, 1 write:   %10.3f ms   = %.2f x (a)  target <= 3\n",
        transactionMs, transactionMs / floorMs);
    std::printf("(d) renumber 200 destinations key by key:  %10.3f ms   = %.1f x (a), %.0f x (c)\n",
                keyByKeyMs, keyByKeyMs / floorMs, keyByKeyMs / transactionMs);
    bool met = readMs <= floorMs / 100 && transactionMs <= 3 * floorMs;

    // The operations, each on a fresh copy of the book; the floor is that of the
    // file the operation leaves.
    const QString copy = dir.path() + QStringLiteral("/copy.clk");
    struct Operation
    {
        const char *name;
        std::function<void()> run;
        QString produces;
    };
    int number = 0;
    QString name;
    const Operation operations[] = {
        {"delete destination 1", [&] { DeleteDestination(store, big, 1); }, big},
        {"copy destination 1", [&] { CopyDestination(store, big, 1, number, name); }, big},
        {"save as", [&] { CopyDocument(store, big, copy); }, copy},
        {"add the book to itself", [&] { AddFromFile(store, big, big, number); }, big},
    };
    std::printf("operation on the book               result ms   floor ms   ratio  target <= 3\n");
    for (const Operation &op : operations) {
        const auto setup = [&] {
            writeFile(big, bookBig);
            QFile::remove(copy);
        };
        setup();
        op.run();
        QFile produced(op.produces);
        produced.open(QIODevice::ReadOnly);
        const QByteArray result = produced.readAll();
        produced.close();
        const double resultFloorMs = floorOf(result);
        const double ms = medianMs(5, setup, op.run);
        const double ratio = ms / resultFloorMs;
        met = met && ratio <= 3;
        std::printf("%-32s %12.3f %10.3f %7.2f\n", op.name, ms, resultFloorMs, ratio);
    }
    std::printf("targets %s\n", met ? "met" : "NOT met");
    return 0;
}
