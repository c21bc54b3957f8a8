#include "core/platform/FileAssociations.h"
#include "core/platform/Paths.h"
#include "fixtures/TestContext.h"

#include <QDateTime>
#include <QDir>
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

const QString Icon = QStringLiteral("/i.svg");

// A system's desktop entry as a package installs it, starting `exec`; "/@" in
// the rows stands for the test's own directory.
QByteArray systemEntry(const QByteArray &exec, bool withFileTypes = true)
{
    QByteArray entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n"
                       "Name=calllink\n"
                       "Exec=" +
                       exec + "\nIcon=calllink\nTerminal=false\nCategories=Utility;\n";
    if (withFileTypes)
        entry += "MimeType=application/x-calllink-document;application/x-calllink-autosend;\n";
    return entry;
}

QByteArray editedPackage()
{
    return MimePackage().replace("<comment>", "<comment>my ");
}

// Sets an environment variable for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_old(qgetenv(name)), m_was(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_was)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_was;
};

void writeExecutable(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner));
}

} // namespace

class TestFileAssociations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registrationTable();
    void programCommand_data();
    void programCommand();
    void systemRegistration_data();
    void systemRegistration();
    void shippedSystemFilesAreTheProgramsOwn();
    void systemDataDirectories_data();
    void systemDataDirectories();
    void filesUnderDataHome();
    void rewrittenWhenItChanged();
    void unwritableDataHomeIsIgnored();
    void systemFilesSayWhatTheProgramRegisters();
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
    QCOMPARE(entryValue(DesktopEntry(program, Icon), QStringLiteral("Exec")), execValue);
}

// The running program is /@/bin/calllink (and /@/link points at it), another one
// /@/other/calllink; the system data directories are usually /@/first and
// /@/second, in that order, and the per-user files live under /@/data.
void TestFileAssociations::systemRegistration_data()
{
    QTest::addColumn<QByteArray>("systemDirs");    // as in XDG_DATA_DIRS
    QTest::addColumn<QByteArray>("firstEntry");    // system entry in /@/first, "" none
    QTest::addColumn<QByteArray>("secondEntry");   // system entry in /@/second
    QTest::addColumn<QByteArray>("systemPackage"); // system MIME package in /@/second
    QTest::addColumn<QByteArray>("searchPath");
    QTest::addColumn<QByteArray>("userEntry"); // per-user files before the start
    QTest::addColumn<QByteArray>("userPackage");
    QTest::addColumn<QByteArray>("entryAfter"); // and after it, "" none
    QTest::addColumn<QByteArray>("packageAfter");
    QTest::addColumn<bool>("changed");

    const QByteArray none;
    const QByteArray ours = DesktopEntry(QStringLiteral("/@/bin/calllink"), Icon);
    const QByteArray others = DesktopEntry(QStringLiteral("/@/other/calllink"), Icon);
    const QByteArray edited = ours + "NoDisplay=true\n";
    const QByteArray package = MimePackage();
    const QByteArray thisOne = systemEntry("\"/@/bin/calllink\" %f");
    const QByteArray dirs = "/@/first:/@/second";

    QTest::newRow("no system files") << dirs << none << none << none << QByteArray("/@/bin") << none
                                     << none << ours << package << true;
    QTest::newRow("system files for this program")
        << dirs << none << thisOne << package << QByteArray("/@/other") << none << none << none
        << none << false;
    QTest::newRow("system entry names it on the search path")
        << dirs << none << systemEntry("calllink %f") << package << QByteArray("/nowhere:/@/bin")
        << none << none << none << none << false;
    QTest::newRow("system entry names it through a link")
        << dirs << none << systemEntry("/@/link %f") << package << QByteArray("/@/bin") << none
        << none << none << none << false;
    QTest::newRow("system entry for another program")
        << dirs << none << systemEntry("/@/other/calllink %f") << package << QByteArray("/@/bin")
        << none << none << ours << none << true;
    QTest::newRow("search path finds another program")
        << dirs << none << systemEntry("calllink %f") << package << QByteArray("/@/other:/@/bin")
        << none << none << ours << none << true;
    QTest::newRow("first system directory wins")
        << dirs << systemEntry("/@/other/calllink %f") << thisOne << package << QByteArray("/@/bin")
        << none << none << ours << none << true;
    QTest::newRow("system entry without the file types")
        << dirs << none << systemEntry("/@/bin/calllink %f", false) << package
        << QByteArray("/@/bin") << none << none << ours << none << true;
    QTest::newRow("system package differs")
        << dirs << none << thisOne << editedPackage() << QByteArray("/@/bin") << none << none
        << none << package << true;
    QTest::newRow("stale per-user copies removed")
        << dirs << none << thisOne << package << QByteArray("/@/bin") << ours << package << none
        << none << true;
    QTest::newRow("per-user copy of another program removed")
        << dirs << none << thisOne << package << QByteArray("/@/bin") << others << package << none
        << none << true;
    QTest::newRow("edited per-user files kept")
        << dirs << none << thisOne << package << QByteArray("/@/bin") << edited << editedPackage()
        << edited << editedPackage() << false;
    QTest::newRow("edited per-user files replaced for another program")
        << dirs << none << systemEntry("/@/other/calllink %f") << editedPackage()
        << QByteArray("/@/bin") << edited << editedPackage() << ours << package << true;
    QTest::newRow("data home among the system directories")
        << QByteArray("/@/data/:/@/first:/@/second") << none << none << none << QByteArray("/@/bin")
        << ours << package << ours << package << false;
}

