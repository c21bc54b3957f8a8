#include "gui/platform/HelpIndex.h"
#include "gui/platform/HelpKeywordDialog.h"
#include "gui/platform/HelpViewer.h"
#include "gui/platform/HelpWindow.h"

#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace calllink;

namespace {

void writePage(const QString &dir, const QString &name, const QString &title,
               const QString &keywords)
{
    QFile f(dir + QLatin1Char('/') + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QString head =
        QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title>").arg(title);
    if (!keywords.isNull())
        head += QStringLiteral("<meta name=\"keywords\" content=\"%1\">").arg(keywords);
    f.write((head + QStringLiteral("</head><body><h1>%1</h1></body></html>").arg(title)).toUtf8());
}

// A help directory of a few pages.
class HelpPages
{
public:
    HelpPages()
    {
        writePage(dir.path(), QStringLiteral("contents.html"), QStringLiteral("目次"),
                  QStringLiteral("目次,ヘルプ"));
        writePage(dir.path(), QStringLiteral("helponhelp.html"), QStringLiteral("ヘルプの使い方"),
                  QStringLiteral("ヘルプの使い方,ヘルプ,キーワード検索"));
        writePage(dir.path(), QStringLiteral("context-100.html"),
                  QStringLiteral("ファイルの選択画面"),
                  QStringLiteral("ファイルの選択,メッセージコード,Modem &amp; Port"));
        writePage(dir.path(), QStringLiteral("messages.html"), QStringLiteral("メッセージ"),
                  QStringLiteral(" メッセージの登録 ,メッセージコード,,ABC"));
        writePage(dir.path(), QStringLiteral("plain.html"), QStringLiteral("キーワードなし"),
                  QString());
    }
    QString path() const { return dir.path(); }

    QTemporaryDir dir;
};

QString shownFile(HelpViewer &viewer)
{
    return QFileInfo(viewer.Window()->Browser()->source().toLocalFile()).fileName();
}

} // namespace

class TestHelpViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indexCollectsKeywords();
    void find_data();
    void find();
    void viewerOpensPages();
    void missingPageIsReportedInTheWindow();
    void keywordSearchOpensChosenPage();
    void windowFollowsItsOwner();
    void readByScreenReaders();
    void shippedPagesAreComplete();
};

void TestHelpViewer::indexCollectsKeywords()
{
    HelpPages pages;
    const HelpIndex index = HelpIndex::Scan(pages.path());
    QStringList sorted = index.Keywords();
    QVERIFY(sorted.contains(QStringLiteral("メッセージの登録")));
    QVERIFY(sorted.contains(QStringLiteral("Modem & Port")));
    QVERIFY(!sorted.contains(QString()));
    QCOMPARE(sorted.removeDuplicates(), 0);
    const QList<HelpPageRef> shared = index.Pages(QStringLiteral("ヘルプ"));
    QCOMPARE(shared.size(), 2);
    QCOMPARE(shared.at(0).file, QStringLiteral("contents.html"));
    QCOMPARE(shared.at(0).title, QStringLiteral("目次"));
    QCOMPARE(shared.at(1).file, QStringLiteral("helponhelp.html"));
    QCOMPARE(index.Pages(QStringLiteral("メッセージコード")).size(), 2);
    QVERIFY(index.Pages(QStringLiteral("キーワードなし")).isEmpty());
}

void TestHelpViewer::find_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found"); // empty: nothing found

    QTest::newRow("prefix") << "メッセージの"
                            << "メッセージの登録";
    QTest::newRow("whole keyword") << "目次"
                                   << "目次";
    QTest::newRow("half-width kana") << "ﾒｯｾｰｼﾞｺｰﾄﾞ"
                                     << "メッセージコード";
    QTest::newRow("letter case and width") << "ａｂｃ"
                                           << "ABC";
    QTest::newRow("inside a keyword") << "使い方"
                                      << "ヘルプの使い方";
    QTest::newRow("nothing") << "存在しない"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHelpViewer::find()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    HelpPages pages;
    const HelpIndex index = HelpIndex::Scan(pages.path());
    const int row = index.Find(typed);
    QCOMPARE(row >= 0 ? index.Keywords().at(row) : QString(), found);
}

void TestHelpViewer::viewerOpensPages()
{
    HelpPages pages;
    HelpViewer viewer(pages.path());
    QWidget owner;
    viewer.ShowContents(&owner);
    QVERIFY(viewer.Window()->isVisible());
    QCOMPARE(shownFile(viewer), QStringLiteral("contents.html"));
    viewer.ShowTopic(&owner, 100);
    QCOMPARE(shownFile(viewer), QStringLiteral("context-100.html"));
    viewer.ShowHelpOnHelp(&owner);
    QCOMPARE(shownFile(viewer), QStringLiteral("helponhelp.html"));
    QVERIFY(viewer.Window()->Browser()->toPlainText().contains(QStringLiteral("ヘルプの使い方")));
    // Back and forward walk the pages shown.
    auto *back = viewer.Window()->findChild<QPushButton *>(QStringLiteral("BackButton"));
    QVERIFY(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(shownFile(viewer), QStringLiteral("context-100.html"));
}

void TestHelpViewer::missingPageIsReportedInTheWindow()
{
    HelpPages pages;
    HelpViewer viewer(pages.path());
    viewer.ShowTopic(nullptr, 501);
    const QString text = viewer.Window()->Browser()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("見つかりません")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("context-501.html")));

    HelpViewer nowhere(pages.path() + QStringLiteral("/none"));
    nowhere.ShowContents(nullptr);
    QVERIFY(nowhere.Window()->Browser()->toPlainText().contains(QStringLiteral("contents.html")));
}

