// Keeps the program's dependencies pointing one way: reads every include of src/
// and names each one that reaches into a folder above its own, and every window
// or Qt Gui/Widgets header the core includes.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// src/ holds the core (rules without widgets) and the windows above it, each
// split into the same subsystems from the bottom up. A file includes from its own
// subsystem and those below it, in its own half or the core; files directly in
// src/ (main.cpp) stand above them all. The gateway (src/gateway) sits on the
// whole core beside the windows: it includes the core and itself, never a window
// nor a display library, and neither half includes it. Inside, its folders stand
// in ranks from the bottom up: a file includes from its own folder and the ranks
// below, never from above nor from a neighbour of the same rank.
const QStringList Sides = {QStringLiteral("core"), QStringLiteral("gui")};
const QString GatewaySide = QStringLiteral("gateway");
constexpr qsizetype GatewayIndex = 100; // apart from the sides and the top
const QList<QStringList> GatewayRanks = {
    {QStringLiteral("model")},
    {QStringLiteral("log")},
    {QStringLiteral("auth")},
    {QStringLiteral("queue")},
    {QStringLiteral("intake"), QStringLiteral("modem")},
    {QStringLiteral("snpp"), QStringLiteral("httpd"), QStringLiteral("mail")},
    {QStringLiteral("api")},
    {QStringLiteral("config")},
    {QStringLiteral("daemon")},
};

qsizetype gatewayRank(const QString &folder)
{
    for (qsizetype rank = 0; rank < GatewayRanks.size(); ++rank) {
        if (GatewayRanks[rank].contains(folder))
            return rank;
    }
    return -1;
}

QString gatewayOrder()
{
    QStringList ranks;
    for (const QStringList &rank : GatewayRanks)
        ranks << rank.join(QStringLiteral(", "));
    return ranks.join(QStringLiteral(" <- "));
}

const QStringList Layers = {
    QStringLiteral("platform"), QStringLiteral("shell"),       QStringLiteral("compose"),
    QStringLiteral("transmit"), QStringLiteral("addressbook"), QStringLiteral("app"),
};

// Qt modules that bring a display: the core includes none of their headers.
const QStringList DisplayModules = {
    QStringLiteral("QtGui"),    QStringLiteral("QtWidgets"),
    QStringLiteral("QtOpenGL"), QStringLiteral("QtOpenGLWidgets"),
    QStringLiteral("QtDBus"),   QStringLiteral("QtPrintSupport"),
    QStringLiteral("QtSvg"),    QStringLiteral("QtSvgWidgets"),
};

// The module of a system header, as <QtWidgets/QWidget> or <QWidget> names it; an
// empty text for headers of no display module.
QString displayModule(const QString &header)
{
    const qsizetype slash = header.indexOf(u'/');
    if (slash >= 0) {
        const QString module = header.left(slash);
        return DisplayModules.contains(module) ? module : QString();
    }
    static const QString headers = QLibraryInfo::path(QLibraryInfo::HeadersPath);
    for (const QString &module : DisplayModules) {
        if (QFileInfo::exists(headers + u'/' + module + u'/' + header))
            return module;
    }
    return QString();
}

// Every include that breaks the order, as "file:line: reason", plus the number of
// source files read (so a wrong root cannot pass by reading nothing).
struct Findings
{
    QStringList Violations;
    int FilesRead = 0;
};

// Where a path under src/ stands: its side and layer, or -1 for a folder with
// no place (`name` then says which). Files directly in src/ stand on top.
struct Place
{
    qsizetype side = Sides.size();
    qsizetype layer = Layers.size();
    QString folder; // "core/shell"; empty on top
    QString name;   // the folder that has no place, if any
};

