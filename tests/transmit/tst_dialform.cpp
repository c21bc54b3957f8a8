#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/MemberForm.h"
#include "gui/addressbook/UserMessageSet.h"
#include "gui/transmit/DialForm.h"
#include "ui_PB_Form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace calllink;
using test::control;

namespace {

const QString Document = QStringLiteral("Book.clk");

enum class Opener { MainCallNumber, MainMessage, DestinationEditor, MessageEditor };
enum class Finish { Ok, Cancel, ClearThenOk };

QString key(int i)
{
    return QStringLiteral("DialBotton_%1").arg(i);
}

} // namespace

Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(Finish)

class TestDialForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openers_data();
    void openers();
    void typedTextIsWrittenUnfiltered();
    void helpTopic_data();
    void helpTopic();

private:
    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<test::AddressBookWindow> main;
};

void TestDialForm::init()
{
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, test::EditorCatalogue);
    ctx->writeText(Document, QStringLiteral("[Member]\nCount=1\nMember1=一郎\n[Member1]\nDial=03-\n"
                                            "MessageCount=1\nMessage1=朝\nMessageCode1=*2\n"));
    ctx->context->CurrentFile = Document;
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    main->window.show();
}

void TestDialForm::cleanup()
{
    main.reset();
    ctx.reset();
}

void TestDialForm::openers_data()
{
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<Finish>("finish");
    QTest::addColumn<QString>("result");

    // The keys pressed are 1, 2 and the last one, which types "-" for a call
    // number and "#" for a message code.
    QTest::newRow("main window call number, OK")
        << Opener::MainCallNumber << Finish::Ok << "03-12-";
    QTest::newRow("main window call number, Cancel")
        << Opener::MainCallNumber << Finish::Cancel << "03-";
    QTest::newRow("main window call number, Clear then OK")
        << Opener::MainCallNumber << Finish::ClearThenOk << "1";
    QTest::newRow("main window message, OK") << Opener::MainMessage << Finish::Ok << "*212#";
    QTest::newRow("main window message, Cancel") << Opener::MainMessage << Finish::Cancel << "*2";
    QTest::newRow("destination editor, OK") << Opener::DestinationEditor << Finish::Ok << "03-12-";
    QTest::newRow("destination editor, Cancel")
        << Opener::DestinationEditor << Finish::Cancel << "03-";
    QTest::newRow("message entry editor, OK") << Opener::MessageEditor << Finish::Ok << "*212#";
    QTest::newRow("message entry editor, Cancel")
        << Opener::MessageEditor << Finish::Cancel << "*2";
    QTest::newRow("message entry editor, Clear then OK")
        << Opener::MessageEditor << Finish::ClearThenOk << "1";
}