void TestHelpViewer::keywordSearchOpensChosenPage()
{
    HelpPages pages;
    HelpViewer viewer(pages.path());
    viewer.ShowKeywordSearch(nullptr);
    HelpKeywordDialog *search = viewer.Window()->KeywordSearch();
    QVERIFY(search && search->isVisible());
    QCOMPARE(shownFile(viewer), QStringLiteral("contents.html"));

    auto *text = search->findChild<QLineEdit *>(QStringLiteral("SearchText"));
    auto *keywords = search->findChild<QListWidget *>(QStringLiteral("KeywordList"));
    auto *pagesList = search->findChild<QListWidget *>(QStringLiteral("PageList"));
    text->insert(QStringLiteral("ﾌｧｲﾙ"));
    QCOMPARE(keywords->currentItem()->text(), QStringLiteral("ファイルの選択"));
    QCOMPARE(pagesList->count(), 1);
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(shownFile(viewer), QStringLiteral("context-100.html"));

    text->clear();
    text->insert(QStringLiteral("メッセージコード"));
    QCOMPARE(pagesList->count(), 2);
    pagesList->setCurrentRow(1);
    QTest::mouseClick(search->findChild<QPushButton *>(QStringLiteral("ShowButton")),
                      Qt::LeftButton);
    QCOMPARE(shownFile(viewer), QStringLiteral("messages.html"));
}

void TestHelpViewer::windowFollowsItsOwner()
{
    HelpPages pages;
    HelpViewer viewer(pages.path());
    QWidget mainWindow;
    viewer.ShowContents(&mainWindow);
    QCOMPARE(viewer.Window()->parentWidget(), &mainWindow);
    {
        // Beside a modal dialog the help has to belong to it to be usable.
        QDialog dialog(&mainWindow);
        viewer.ShowTopic(&dialog, 100);
        QCOMPARE(viewer.Window()->parentWidget(), &dialog);
        QVERIFY(viewer.Window()->isWindow());
        QVERIFY(viewer.Window()->isVisible());
    }
    QVERIFY(!viewer.Window());
    viewer.ShowContents(&mainWindow);
    QCOMPARE(viewer.Window()->parentWidget(), &mainWindow);
}

// A window named by its caption, its page a read-only document whose text,
// caret and selection a screen reader reads and moves.
void TestHelpViewer::readByScreenReaders()
{
    HelpPages pages;
    HelpViewer viewer(pages.path());
    viewer.ShowHelpOnHelp(nullptr);
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(viewer.Window());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("コール･リンク ヘルプ"));

    QTextBrowser *browser = viewer.Window()->Browser();
    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(browser);
    QVERIFY(page);
    QCOMPARE(page->role(), QAccessible::Document);
    QCOMPARE(page->text(QAccessible::Name), QStringLiteral("ヘルプの本文"));
    QVERIFY(page->state().readOnly);
    QAccessibleTextInterface *text = page->textInterface();
    QVERIFY(text);
    const QString plain = browser->toPlainText();
    QCOMPARE(text->characterCount(), int(plain.size()));
    QCOMPARE(text->text(0, text->characterCount()), plain);
    QCOMPARE(text->text(2, 5), plain.mid(2, 3));
    text->setSelection(0, 1, 4);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 4);
    QCOMPARE(browser->textCursor().selectedText(), plain.mid(1, 3));
    text->setCursorPosition(3);
    QCOMPARE(text->cursorPosition(), 3);
    QCOMPARE(text->selectionCount(), 0);
    // Other windows keep Qt's own reading.
    QTextBrowser other;
    QVERIFY(QAccessible::queryAccessibleInterface(&other)->role() != QAccessible::Document);
}

void TestHelpViewer::shippedPagesAreComplete()
{
    const QString dir = QStringLiteral(CALLLINK_SOURCE_DATA "/help");
    for (const char *page :
         {"contents.html", "helponhelp.html", "context-100.html", "context-501.html"})
        QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(page)), page);
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)[^\"]*\""));
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.html")}, QDir::Files);
    for (const QString &name : files) {
        QFile f(dir + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        for (const QRegularExpressionMatch &m : link.globalMatch(html)) {
            const QString target = m.captured(1);
            QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + target),
                     qPrintable(name + QStringLiteral(" links to a missing ") + target));
        }
    }
    QVERIFY(!HelpIndex::Scan(dir).Keywords().isEmpty());
}

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"