Place placeOf(const QString &relative)
{
    Place place;
    const QStringList parts = relative.split(u'/');
    if (parts.size() < 2)
        return place;
    if (parts[0] == GatewaySide && parts.size() >= 3) {
        place.layer = gatewayRank(parts[1]);
        place.side = place.layer < 0 ? -1 : GatewayIndex;
        place.folder = parts.mid(0, 2).join(u'/');
        place.name = place.folder;
        return place;
    }
    if (parts.size() < 3 || !Sides.contains(parts[0]) || !Layers.contains(parts[1])) {
        place.side = -1;
        place.name =
            parts.size() < 3 || !Sides.contains(parts[0]) ? parts[0] : parts.mid(0, 2).join(u'/');
        return place;
    }
    place.side = Sides.indexOf(parts[0]);
    place.layer = Layers.indexOf(parts[1]);
    place.folder = parts.mid(0, 2).join(u'/');
    return place;
}

Findings checkIncludes(const QString &root)
{
    static const QRegularExpression includeLine(
        QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]*)[\">]"));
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
    const QString order = Layers.join(u" <- ");
    const QString inside = gatewayOrder();
    for (const QString &path : files) {
        const QString relative = rootDir.relativeFilePath(path);
        const Place place = placeOf(relative);
        if (place.side < 0) {
            found.Violations << QStringLiteral("%1: folder %2 has no place in the layer order")
                                    .arg(relative, place.name);
            continue;
        }
        const bool inCore = place.side == 0;
        const bool inGateway = place.side == GatewayIndex;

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
            const QString target = match.captured(2);
            const QString where = QStringLiteral("%1:%2: ").arg(relative).arg(lineNo);

            if (match.captured(1) == u"<") {
                const QString module = inCore || inGateway ? displayModule(target) : QString();
                if (!module.isEmpty())
                    found.Violations << where + QStringLiteral("<%1> is of %2; the %3 links "
                                                               "no display library")
                                                    .arg(target, module,
                                                         inCore ? QStringLiteral("core")
                                                                : QStringLiteral("gateway"));
                continue;
            }

            if (formHeader.match(target).hasMatch()) {
                if (relative.endsWith(QLatin1String(".h")))
                    found.Violations << where + QStringLiteral("%1 is a window's internals; "
                                                               "include it from a .cpp")
                                                    .arg(target);
                const QString owner = formFolders.value(target, place.folder);
                formFolders.insert(target, owner);
                if (owner != place.folder)
                    found.Violations
                        << where +
                               QStringLiteral("%1 belongs to a window in %2").arg(target, owner);
                continue;
            }

            if (!target.contains(u'/')) {
                found.Violations << where + QStringLiteral("%1 names no folder").arg(target);
                continue;
            }
            const Place to = placeOf(target);
            if (to.side < 0 || to.folder.isEmpty())
                found.Violations << where + QStringLiteral("%1: folder %2 has no place in the "
                                                           "layer order")
                                                .arg(target, to.name.isEmpty()
                                                                 ? target.section(u'/', 0, 0)
                                                                 : to.name);
            else if (to.side == GatewayIndex && !inGateway)
                found.Violations << where + QStringLiteral("%1 is the gateway's; only the "
                                                           "gateway includes it")
                                                .arg(target);
            else if (inGateway && to.side != GatewayIndex && to.side != 0)
                found.Violations << where + QStringLiteral("%1 is a window; the gateway "
                                                           "includes none")
                                                .arg(target);
            else if (inGateway && to.side == GatewayIndex && to.layer > place.layer)
                found.Violations << where + QStringLiteral("%1 is above %2 (order: %3)")
                                                .arg(target, place.folder, inside);
            else if (inGateway && to.side == GatewayIndex && to.layer == place.layer &&
                     to.folder != place.folder)
                found.Violations << where + QStringLiteral("%1 is beside %2 (order: %3)")
                                                .arg(target, place.folder, inside);
            else if (inGateway)
                continue;
            else if (to.side > place.side)
                found.Violations << where + QStringLiteral("%1 is a window; the core includes "
                                                           "none")
                                                .arg(target);
            else if (to.layer > place.layer)
                found.Violations << where + QStringLiteral("%1 is above %2 (order: %3)")
                                                .arg(target, place.folder, order);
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
    QTest::newRow("down, sideways and onto the core")
        << QStringList{QStringLiteral("gui/app/A.cpp"), QStringLiteral("core/app/S.cpp")}
        << QStringList{QStringLiteral("#include \"gui/app/A.h\"\n#include \"gui/platform/P.h\"\n"
                                      "#include \"core/addressbook/B.h\"\n#include <QWidget>\n"),
                       QStringLiteral("#include \"core/transmit/T.h\"\n#include <QString>\n")}
        << QStringList{};
    QTest::newRow("back edge")
        << QStringList{QStringLiteral("core/shell/S.cpp"), QStringLiteral("gui/shell/W.cpp")}
        << QStringList{QStringLiteral(
                           "#include \"core/shell/S.h\"\n\n  #  include \"core/compose/C.h\"\n"),
                       QStringLiteral("#include \"core/app/A.h\"\n")}
        << QStringList{QStringLiteral("core/shell/S.cpp:3: core/compose/C.h is above core/shell "
                                      "(order: %1)")
                           .arg(order),
                       QStringLiteral("gui/shell/W.cpp:1: core/app/A.h is above gui/shell "
                                      "(order: %1)")
                           .arg(order)};
    QTest::newRow("window in the core")
        << QStringList{QStringLiteral("core/transmit/T.cpp")}
        << QStringList{QStringLiteral("#include \"gui/platform/MessageBox.h\"\n"
                                      "#include <QWidget>\n#include <QtGui/QColor>\n"
                                      "#include <QTimer>\n")}
        << QStringList{
               QStringLiteral("core/transmit/T.cpp:1: gui/platform/MessageBox.h is a window; the "
                              "core includes none"),
               QStringLiteral("core/transmit/T.cpp:2: <QWidget> is of QtWidgets; the core links "
                              "no display library"),
               QStringLiteral("core/transmit/T.cpp:3: <QtGui/QColor> is of QtGui; the core links "
                              "no display library")};
    QTest::newRow("main stands on top")
        << QStringList{QStringLiteral("main.cpp")}
        << QStringList{QStringLiteral("#include \"gui/app/Startup.h\"\n")} << QStringList{};
    QTest::newRow("unknown folders")
        << QStringList{QStringLiteral("extra/E.cpp"), QStringLiteral("core/compose/C.cpp"),
                       QStringLiteral("gui/extra/X.cpp")}
        << QStringList{QString(), QStringLiteral("#include \"extra/E.h\"\n"), QString()}
        << QStringList{
               QStringLiteral("core/compose/C.cpp:1: extra/E.h: folder extra has no place in the "
                              "layer order"),
               QStringLiteral("extra/E.cpp: folder extra has no place in the layer order"),
               QStringLiteral("gui/extra/X.cpp: folder gui/extra has no place in the layer "
                              "order")};
    QTest::newRow("the gateway on the core")
        << QStringList{QStringLiteral("gateway/queue/Q.cpp"), QStringLiteral("gateway/snpp/S.cpp"),
                       QStringLiteral("core/app/A.cpp"), QStringLiteral("gui/app/W.cpp")}
        << QStringList{QStringLiteral("#include \"gateway/model/M.h\"\n#include "
                                      "\"core/app/SendCommand.h\"\n#include <QSqlQuery>\n"),
                       QStringLiteral("#include \"gui/app/Startup.h\"\n#include <QWidget>\n"),
                       QStringLiteral("#include \"gateway/queue/Q.h\"\n"),
                       QStringLiteral("#include \"gateway/queue/Q.h\"\n")}
        << QStringList{
               QStringLiteral("core/app/A.cpp:1: gateway/queue/Q.h is the gateway's; only the "
                              "gateway includes it"),
               QStringLiteral("gateway/snpp/S.cpp:1: gui/app/Startup.h is a window; the gateway "
                              "includes none"),
               QStringLiteral("gateway/snpp/S.cpp:2: <QWidget> is of QtWidgets; the gateway "
                              "links no display library"),
               QStringLiteral("gui/app/W.cpp:1: gateway/queue/Q.h is the gateway's; only the "
                              "gateway includes it")};
    const QString inside = gatewayOrder();
    QTest::newRow("gateway: down the ranks")
        << QStringList{QStringLiteral("gateway/daemon/D.cpp"), QStringLiteral("gateway/api/A.cpp")}
        << QStringList{QStringLiteral("#include \"gateway/config/C.h\"\n#include "
                                      "\"gateway/api/A.h\"\n#include \"gateway/model/M.h\"\n"),
                       QStringLiteral("#include \"gateway/httpd/H.h\"\n#include "
                                      "\"gateway/log/L.h\"\n#include \"core/app/S.h\"\n")}
        << QStringList{};
    QTest::newRow("gateway: back up and beside")
        << QStringList{QStringLiteral("gateway/log/L.h"), QStringLiteral("gateway/queue/Q.h"),
                       QStringLiteral("gateway/intake/I.cpp"),
                       QStringLiteral("gateway/httpd/H.cpp")}
        << QStringList{QStringLiteral("#include \"gateway/daemon/GatewayLog.h\"\n"),
                       QStringLiteral("#include \"gateway/intake/PageIntake.h\"\n"),
                       QStringLiteral("#include \"gateway/modem/W.h\"\n"),
                       QStringLiteral("#include \"gateway/api/PageApi.h\"\n")}
        << QStringList{QStringLiteral("gateway/httpd/H.cpp:1: gateway/api/PageApi.h is above "
                                      "gateway/httpd (order: %1)")
                           .arg(inside),
                       QStringLiteral("gateway/intake/I.cpp:1: gateway/modem/W.h is beside "
                                      "gateway/intake (order: %1)")
                           .arg(inside),
                       QStringLiteral("gateway/log/L.h:1: gateway/daemon/GatewayLog.h is above "
                                      "gateway/log (order: %1)")
                           .arg(inside),
                       QStringLiteral("gateway/queue/Q.h:1: gateway/intake/PageIntake.h is above "
                                      "gateway/queue (order: %1)")
                           .arg(inside)};
    QTest::newRow("gateway: a folder without a rank")
        << QStringList{QStringLiteral("gateway/extra/E.cpp"), QStringLiteral("gateway/api/A.cpp")}
        << QStringList{QString(), QStringLiteral("#include \"gateway/extra/E.h\"\n")}
        << QStringList{QStringLiteral("gateway/api/A.cpp:1: gateway/extra/E.h: folder "
                                      "gateway/extra has no place in the layer order"),
                       QStringLiteral("gateway/extra/E.cpp: folder gateway/extra has no place in "
                                      "the layer order")};
    QTest::newRow("include without folder")
        << QStringList{QStringLiteral("core/transmit/T.cpp")}
        << QStringList{QStringLiteral("#include \"T.h\"\n")}
        << QStringList{QStringLiteral("core/transmit/T.cpp:1: T.h names no folder")};
    QTest::newRow("form internals")
        << QStringList{QStringLiteral("gui/compose/C.h"), QStringLiteral("gui/transmit/T.cpp")}
        << QStringList{QStringLiteral("#include \"ui_Form.h\"\n"),
                       QStringLiteral("#include \"ui_Form.h\"\n")}
        << QStringList{
               QStringLiteral("gui/compose/C.h:1: ui_Form.h is a window's internals; include it "
                              "from a .cpp"),
               QStringLiteral("gui/transmit/T.cpp:1: ui_Form.h belongs to a window in "
                              "gui/compose")};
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
