#include "fixtures/RecordingHelp.h"
#include "gui/platform/QtFileDialogs.h"
#include "gui/platform/QtJapanese.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString DocumentFilter =
    QStringLiteral("ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK)|*.clk|INIﾌｧｲﾙ (*.INI)|*.ini|すべてのﾌｧｲﾙ (*.*)|*.*");

FileDialogRequest request(FileDialogRequest::Kind kind, const QString &title, int flags)
{
    FileDialogRequest r;
    r.kind = kind;
    r.title = title;
    r.filter = DocumentFilter;
    r.flags = flags;
    r.helpTopic = 100;
    return r;
}

QPushButton *helpButton(QFileDialog &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("HelpButton"));
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data();
    void nameFilters();
    void patternsIgnoreLetterCase();
    void saveDialog();
    void openDialog();
    void withoutFlags();
    void helpButtonOpensTopic();
    void runReturnsChosenPath();
    void pathMustExist();
    // Last: it makes the suite's Qt Japanese.
    void qtSpeaksJapanese();
};

void TestFileDialogs::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("filters");

    QTest::newRow("document filter")
        << DocumentFilter
        << QStringList{"ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK) (*.[cC][lL][kK])", "INIﾌｧｲﾙ (*.INI) (*.[iI][nN][iI])",
                       "すべてのﾌｧｲﾙ (*.*) (*)"};
    QTest::newRow("several patterns")
        << "両方|*.clk;*.cla" << QStringList{"両方 (*.[cC][lL][kK] *.[cC][lL][aA])"};
    QTest::newRow("label without pattern is dropped") << "A|*.a|B" << QStringList{"A (*.[aA])"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestFileDialogs::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, filters);
    QCOMPARE(NameFilters(filter), filters);
}

void TestFileDialogs::patternsIgnoreLetterCase()
{
    // The pattern the dialog gets, matched as a file dialog matches names.
    const QString filter = NameFilters(QStringLiteral("x|*.clk")).value(0);
    const QString pattern = filter.section(u'(', -1).chopped(1);
    const QRegularExpression clk(QRegularExpression::wildcardToRegularExpression(
        pattern, QRegularExpression::UnanchoredWildcardConversion));
    QVERIFY(clk.match(QStringLiteral("BOOK.CLK")).hasMatch());
    QVERIFY(clk.match(QStringLiteral("book.clk")).hasMatch());
    QVERIFY(!clk.match(QStringLiteral("book.cla")).hasMatch());
}

void TestFileDialogs::saveDialog()
{
    RecordingHelp help;
    ProgramFileDialog dialog(
        nullptr, request(FileDialogRequest::Kind::Save, "名前を付けて保存", 2070), help);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog.nameFilters().size(), 3);
    // The label alone is shown, and the first entry is chosen.
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK)"));
    QVERIFY(helpButton(dialog));
}

void TestFileDialogs::openDialog()
{
    RecordingHelp help;
    ProgramFileDialog dialog(nullptr,
                             request(FileDialogRequest::Kind::Open, "ファイルを開く", 6164), help);
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    QVERIFY(helpButton(dialog));
}

void TestFileDialogs::withoutFlags()
{
    RecordingHelp help;
    ProgramFileDialog save(nullptr, request(FileDialogRequest::Kind::Save, "保存", 0), help);
    QVERIFY(save.testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(!helpButton(save));
    ProgramFileDialog open(nullptr, request(FileDialogRequest::Kind::Open, "開く", 0), help);
    QCOMPARE(open.fileMode(), QFileDialog::AnyFile);
}

void TestFileDialogs::helpButtonOpensTopic()
{
    RecordingHelp help;
    ProgramFileDialog dialog(nullptr,
                             request(FileDialogRequest::Kind::Open, "ファイルを開く", 6164), help);
    dialog.show();
    QTest::mouseClick(helpButton(dialog), Qt::LeftButton);
    QCOMPARE(help.calls, QStringList{QStringLiteral("topic:100")});
    QVERIFY(dialog.isVisible());
}

void TestFileDialogs::runReturnsChosenPath()
{
    QTemporaryDir dir;
    const QString chosen = dir.path() + QStringLiteral("/新しい宛先.clk");
    RecordingHelp help;
    QtFileDialogs dialogs(help);
    FileDialogRequest r = request(FileDialogRequest::Kind::Save, "新規作成", 2070);
    r.fileName = dir.path() + QStringLiteral("/前の名前.clk");
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedFiles().value(0), r.fileName);
        dialog->selectFile(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QCOMPARE(dialogs.Run(nullptr, r), chosen);

    QTimer::singleShot(0, this, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(dialogs.Run(nullptr, r), QString());
}

void TestFileDialogs::pathMustExist()
{
    QTemporaryDir dir;
    RecordingHelp help;
    ProgramFileDialog dialog(nullptr, request(FileDialogRequest::Kind::Save, "新規作成", 2070),
                             help);
    dialog.show();
    dialog.selectFile(dir.path() + QStringLiteral("/ない/宛先.clk"));
    QString warning;
    QTimer::singleShot(0, this, [&warning] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        warning = box->text();
        box->accept();
    });
    dialog.accept();
    QVERIFY(warning.contains(QStringLiteral("パスが存在しません")));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
}

// The file dialog in Japanese whatever the environment's locale (C here): its
// buttons from Qt's translations, a folder's kind and a file's date in Japanese.
void TestFileDialogs::qtSpeaksJapanese()
{
    UseJapaneseForQt(*QCoreApplication::instance());
    UseJapaneseForQt(*QCoreApplication::instance());
    QCOMPARE(QLocale().language(), QLocale::Japanese);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString file = dir.filePath(QStringLiteral("book.clk"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    RecordingHelp help;
    ProgramFileDialog dialog(nullptr, request(FileDialogRequest::Kind::Open, "ファイルを開く", 0),
                             help);
    dialog.setDirectory(dir.path());
    dialog.show();
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    auto *files = dialog.findChild<QFileSystemModel *>();
    QVERIFY(files);
    const QAbstractProxyModel *shown = dialog.proxyModel();
    QVERIFY(shown);
    const auto cell = [&](const QString &path, int column) {
        return shown->mapFromSource(files->index(path)).siblingAtColumn(column).data().toString();
    };
    QTRY_COMPARE(cell(dir.filePath(QStringLiteral("sub")), 2), QStringLiteral("フォルダー"));
    QCOMPARE(cell(file, 3), QLocale(QLocale::Japanese, QLocale::Japan)
                                .toString(QFileInfo(file).lastModified(), QLocale::ShortFormat));
    QCOMPARE(files->headerData(3, Qt::Horizontal).toString(), QStringLiteral("更新日"));
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