void TestDialForm::openers()
{
    QFETCH(Opener, opener);
    QFETCH(Finish, finish);
    QFETCH(QString, result);
    const bool messageMode = opener == Opener::MainMessage || opener == Opener::MessageEditor;

    QString opened;
    QString starCaption;
    bool starEnabled = true;
    QString lastCaption;
    QWidget *centredOn = nullptr;
    QPoint padCorner;
    QPoint expectedCorner;
    const std::function<void(DialForm *)> drive = [&](DialForm *pad) {
        padCorner = pad->frameGeometry().topLeft();
        expectedCorner = test::centredCorner(pad, centredOn);
        auto *text = control<QLineEdit>(pad, QStringLiteral("DialNo"));
        opened = text->text();
        starCaption = control<QPushButton>(pad, key(9))->text();
        starEnabled = control<QPushButton>(pad, key(9))->isEnabled();
        lastCaption = control<QPushButton>(pad, key(11))->text();
        for (int i : {0, 1, 11})
            QTest::mouseClick(control<QPushButton>(pad, key(i)), Qt::LeftButton);
        if (finish == Finish::ClearThenOk) {
            QTest::mouseClick(control<QPushButton>(pad, QStringLiteral("ClearCommand")),
                              Qt::LeftButton);
            QVERIFY(text->text().isEmpty());
            QTest::mouseClick(control<QPushButton>(pad, key(0)), Qt::LeftButton);
        }
        QTest::mouseClick(control<QPushButton>(pad, finish == Finish::Cancel
                                                        ? QStringLiteral("CancelCommand")
                                                        : QStringLiteral("OkCommand")),
                          Qt::LeftButton);
    };

    QLineEdit *edited = nullptr;
    std::unique_ptr<QDialog> editor;
    switch (opener) {
    case Opener::MainCallNumber:
    case Opener::MainMessage: {
        ctx->context->DialPadMessageMode = !messageMode;
        edited = messageMode ? main->form().MessageText : main->form().DialNo;
        centredOn = &main->window;
        test::whenModal<DialForm>(drive);
        QTest::mouseClick(messageMode ? main->form().PhonBotton : main->form().PhonCommand,
                          Qt::LeftButton);
        QCOMPARE(ctx->context->DialPadMessageMode, messageMode);
        QCOMPARE(ctx->context->ActiveForm, &main->window);
        break;
    }
    case Opener::DestinationEditor: {
        ctx->context->MemberEditMode = true;
        ctx->context->DialPadMessageMode = true;
        auto form = std::make_unique<MemberForm>(*ctx->context, main->view, &main->window);
        form->show();
        edited = form->DialNo();
        centredOn = form.get();
        test::whenModal<DialForm>(drive);
        QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("PhonCommand")),
                          Qt::LeftButton);
        QVERIFY(!ctx->context->DialPadMessageMode);
        QCOMPARE(ctx->context->ActiveForm, form.get());
        editor = std::move(form);
        break;
    }
    case Opener::MessageEditor: {
        ctx->context->MessageEditMode = true;
        auto form = std::make_unique<UserMessageSet>(*ctx->context, main->view, &main->window);
        form->show();
        edited = form->MessageText();
        centredOn = form.get();
        test::whenModal<DialForm>(drive);
        QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("PhonBotton")),
                          Qt::LeftButton);
        QVERIFY(ctx->context->DialPadMessageMode);
        QCOMPARE(ctx->context->ActiveForm, form.get());
        editor = std::move(form);
        break;
    }
    }

    QCOMPARE(opened, messageMode ? QStringLiteral("*2") : QStringLiteral("03-"));
    QCOMPARE(starCaption, QStringLiteral("*"));
    QCOMPARE(starEnabled, messageMode);
    QCOMPARE(lastCaption, messageMode ? QStringLiteral("#") : QStringLiteral("-"));
    QCOMPARE(padCorner, expectedCorner);
    QCOMPARE(edited->text(), result);
    // The main window's boxes change only through their own pads.
    if (opener == Opener::DestinationEditor || opener == Opener::MessageEditor) {
        QCOMPARE(main->form().DialNo->text(), QStringLiteral("03-"));
        QCOMPARE(main->form().MessageText->text(), QStringLiteral("*2"));
    }
    QVERIFY(ctx->boxes.shown.isEmpty());
}

// The pad writes what was typed; the main window's own check then reports it.
void TestDialForm::typedTextIsWrittenUnfiltered()
{
    test::whenModal<DialForm>([](DialForm *pad) {
        QTest::keyClicks(control<QLineEdit>(pad, QStringLiteral("DialNo")), "ab;");
        QTest::keyClick(control<QLineEdit>(pad, QStringLiteral("DialNo")), Qt::Key_Return);
    });
    QTest::mouseClick(main->form().PhonCommand, Qt::LeftButton);
    QCOMPARE(main->form().DialNo->text(), QStringLiteral("03-ab;"));
    QCOMPARE(ctx->boxes.shown.size(), 1);
    QCOMPARE(ctx->boxes.shown.first().title, QStringLiteral("ダイアル文字エラー"));
    QVERIFY(!main->form().DialButton->isEnabled());
}

void TestDialForm::helpTopic_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("calls");

    const QStringList topic = {QStringLiteral("topic:501")};
    QTest::newRow("entry box") << "DialNo" << topic;
    QTest::newRow("first key") << key(0) << topic;
    QTest::newRow("last key") << key(11) << topic;
    QTest::newRow("Clear") << "ClearCommand" << topic;
    QTest::newRow("OK has no topic") << "OkCommand" << QStringList();
}

void TestDialForm::helpTopic()
{
    QFETCH(QString, focus);
    QFETCH(QStringList, calls);
    ctx->context->DialPadMessageMode = true;
    DialForm pad(*ctx->context, &main->window);
    pad.show();
    QWidget *target = control<QWidget>(&pad, focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(ctx->help.calls, calls);
    QVERIFY(pad.isVisible());
}

QTEST_MAIN(TestDialForm)
#include "tst_dialform.moc"
