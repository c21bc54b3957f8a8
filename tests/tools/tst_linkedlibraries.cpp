// The programs that run without a window load no windowing library: the
// dynamic loader's list (ldd) of calllink-send, calllink-modemsim and
// calllink-gateway, as the suites run them (the installed ones in the test
// script; CALLLINK_TEST_GATEWAY_PROGRAM names the gateway), names no Qt Widgets,
// Gui, DBus or OpenGL, and nothing of X11, GL, fonts or the keyboard map.

#include "fixtures/ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using calllink::test::ProgramRun;

namespace {

// Names of libraries a program without windows has no use for, as prefixes of
// the library file name (libxcb covers libxcb-*, libGL libGLX and libGLdispatch).
const QStringList WindowingLibraries = {
    QStringLiteral("libQt6Widgets"), QStringLiteral("libQt6Gui"),     QStringLiteral("libQt6DBus"),
    QStringLiteral("libQt6OpenGL"),  QStringLiteral("libX11"),        QStringLiteral("libxcb"),
    QStringLiteral("libxkbcommon"),  QStringLiteral("libGL"),         QStringLiteral("libEGL"),
    QStringLiteral("libOpenGL"),     QStringLiteral("libfontconfig"), QStringLiteral("libfreetype"),
};

} // namespace

class LinkedLibrariesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noWindowingLibrary_data();
    void noWindowingLibrary();
};

void LinkedLibrariesTest::noWindowingLibrary_data()
{
    QTest::addColumn<QString>("program");
    const QString send = ProgramRun::sendProgram();
    QTest::newRow("calllink-send") << send;
    // Installed beside calllink-send, as it is built beside it.
    QTest::newRow("calllink-modemsim")
        << QFileInfo(send).dir().filePath(QStringLiteral("calllink-modemsim"));
    const QString gateway = qEnvironmentVariable("CALLLINK_TEST_GATEWAY_PROGRAM");
    QTest::newRow("calllink-gateway")
        << (gateway.isEmpty() ? QStringLiteral(CALLLINK_GATEWAY_PROGRAM) : gateway);
}

void LinkedLibrariesTest::noWindowingLibrary()
{
    QFETCH(QString, program);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    QVERIFY2(ldd.waitForFinished(30000), "ldd did not end within 30 seconds");
    QCOMPARE(ldd.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ldd.exitCode(), 0);

    // Lines are "\tlibname.so.N => /path (0x...)" or "\t/lib64/ld-linux... (0x...)".
    QStringList loaded;
    QStringList unwanted;
    for (const QByteArray &line : ldd.readAllStandardOutput().split('\n')) {
        const QString name =
            QFileInfo(QString::fromLocal8Bit(line.trimmed()).section(u' ', 0, 0)).fileName();
        if (name.isEmpty())
            continue;
        loaded << name;
        for (const QString &library : WindowingLibraries) {
            if (name.startsWith(library))
                unwanted << name;
        }
    }
    QVERIFY2(loaded.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(loaded.join(u' ')));
    QVERIFY2(unwanted.isEmpty(),
             qPrintable(program + QStringLiteral(" loads ") + unwanted.join(u' ')));
}

QTEST_GUILESS_MAIN(LinkedLibrariesTest)
#include "tst_linkedlibraries.moc"
