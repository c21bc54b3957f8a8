// Keeps the program's dependencies pointing one way: reads every quoted include
// of src/ and names each one that reaches into a folder above its own.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The folders of src/ from the bottom up. A file includes from its own folder and
// the folders below it; files directly in src/ (main.cpp) stand above them all.
const QStringList Layers = {
    QStringLiteral("platform"), QStringLiteral("shell"),       QStringLiteral("compose"),
    QStringLiteral("transmit"), QStringLiteral("addressbook"), QStringLiteral("app"),
};

// Every include that breaks the order, as "file:line: reason", plus the number of
// source files read (so a wrong root cannot pass by reading nothing).
struct Findings
{
    QStringList Violations;
    int FilesRead = 0;
};

Findings checkIncludes(const QString &root)
{
    static const QRegularExpression includeLine(
        QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]*)\""));
    static const QRegularExpression formHeader(QStringLiteral("^ui_\\w+\\.h$"));

    Findings found;
    // A window's generated form header, by the folder that first included it.
    QHash<QString, QString> formFolders;
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();

    const QDir rootDir(root);
    for (const QString &path : files) {
        const QString relative = rootDir.relativeFilePath(path);
        const qsizetype slash = relative.indexOf(u'/');
        const QString folder = slash < 0 ? QString() : relative.left(slash);
        qsizetype rank = Layers.size();
        if (!folder.isEmpty()) {
            rank = Layers.indexOf(folder);
            if (rank < 0) {
                found.Violations << QStringLiteral("%1: folder %2 has no place in the layer order")
                                        .arg(relative, folder);
                continue;
            }
        }

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found.Violations << QStringLiteral("%1: cannot be read").arg(relative);
            continue;
        }
        ++found.FilesRead;
        int lineNo = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNo;
            const QRegularExpressionMatch match = includeLine.match(line);
            if (!match.hasMatch())
                continue;
            const QString target = match.captured(1);
            const QString where = QStringLiteral("%1:%2: ").arg(relative).arg(lineNo);

            if (formHeader.match(target).hasMatch()) {
                if (relative.endsWith(QLatin1String(".h")))
                    found.Violations << where + QStringLiteral("%1 is a window's internals; "
                                                               "include it from a .cpp")
                                                    .arg(target);
                const QString owner = formFolders.value(target, folder);
                formFolders.insert(target, owner);
                if (owner != folder)
                    found.Violations
                        << where +
                               QStringLiteral("%1 belongs to a window in %2").arg(target, owner);
                continue;
            }

            const qsizetype targetSlash = target.indexOf(u'/');
            if (targetSlash < 0) {
                found.Violations << where + QStringLiteral("%1 names no folder").arg(target);
                continue;
            }
            const QString targetFolder = target.left(targetSlash);
            const qsizetype targetRank = Layers.indexOf(targetFolder);
            if (targetRank < 0)
                found.Violations << where + QStringLiteral("%1: folder %2 has no place in the "
                                                           "layer order")
                                                .arg(target, targetFolder);
            else if (targetRank > rank)
                found.Violations << where + QStringLiteral("%1 is above %2 (order: %3)")
                                                .arg(target, folder, Layers.join(u" <- "));
        }
    }
    return found;
}

} // namespace

class TestIncludeOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceTreeKeepsTheOrder();
    void findsEveryBreak_data();
    void findsEveryBreak();
};

void TestIncludeOrder::sourceTreeKeepsTheOrder()
{
    const Findings found = checkIncludes(QStringLiteral(CALLLINK_SOURCE_DIR));
    QVERIFY2(found.FilesRead > 0, CALLLINK_SOURCE_DIR);
    QVERIFY2(found.Violations.isEmpty(), qPrintable(found.Violations.join(u'\n')));
}

void TestIncludeOrder::findsEveryBreak_data()
{
    // Each row writes its files into an empty tree; "expected" is the whole report.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("expected");

    const QString order = Layers.join(u" <- ");
    QTest::newRow("down and sideways")
        << QStringList{QStringLiteral("app/A.cpp")}
        << QStringList{QStringLiteral("#include \"app/A.h\"\n#include \"platform/P.h\"\n"
                                      "#include \"addressbook/B.h\"\n#include <QString>\n")}
        << QStringList{};
    QTest::newRow("back edge")
        << QStringList{QStringLiteral("shell/S.cpp")}
        << QStringList{QStringLiteral("#include \"shell/S.h\"\n\n  #  include \"compose/C.h\"\n")}
        << QStringList{QStringLiteral("shell/S.cpp:3: compose/C.h is above shell "
                                      "(order: %1)")
                           .arg(order)};
    QTest::newRow("main stands on top")
        << QStringList{QStringLiteral("main.cpp")}
        << QStringList{QStringLiteral("#include \"app/Startup.h\"\n")} << QStringList{};
    QTest::newRow("unknown folders")
        << QStringList{QStringLiteral("extra/E.cpp"), QStringLiteral("compose/C.cpp")}
        << QStringList{QString(), QStringLiteral("#include \"extra/E.h\"\n")}
        << QStringList{
               QStringLiteral("compose/C.cpp:1: extra/E.h: folder extra has no place in the "
                              "layer order"),
               QStringLiteral("extra/E.cpp: folder extra has no place in the layer order")};
    QTest::newRow("include without folder")
        << QStringList{QStringLiteral("transmit/T.cpp")}
        << QStringList{QStringLiteral("#include \"T.h\"\n")}
        << QStringList{QStringLiteral("transmit/T.cpp:1: T.h names no folder")};
    QTest::newRow("form internals")
        << QStringList{QStringLiteral("compose/C.h"), QStringLiteral("transmit/T.cpp")}
        << QStringList{QStringLiteral("#include \"ui_Form.h\"\n"),
                       QStringLiteral("#include \"ui_Form.h\"\n")}
        << QStringList{
               QStringLiteral("compose/C.h:1: ui_Form.h is a window's internals; include it from "
                              "a .cpp"),
               QStringLiteral("transmit/T.cpp:1: ui_Form.h belongs to a window in compose")};
}

void TestIncludeOrder::findsEveryBreak()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = root.filePath(paths[i]);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents[i].toUtf8());
    }
    const Findings found = checkIncludes(root.path());
    QCOMPARE(found.Violations, expected);
}

QTEST_GUILESS_MAIN(TestIncludeOrder)
#include "tst_includeorder.moc"
