// Text from files, the user and the modem is shown as it stands: markup in it is
// neither rendered nor followed, so an image it names is never read.

#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/addressbook/MainWindow.h"
#include "gui/platform/QtMessageBoxes.h"
#include "gui/transmit/AutoRun.h"
#include "gui/transmit/AutoSave.h"
#include "ui_PB_Form.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace calllink;
using namespace calllink::test;

namespace {

// A named pipe that tells whether anybody opened it to read. Rendering an image
// from it would block for good; a thread waiting on the writing end lets every
// such reader go at once (it sees the end of the file) and notes that it came.
class PipeTrap
{
public:
    explicit PipeTrap(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::mkfifo(m_path.constData(), 0600) != 0)
            qFatal("cannot make the pipe %s", m_path.constData());
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::open(m_path.constData(), O_WRONLY);
                if (m_closing) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                m_opened = true;
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }

    ~PipeTrap()
    {
        // Opening the reading end without waiting releases the waiting writer.
        m_closing = true;
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        m_thread.join();
        if (fd >= 0)
            ::close(fd);
    }

    // A reader is let go only after this is set, so it is settled when asked.
    bool opened() const { return m_opened; }

private:
    QByteArray m_path;
    std::thread m_thread;
    std::atomic<bool> m_opened = false;
    std::atomic<bool> m_closing = false;
};

// An image that names the pipe, relative to the working directory.
const QString Markup = QStringLiteral("<img src=\"trap\"><b>太字</b>");

// A temporary working directory holding the pipe (and a catalogue when given).
class TrapDir
{
public:
    TrapDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~TrapDir() { QDir::setCurrent(m_previous); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Builds a window that shows Markup in one place and returns that label; the
// window lives in `keep` for as long as the check needs it.
using Place =
    std::function<QLabel *(TestContext &, TrapDir &, std::vector<std::shared_ptr<QObject>> &)>;

QLabel *autoRunLabel(TestContext &tc, TrapDir &dir, std::vector<std::shared_ptr<QObject>> &keep,
                     const char *name)
{
    const QString file = tc.writeText(dir.path(Markup + QStringLiteral(".cla")),
                                      QStringLiteral("[AutoSend]\nTitle=%1\nComment=%1\n"
                                                     "Dial=%1\nMessage=%1\nEndCode=##\n")
                                          .arg(Markup));
    tc.context->CancelFlag = true;
    auto window = std::make_shared<AutoRun>(*tc.context, file);
    keep.push_back(window);
    QSignalSpy ready(window.get(), &AutoRun::Ready);
    if (!ready.wait())
        qFatal("the auto-send window did not load");
    if (qstrcmp(name, "Message") == 0)
        window->ShowStatus(Markup);
    return window->findChild<QLabel *>(QLatin1String(name));
}

QLabel *autoSaveLabel(TestContext &tc, TrapDir &dir, std::vector<std::shared_ptr<QObject>> &keep,
                      const char *name)
{
    auto host = std::make_shared<TransmitHost>(*tc.context, QString());
    host->dialNo.setText(Markup);
    host->messageText.setText(Markup);
    auto dialog =
        std::make_shared<AutoSave>(*tc.context, dir.path(Markup + QStringLiteral(".cla")));
    // The dialog is the host's child: it goes first.
    keep.push_back(dialog);
    keep.push_back(host);
    dialog->show();
    return dialog->findChild<QLabel *>(QLatin1String(name));
}

QLabel *mainWindowLabel(TestContext &tc, TrapDir &dir, std::vector<std::shared_ptr<QObject>> &keep,
                        const char *name)
{
    tc.writeText(dir.path(QStringLiteral("LinkCons.DAT")),
                 QStringLiteral("[PBType]\nCount=1\nType1=%1\n[Type1]\nEndCode=##\n").arg(Markup));
    tc.writeText(tc.context->CurrentFile,
                 QStringLiteral("[Member]\nCount=1\nMember1=%1\n[Member1]\nDial=03\n").arg(Markup));
    auto window = std::make_shared<MainWindow>(*tc.context);
    keep.push_back(window);
    window->show();
    if (qstrcmp(name, "Message") == 0)
        window->ShowStatus(Markup);
    return window->findChild<QLabel *>(QLatin1String(name));
}

} // namespace

class PlainTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels_data();
    void labels();
    void messageBox();
};

void PlainTextTest::labels_data()
{
    QTest::addColumn<Place>("place");
    const auto row = [](const char *tag, auto build, const char *name) {
        QTest::newRow(tag) << Place(
            [=](TestContext &tc, TrapDir &dir, auto &keep) { return build(tc, dir, keep, name); });
    };
    row("AutoRun FileName", autoRunLabel, "FileName");
    row("AutoRun TiTleText", autoRunLabel, "TiTleText");
    row("AutoRun CommentText", autoRunLabel, "CommentText");
    row("AutoRun DialNoText", autoRunLabel, "DialNoText");
    row("AutoRun MessageText", autoRunLabel, "MessageText");
    row("AutoRun status", autoRunLabel, "Message");
    row("AutoSave FileName", autoSaveLabel, "FileName");
    row("AutoSave DialNo", autoSaveLabel, "DialNo");
    row("AutoSave MessageText", autoSaveLabel, "MessageText");
    row("PB_Form PBTypeText", mainWindowLabel, "PBTypeText");
    row("PB_Form status", mainWindowLabel, "Message");
}

void PlainTextTest::labels()
{
    QFETCH(Place, place);
    TestContext tc;
    TrapDir dir;
    PipeTrap trap(dir.path(QStringLiteral("trap")));
    std::vector<std::shared_ptr<QObject>> keep;

    QLabel *label = place(tc, dir, keep);
    QVERIFY(label);
    // Painting lays the text out, which is when an image would be fetched.
    label->window()->grab();

    QVERIFY2(!trap.opened(), "the image named in the text was read");
    QVERIFY2(label->text().contains(Markup), qPrintable(label->text()));
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void PlainTextTest::messageBox()
{
    TrapDir dir;
    PipeTrap trap(dir.path(QStringLiteral("trap")));
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            qFatal("the message box is not open");
        box->grab();
        shown = box->text();
        format = box->textFormat();
        box->accept();
    });

    QtMessageBoxes boxes;
    BoxRequest request;
    request.title = Markup;
    request.text = QStringLiteral("宛先 ") + Markup;
    boxes.Show(nullptr, request);

    QVERIFY2(!trap.opened(), "the image named in the text was read");
    QCOMPARE(shown, request.text);
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(PlainTextTest)
#include "tst_plaintext.moc"