void TestFileAssociations::systemRegistration()
{
    QFETCH(QByteArray, systemDirs);
    QFETCH(QByteArray, firstEntry);
    QFETCH(QByteArray, secondEntry);
    QFETCH(QByteArray, systemPackage);
    QFETCH(QByteArray, searchPath);
    QFETCH(QByteArray, userEntry);
    QFETCH(QByteArray, userPackage);
    QFETCH(QByteArray, entryAfter);
    QFETCH(QByteArray, packageAfter);
    QFETCH(bool, changed);

    TestContext tc;
    const QByteArray root = QFile::encodeName(tc.path(QString()).chopped(1));
    const auto place = [&root](QByteArray text) { return text.replace("/@", root); };
    const QString program = tc.path(QStringLiteral("bin/calllink"));
    writeExecutable(program);
    writeExecutable(tc.path(QStringLiteral("other/calllink")));
    QVERIFY(QFile::link(program, tc.path(QStringLiteral("link"))));
    const auto writeIf = [&](const QString &path, const QByteArray &content) {
        if (!content.isEmpty())
            tc.writeFile(tc.path(path), place(content));
    };
    writeIf(QStringLiteral("first/applications/calllink.desktop"), firstEntry);
    writeIf(QStringLiteral("second/applications/calllink.desktop"), secondEntry);
    writeIf(QStringLiteral("second/mime/packages/calllink.xml"), systemPackage);
    writeIf(QStringLiteral("data/applications/calllink.desktop"), userEntry);
    writeIf(QStringLiteral("data/mime/packages/calllink.xml"), userPackage);
    const ScopedVariable path("PATH", place(searchPath));

    QCOMPARE(RegisterFileTypes(program, Icon, DataHome(),
                               QString::fromUtf8(place(systemDirs)).split(QLatin1Char(':'))),
             changed);
    const QString entryPath = tc.path(QStringLiteral("data/applications/calllink.desktop"));
    const QString packagePath = tc.path(QStringLiteral("data/mime/packages/calllink.xml"));
    QCOMPARE(QFile::exists(entryPath), !entryAfter.isEmpty());
    QCOMPARE(readAll(entryPath), place(entryAfter));
    QCOMPARE(QFile::exists(packagePath), !packageAfter.isEmpty());
    QCOMPARE(readAll(packagePath), packageAfter);
}

// The desktop entry and MIME package that a package installs system-wide are
// recognised as this program's registration: a start of the installed program
// writes nothing of its own beside them.
void TestFileAssociations::shippedSystemFilesAreTheProgramsOwn()
{
    const QString dist = QStringLiteral(CALLLINK_DIST_DIR);
    const QByteArray entry = readAll(dist + QStringLiteral("/calllink.desktop"));
    const QByteArray package = readAll(dist + QStringLiteral("/calllink.xml"));
    QVERIFY2(!entry.isEmpty() && !package.isEmpty(), qPrintable(dist));

    TestContext tc;
    const QString program = tc.path(QStringLiteral("bin/calllink"));
    writeExecutable(program);
    tc.writeFile(tc.path(QStringLiteral("usr/share/applications/calllink.desktop")), entry);
    tc.writeFile(tc.path(QStringLiteral("usr/share/mime/packages/calllink.xml")), package);
    const ScopedVariable path("PATH", QFile::encodeName(tc.path(QStringLiteral("bin"))));

    QVERIFY(!RegisterFileTypes(program, Icon, DataHome(), {tc.path(QStringLiteral("usr/share"))}));
    QVERIFY(!QFile::exists(tc.path(QStringLiteral("data/applications/calllink.desktop"))));
    QVERIFY(!QFile::exists(tc.path(QStringLiteral("data/mime/packages/calllink.xml"))));
}

void TestFileAssociations::systemDataDirectories_data()
{
    QTest::addColumn<QByteArray>("value"); // of XDG_DATA_DIRS; "-" unset
    QTest::addColumn<QStringList>("dirs");

    const QStringList defaults = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    QTest::newRow("unset") << QByteArray("-") << defaults;
    QTest::newRow("empty") << QByteArray("") << defaults;
    QTest::newRow("in order, cleaned")
        << QByteArray("/opt/share/:/usr/share") << QStringList{"/opt/share", "/usr/share"};
    QTest::newRow("relative ones ignored")
        << QByteArray("share::/usr/share") << QStringList{"/usr/share"};
    QTest::newRow("only relative ones") << QByteArray("share") << defaults;
}

