#include "core/platform/FileAssociations.h"
#include "core/platform/Paths.h"
#include "fixtures/TestContext.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace calllink;
using namespace calllink::test;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString entryValue(const QByteArray &entry, const QString &key)
{
    for (const QString &line : QString::fromUtf8(entry).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return QString();
}

} // namespace

class TestFileAssociations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registrationTable();
    void programCommand_data();
    void programCommand();
    void filesUnderDataHome();
    void rewrittenWhenItChanged();
    void unwritableDataHomeIsIgnored();
};

void TestFileAssociations::registrationTable()
{
    const QString command = QStringLiteral("\"/opt/call link/bin/calllink\" %f");
    const QList<RegistrationEntry> expected = {
        {".clk", "CallLinkDocument"},
        {"CallLinkDocument", "ｺｰﾙﾘﾝｸの宛先ﾌｧｲﾙ"},
        {"CallLinkDocument\\shell", ""},
        {"CallLinkDocument\\shell\\open", ""},
        {"CallLinkDocument\\shell\\open\\command", command},
        {".cla", "CallLinkAutoDocument"},
        {"CallLinkAutoDocument", "ｺｰﾙﾘﾝｸの自動送信ﾌｧｲﾙ"},
        {"CallLinkAutoDocument\\shell", ""},
        {"CallLinkAutoDocument\\shell\\open", ""},
        {"CallLinkAutoDocument\\shell\\open\\command", command},
    };
    const QList<RegistrationEntry> table =
        RegistrationTable(QStringLiteral("/opt/call link/bin/calllink"));
    QCOMPARE(table.size(), expected.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        QCOMPARE(table.at(i).key, expected.at(i).key);
        QCOMPARE(table.at(i).value, expected.at(i).value);
    }
}

void TestFileAssociations::programCommand_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("command");   // as the program means it
    QTest::addColumn<QString>("execValue"); // as written in the desktop entry

    QTest::newRow("plain") << "/usr/bin/calllink"
                           << "\"/usr/bin/calllink\" %f"
                           << "\"/usr/bin/calllink\" %f";
    QTest::newRow("blank") << "/opt/a b/calllink"
                           << "\"/opt/a b/calllink\" %f"
                           << "\"/opt/a b/calllink\" %f";
    QTest::newRow("dollar and quote") << "/opt/$x\"y/calllink"
                                      << "\"/opt/\\$x\\\"y/calllink\" %f"
                                      << "\"/opt/\\\\$x\\\\\"y/calllink\" %f";
    QTest::newRow("backslash") << "/opt/a\\b/calllink"
                               << "\"/opt/a\\\\b/calllink\" %f"
                               << "\"/opt/a\\\\\\\\b/calllink\" %f";
    QTest::newRow("percent") << "/opt/100%/calllink"
                             << "\"/opt/100%%/calllink\" %f"
                             << "\"/opt/100%%/calllink\" %f";
    QTest::newRow("Japanese") << "/home/山田/calllink"
                              << "\"/home/山田/calllink\" %f"
                              << "\"/home/山田/calllink\" %f";
}

void TestFileAssociations::programCommand()
{
    QFETCH(QString, program);
    QFETCH(QString, command);
    QFETCH(QString, execValue);
    QCOMPARE(ProgramCommand(program), command);
    QCOMPARE(entryValue(DesktopEntry(program, QStringLiteral("/i.svg")), QStringLiteral("Exec")),
             execValue);
}

void TestFileAssociations::filesUnderDataHome()
{
    TestContext tc;
    RegisterFileTypes(QStringLiteral("/opt/calllink/bin/calllink"),
                      QStringLiteral("/opt/calllink/share/calllink/icons/calllink.svg"),
                      DataHome());

    const QByteArray mime = readAll(tc.path(QStringLiteral("data/mime/packages/calllink.xml")));
    QVERIFY(mime.contains(
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"));
    QVERIFY(mime.contains(QStringLiteral("  <mime-type type=\"application/x-calllink-document\">\n"
                                         "    <comment>ｺｰﾙﾘﾝｸの宛先ﾌｧｲﾙ</comment>\n"
                                         "    <glob pattern=\"*.clk\"/>\n"
                                         "  </mime-type>\n")
                              .toUtf8()));
    QVERIFY(mime.contains(QStringLiteral("  <mime-type type=\"application/x-calllink-autosend\">\n"
                                         "    <comment>ｺｰﾙﾘﾝｸの自動送信ﾌｧｲﾙ</comment>\n"
                                         "    <glob pattern=\"*.cla\"/>\n"
                                         "  </mime-type>\n")
                              .toUtf8()));

    const QByteArray entry = readAll(tc.path(QStringLiteral("data/applications/calllink.desktop")));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QCOMPARE(entryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entryValue(entry, QStringLiteral("Exec")),
             QStringLiteral("\"/opt/calllink/bin/calllink\" %f"));
    QCOMPARE(entryValue(entry, QStringLiteral("MimeType")),
             QStringLiteral("application/x-calllink-document;application/x-calllink-autosend;"));
    QCOMPARE(entryValue(entry, QStringLiteral("Icon")),
             QStringLiteral("/opt/calllink/share/calllink/icons/calllink.svg"));
}

void TestFileAssociations::rewrittenWhenItChanged()
{
    TestContext tc;
    const QString entryPath = tc.path(QStringLiteral("data/applications/calllink.desktop"));
    tc.writeFile(entryPath, "[Desktop Entry]\nExec=/old/place/calllink %f\n");
    QVERIFY(RegisterFileTypes(QStringLiteral("/new/place/calllink"), QStringLiteral("/i.svg"),
                              DataHome()));
    QCOMPARE(entryValue(readAll(entryPath), QStringLiteral("Exec")),
             QStringLiteral("\"/new/place/calllink\" %f"));

    // The same program again: both files already say so and are not touched.
    const QDateTime earlier = QFileInfo(entryPath).lastModified().addSecs(-60);
    {
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    QVERIFY(!RegisterFileTypes(QStringLiteral("/new/place/calllink"), QStringLiteral("/i.svg"),
                               DataHome()));
    QCOMPARE(QFileInfo(entryPath).lastModified(), earlier);
}

void TestFileAssociations::unwritableDataHomeIsIgnored()
{
    TestContext tc;
    // A file where the directory should be: nothing can be written, nothing is reported.
    const QString blocked = tc.writeFile(tc.path(QStringLiteral("blocked")), "x");
    RegisterFileTypes(QStringLiteral("/usr/bin/calllink"), QStringLiteral("/i.svg"), blocked);
    QCOMPARE(readAll(blocked), QByteArray("x"));
    QVERIFY(tc.boxes.shown.isEmpty());
}

QTEST_MAIN(TestFileAssociations)
#include "tst_fileassociations.moc"