void TestFileAssociations::systemDataDirectories()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, dirs);
    const ScopedVariable variable("XDG_DATA_DIRS", value);
    if (value == "-")
        qunsetenv("XDG_DATA_DIRS");
    QCOMPARE(SystemDataDirectories(), dirs);
}

void TestFileAssociations::filesUnderDataHome()
{
    TestContext tc;
    RegisterFileTypes(QStringLiteral("/opt/calllink/bin/calllink"),
                      QStringLiteral("/opt/calllink/share/calllink/icons/calllink.svg"), DataHome(),
                      {});

    const QByteArray mime = readAll(tc.path(QStringLiteral("data/mime/packages/calllink.xml")));
    QVERIFY(mime.contains(
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"));
    // An English comment and the Japanese one; text/plain below each, so that
    // a text editor is offered for them too.
    QVERIFY(mime.contains(QStringLiteral("  <mime-type type=\"application/x-calllink-document\">\n"
                                         "    <comment>CallLink address book</comment>\n"
                                         "    <comment xml:lang=\"ja\">ｺｰﾙﾘﾝｸの宛先ﾌｧｲﾙ</comment>\n"
                                         "    <sub-class-of type=\"text/plain\"/>\n"
                                         "    <glob pattern=\"*.clk\"/>\n"
                                         "  </mime-type>\n")
                              .toUtf8()));
    QVERIFY(
        mime.contains(QStringLiteral("  <mime-type type=\"application/x-calllink-autosend\">\n"
                                     "    <comment>CallLink auto-send file</comment>\n"
                                     "    <comment xml:lang=\"ja\">ｺｰﾙﾘﾝｸの自動送信ﾌｧｲﾙ</comment>\n"
                                     "    <sub-class-of type=\"text/plain\"/>\n"
                                     "    <glob pattern=\"*.cla\"/>\n"
                                     "  </mime-type>\n")
                          .toUtf8()));

    const QByteArray entry = readAll(tc.path(QStringLiteral("data/applications/calllink.desktop")));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QCOMPARE(entryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    // The menu reads English, and Japanese under a Japanese locale.
    QCOMPARE(entryValue(entry, QStringLiteral("Name")), QStringLiteral("CallLink"));
    QCOMPARE(entryValue(entry, QStringLiteral("Name[ja]")), QStringLiteral("コール･リンク"));
    for (const char *key :
         {"GenericName", "GenericName[ja]", "Comment", "Comment[ja]", "Keywords", "Keywords[ja]"})
        QVERIFY2(!entryValue(entry, QLatin1String(key)).isEmpty(), key);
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
    QVERIFY(RegisterFileTypes(QStringLiteral("/new/place/calllink"), Icon, DataHome(), {}));
    QCOMPARE(entryValue(readAll(entryPath), QStringLiteral("Exec")),
             QStringLiteral("\"/new/place/calllink\" %f"));

    // The same program again: both files already say so and are not touched.
    const QDateTime earlier = QFileInfo(entryPath).lastModified().addSecs(-60);
    {
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    QVERIFY(!RegisterFileTypes(QStringLiteral("/new/place/calllink"), Icon, DataHome(), {}));
    QCOMPARE(QFileInfo(entryPath).lastModified(), earlier);
}

void TestFileAssociations::unwritableDataHomeIsIgnored()
{
    TestContext tc;
    // A file where the directory should be: nothing can be written, nothing is reported.
    const QString blocked = tc.writeFile(tc.path(QStringLiteral("blocked")), "x");
    RegisterFileTypes(QStringLiteral("/usr/bin/calllink"), Icon, blocked, {});
    QCOMPARE(readAll(blocked), QByteArray("x"));
    QVERIFY(tc.boxes.shown.isEmpty());
}

// The package installs dist/calllink.xml and dist/calllink.desktop under the same
// names the program registers for a user, so a user's files replace the
// system's. Both must say the same, except that the system entry starts the
// program and finds its icon by name.
void TestFileAssociations::systemFilesSayWhatTheProgramRegisters()
{
    // Line by line first, so that a difference is named.
    const auto lines = [](const QByteArray &text) { return QString::fromUtf8(text).split(u'\n'); };
    const QString dist = QStringLiteral(CALLLINK_DIST_DIR);
    const QByteArray mime = readAll(dist + QStringLiteral("/calllink.xml"));
    QCOMPARE(lines(mime), lines(MimePackage()));
    QCOMPARE(mime, MimePackage());

    const QByteArray registered =
        DesktopEntry(QStringLiteral("/usr/bin/calllink"), QStringLiteral("calllink"));
    QCOMPARE(entryValue(registered, QStringLiteral("Exec")),
             QStringLiteral("\"/usr/bin/calllink\" %f"));
    QByteArray expected = registered;
    expected.replace("Exec=\"/usr/bin/calllink\" %f\n", "Exec=calllink %f\n");
    const QByteArray entry = readAll(dist + QStringLiteral("/calllink.desktop"));
    QCOMPARE(lines(entry), lines(expected));
    QCOMPARE(entry, expected);
}

QTEST_MAIN(TestFileAssociations)
#include "tst_fileassociations.moc"
