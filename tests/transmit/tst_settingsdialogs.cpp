#include "core/transmit/SerialDevices.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/transmit/ModemForm.h"
#include "gui/transmit/PBSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

using namespace calllink;
using test::control;

namespace {

// "Field=value" pairs over the settings the dialogs edit.
void set(ModemSettings &s, const QString &field, const QString &value)
{
    if (field == QLatin1String("Port"))
        s.Port = static_cast<qint16>(value.toInt());
    else if (field == QLatin1String("BaudRate"))
        s.BaudRate = value;
    else if (field == QLatin1String("PBXFlag"))
        s.PBXFlag = value;
    else if (field == QLatin1String("PBXNumber"))
        s.PBXNumber = value;
    else if (field == QLatin1String("PBXCommand"))
        s.PBXCommand = value;
    else if (field == QLatin1String("StartInit"))
        s.StartInit = value;
    else if (field == QLatin1String("EndInit"))
        s.EndInit = value;
    else if (field == QLatin1String("DialCommand"))
        s.DialCommand = value;
    else if (field == QLatin1String("PushCommand"))
        s.PushCommand = value;
    else if (field == QLatin1String("KillCommand"))
        s.KillCommand = value;
    else
        qFatal("unknown field %s", qPrintable(field));
}

QStringList describe(const ModemSettings &s)
{
    return {QStringLiteral("Port=%1").arg(s.Port),
            QStringLiteral("BaudRate=") + s.BaudRate,
            QStringLiteral("StartInit=") + s.StartInit,
            QStringLiteral("EndInit=") + s.EndInit,
            QStringLiteral("PBXFlag=") + s.PBXFlag,
            QStringLiteral("PBXNumber=") + s.PBXNumber,
            QStringLiteral("PBXCommand=") + s.PBXCommand,
            QStringLiteral("DialCommand=") + s.DialCommand,
            QStringLiteral("PushCommand=") + s.PushCommand,
            QStringLiteral("KillCommand=") + s.KillCommand,
            QStringLiteral("StartTimer=%1").arg(s.StartTimer),
            QStringLiteral("EndTimer=%1").arg(s.EndTimer)};
}

QStringList describeWith(ModemSettings s, const QStringList &changes)
{
    for (const QString &change : changes)
        set(s, change.section(QLatin1Char('='), 0, 0), change.section(QLatin1Char('='), 1));
    return describe(s);
}

int checkedIndex(const QWidget *form, const QString &array, int size)
{
    for (int i = 0; i < size; ++i) {
        if (control<QRadioButton>(form, QStringLiteral("%1_%2").arg(array).arg(i))->isChecked())
            return i;
    }
    return -1;
}

} // namespace

class TestSettingsDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void timingShowsPair_data();
    void timingShowsPair();
    void timingOkAndCancel_data();
    void timingOkAndCancel();

    void modemFormLoads_data();
    void modemFormLoads();
    void modemFormOkMapping_data();
    void modemFormOkMapping();
    void modemFormCancelChangesNothing();
    void offHookCommandWarnedOnce_data();
    void offHookCommandWarnedOnce();
    void portDevices_data();
    void portDevices();
    void serialDevicesListed();

private:
    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<QWidget> mainWindow;
};

void TestSettingsDialogs::init()
{
    ctx = std::make_unique<test::TestContext>();
    LoadSettings(*ctx->store, ctx->context->Modem);
    mainWindow = std::make_unique<QWidget>();
    mainWindow->setGeometry(120, 80, 586, 357);
}

void TestSettingsDialogs::cleanup()
{
    mainWindow.reset();
    ctx.reset();
}

void TestSettingsDialogs::timingShowsPair_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("startBar");
    QTest::addColumn<int>("endBar");

    QTest::newRow("defaults") << 18 << 10 << 18 << 10;
    QTest::newRow("both ends") << 0 << 60 << 0 << 60;
    QTest::newRow("outside the bars shows their ends") << 75 << -3 << 60 << 0;
}

void TestSettingsDialogs::timingShowsPair()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, startBar);
    QFETCH(int, endBar);
    ctx->context->Modem.StartTimer = static_cast<qint16>(start);
    ctx->context->Modem.EndTimer = static_cast<qint16>(end);

    PBSet timing(*ctx->context, mainWindow.get(), mainWindow.get());
    timing.show();
    QCOMPARE(timing.windowTitle(), QStringLiteral("ホケットベルの環境設定"));
    QCOMPARE(timing.frameGeometry().topLeft(), test::centredCorner(&timing, mainWindow.get()));
    QCOMPARE(control<QScrollBar>(&timing, QStringLiteral("StartSetTime"))->value(), startBar);
    QCOMPARE(control<QScrollBar>(&timing, QStringLiteral("EndSetTime"))->value(), endBar);
    QCOMPARE(control<QLabel>(&timing, QStringLiteral("StartSetText"))->text(),
             QStringLiteral("%1秒").arg(startBar));
    QCOMPARE(control<QLabel>(&timing, QStringLiteral("EndSetText"))->text(),
             QStringLiteral("%1秒").arg(endBar));
}

void TestSettingsDialogs::timingOkAndCancel_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("startSteps");
    QTest::addColumn<int>("endSteps");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("newStart");
    QTest::addColumn<int>("newEnd");

    QTest::newRow("OK stores the bars") << 18 << -18 << 1 << true << 0 << 11;
    QTest::newRow("Cancel keeps the pair") << 18 << -18 << 1 << false << 18 << 10;
    QTest::newRow("OK stores a time beyond the bar at its end") << 75 << 0 << 0 << true << 60 << 10;
}

void TestSettingsDialogs::timingOkAndCancel()
{
    QFETCH(int, start);
    QFETCH(int, startSteps);
    QFETCH(int, endSteps);
    QFETCH(bool, confirm);
    QFETCH(int, newStart);
    QFETCH(int, newEnd);
    ctx->context->Modem.StartTimer = static_cast<qint16>(start);

    PBSet timing(*ctx->context, mainWindow.get(), mainWindow.get());
    timing.show();
    const auto step = [](QScrollBar *bar, int steps) {
        for (int i = 0; i < qAbs(steps); ++i)
            QTest::keyClick(bar, steps < 0 ? Qt::Key_Left : Qt::Key_Right);
    };
    step(control<QScrollBar>(&timing, QStringLiteral("StartSetTime")), startSteps);
    step(control<QScrollBar>(&timing, QStringLiteral("EndSetTime")), endSteps);
    QCOMPARE(control<QLabel>(&timing, QStringLiteral("StartSetText"))->text(),
             QStringLiteral("%1秒").arg(qBound(0, start + startSteps, 60)));
    QTest::mouseClick(control<QPushButton>(&timing, confirm ? QStringLiteral("OKCommand")
                                                            : QStringLiteral("CancelCommand")),
                      Qt::LeftButton);

    QVERIFY(!timing.isVisible());
    QCOMPARE(ctx->context->Modem.StartTimer, qint16(newStart));
    QCOMPARE(ctx->context->Modem.EndTimer, qint16(newEnd));
}

void TestSettingsDialogs::modemFormLoads_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("flag");

    QTest::newRow("defaults") << QStringList() << 0 << "1200" << int(Qt::Unchecked);
    QTest::newRow("COM 3 at 9600 on an extension")
        << QStringList{"Port=3", "BaudRate=9600", "PBXFlag=1"} << 2 << "9600" << int(Qt::Checked);
    QTest::newRow("empty speed selects 300")
        << QStringList{"BaudRate="} << 0 << "300" << int(Qt::Unchecked);
    QTest::newRow("unknown speed leaves 1200")
        << QStringList{"BaudRate=57600"} << 0 << "1200" << int(Qt::Unchecked);
    QTest::newRow("part of a caption selects it")
        << QStringList{"BaudRate=96"} << 0 << "9600" << int(Qt::Unchecked);
    QTest::newRow("port beyond COM 4 selects none")
        << QStringList{"Port=7"} << -1 << "1200" << int(Qt::Unchecked);
    QTest::newRow("port 0 selects none")
        << QStringList{"Port=0"} << -1 << "1200" << int(Qt::Unchecked);
    QTest::newRow("flag 2 shows half ticked")
        << QStringList{"PBXFlag=2"} << 0 << "1200" << int(Qt::PartiallyChecked);
    QTest::newRow("empty flag is an extension, half ticked")
        << QStringList{"PBXFlag="} << 0 << "1200" << int(Qt::PartiallyChecked);
}

void TestSettingsDialogs::modemFormLoads()
{
    QFETCH(QStringList, stored);
    QFETCH(int, port);
    QFETCH(QString, speed);
    QFETCH(int, flag);
    for (const QString &s : stored)
        set(ctx->context->Modem, s.section(QLatin1Char('='), 0, 0), s.section(QLatin1Char('='), 1));

    ModemForm form(*ctx->context, mainWindow.get());
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("通信環境の設定"));
    QCOMPARE(form.frameGeometry().topLeft(), test::centredCorner(&form, mainWindow.get()));
    QCOMPARE(checkedIndex(&form, QStringLiteral("Port"), 4), port);
    const int speedIndex = checkedIndex(&form, QStringLiteral("BPSOption"), 6);
    QVERIFY(speedIndex >= 0);
    QCOMPARE(control<QRadioButton>(&form, QStringLiteral("BPSOption_%1").arg(speedIndex))->text(),
             speed);
    QCOMPARE(int(control<QCheckBox>(&form, QStringLiteral("OutFlag"))->checkState()), flag);
    const bool extension = flag != Qt::Unchecked;
    for (const char *name : {"Label5", "Label6", "OutText", "OutSepText"})
        QCOMPARE(control<QWidget>(&form, QLatin1String(name))->isEnabled(), extension);

    const auto text = [&](const char *name) {
        return control<QLineEdit>(&form, QLatin1String(name))->text();
    };
    QCOMPARE(text("StartInitText"), QStringLiteral("ATE1V1Q0"));
    QCOMPARE(text("EndInitText"), QStringLiteral("ATE1V1Q0"));
    QCOMPARE(text("DialATText"), QStringLiteral("ATDT"));
    QCOMPARE(text("MesATText"), QStringLiteral("ATDT"));
    QCOMPARE(text("KillText"), QStringLiteral("ATH0"));
    QCOMPARE(text("OutText"), QStringLiteral("0"));
    QCOMPARE(text("OutSepText"), QStringLiteral(","));
    QVERIFY(control<QLineEdit>(&form, QStringLiteral("OutText"))->alignment() & Qt::AlignRight);
}

void TestSettingsDialogs::modemFormOkMapping_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("changed");

    QTest::newRow("nothing touched") << QStringList() << QStringList() << QStringList();
    QTest::newRow("empty speed stores 300")
        << QStringList{"BaudRate="} << QStringList() << QStringList{"BaudRate=300"};
    QTest::newRow("unknown speed stores 1200")
        << QStringList{"BaudRate=57600"} << QStringList() << QStringList{"BaudRate=1200"};
    QTest::newRow("port beyond COM 4 kept")
        << QStringList{"Port=7"} << QStringList() << QStringList{"Port=7"};
    QTest::newRow("picking a port replaces one beyond COM 4")
        << QStringList{"Port=7"} << QStringList{"click Port_2"} << QStringList{"Port=3"};
    QTest::newRow("half-ticked flag kept")
        << QStringList{"PBXFlag=2"} << QStringList() << QStringList{"PBXFlag=2"};
    QTest::newRow("clicking a half-ticked flag ticks it")
        << QStringList{"PBXFlag="} << QStringList{"click OutFlag"} << QStringList{"PBXFlag=1"};
    // Qt's toggle reads a half tick as ticked.
    QTest::newRow("a screen reader's toggle clears a half-ticked flag")
        << QStringList{"PBXFlag="} << QStringList{"toggle OutFlag"} << QStringList{"PBXFlag=0"};
    QTest::newRow("a screen reader's toggle clears the flag")
        << QStringList{"PBXFlag=1"} << QStringList{"toggle OutFlag"} << QStringList{"PBXFlag=0"};
    QTest::newRow("clearing the flag keeps the prefix texts")
        << QStringList{"PBXFlag=1"}
        << QStringList{"type OutText 9", "type OutSepText W", "click OutFlag"}
        << QStringList{"PBXFlag=0", "PBXNumber=09", "PBXCommand=,W"};
    QTest::newRow("every field") << QStringList()
                                 << QStringList{"click Port_3",         "click BPSOption_5",
                                                "type StartInitText Z", "type EndInitText &F",
                                                "type DialATText W",    "type MesATText ;",
                                                "type KillText 0",      "click OutFlag"}
                                 << QStringList{"Port=4",
                                                "BaudRate=19200",
                                                "StartInit=ATE1V1Q0Z",
                                                "EndInit=ATE1V1Q0&F",
                                                "DialCommand=ATDTW",
                                                "PushCommand=ATDT;",
                                                "KillCommand=ATH00",
                                                "PBXFlag=1"};
}

void TestSettingsDialogs::modemFormOkMapping()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, changed);
    ModemSettings &modem = ctx->context->Modem;
    for (const QString &s : stored)
        set(modem, s.section(QLatin1Char('='), 0, 0), s.section(QLatin1Char('='), 1));
    const QStringList expected = describeWith(modem, changed);

    ModemForm form(*ctx->context, mainWindow.get());
    form.show();
    for (const QString &action : actions) {
        const QStringList words = action.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("click"))
            QTest::mouseClick(control<QAbstractButton>(&form, words[1]), Qt::LeftButton);
        else if (words[0] == QLatin1String("toggle"))
            QVERIFY(test::doAccessibleAction(control<QAbstractButton>(&form, words[1]),
                                             QAccessibleActionInterface::toggleAction()));
        else
            QTest::keyClicks(control<QLineEdit>(&form, words[1]), words[2]);
    }
    // The prefix fields follow the flag however it changed.
    const bool extension =
        control<QCheckBox>(&form, QStringLiteral("OutFlag"))->checkState() != Qt::Unchecked;
    for (const char *name : {"Label5", "Label6", "OutText", "OutSepText"})
        QCOMPARE(control<QWidget>(&form, QLatin1String(name))->isEnabled(), extension);
    QTest::mouseClick(control<QPushButton>(&form, QStringLiteral("OKCommand")), Qt::LeftButton);

    QVERIFY(!form.isVisible());
    QCOMPARE(describe(modem), expected);
    QVERIFY(ctx->readFile(keys::BasicSettingsFile).isEmpty());
}

void TestSettingsDialogs::modemFormCancelChangesNothing()
{
    const QStringList before = describe(ctx->context->Modem);
    ModemForm form(*ctx->context, mainWindow.get());
    form.show();
    QTest::mouseClick(control<QRadioButton>(&form, QStringLiteral("Port_3")), Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>(&form, QStringLiteral("BPSOption_0")), Qt::LeftButton);
    QTest::keyClicks(control<QLineEdit>(&form, QStringLiteral("KillText")), "Z");
    QTest::mouseClick(control<QCheckBox>(&form, QStringLiteral("OutFlag")), Qt::LeftButton);
    control<QComboBox>(&form, QStringLiteral("PortDevice_0"))->setEditText(QStringLiteral("/x"));
    QTest::mouseClick(control<QPushButton>(&form, QStringLiteral("CancelCommand")), Qt::LeftButton);

    QVERIFY(!form.isVisible());
    QCOMPARE(describe(ctx->context->Modem), before);
    QVERIFY(ctx->readFile(keys::BasicSettingsFile).isEmpty());
}

void TestSettingsDialogs::offHookCommandWarnedOnce_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<BoxAnswer>("answer");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ATH1, taken") << "ATH1" << BoxAnswer::Yes << 1 << "ATH0";
    QTest::newRow("ath1, kept") << "ath1" << BoxAnswer::No << 1 << "ath1";
    QTest::newRow("ATH0, no word") << "ATH0" << BoxAnswer::Yes << 0 << "ATH0";
}

// A stored hang-up command that takes the line off-hook is warned of once as
// the dialog opens, with "ATH0" offered.
void TestSettingsDialogs::offHookCommandWarnedOnce()
{
    QFETCH(QString, stored);
    QFETCH(BoxAnswer, answer);
    QFETCH(int, boxes);
    QFETCH(QString, shown);
    ctx->context->Modem.KillCommand = stored;
    ctx->boxes.answerNext(answer);
    ModemForm form(*ctx->context, mainWindow.get());
    form.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(ctx->boxes.shown.size(), qsizetype(boxes));
    if (boxes > 0) {
        QVERIFY(ctx->boxes.shown[0].text.contains(stored));
        QVERIFY(ctx->boxes.shown[0].text.contains(QStringLiteral("「ATH0」に直しますか")));
        QCOMPARE(ctx->boxes.shown[0].buttons, BoxButtons::YesNo);
    }
    QCOMPARE(control<QLineEdit>(&form, QStringLiteral("KillText"))->text(), shown);
}

void TestSettingsDialogs::portDevices_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("written");

    const QStringList defaults = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    QTest::newRow("defaults shown, nothing written")
        << QString() << defaults << QStringList{"", "", "", ""} << QStringList();
    QTest::newRow("stored devices shown")
        << "[Devices]\nCOM1=/dev/ttyUSB0\nCOM4=/dev/serial/by-id/usb-modem\n"
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/serial/by-id/usb-modem"}
        << QStringList{"", "", "", ""}
        << QStringList{"COM1=/dev/ttyUSB0", "COM4=/dev/serial/by-id/usb-modem"};
    QTest::newRow("only the changed port is written")
        << "[Devices]\nCOM1=/dev/ttyUSB0\n"
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}
        << QStringList{"", "/dev/ttyACM0", "", ""}
        << QStringList{"COM1=/dev/ttyUSB0", "COM2=/dev/ttyACM0"};
    // Stable names of USB adapters are often longer than any other setting.
    const QString longId = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_"
                           "D_AB0123456789CDEF-if00-port0";
    const QString longerId = longId + "-with-an-even-longer-serial-number-of-the-adapter";
    QTest::newRow("long device names kept whole")
        << "[Devices]\nCOM2=" + longId + "\n"
        << QStringList{"/dev/ttyS0", longId, "/dev/ttyS2", "/dev/ttyS3"}
        << QStringList{"", "", "", longerId} << QStringList{"COM2=" + longId, "COM4=" + longerId};
    QTest::newRow("an emptied port is written empty")
        << QString() << defaults << QStringList{"", "", "-", ""} << QStringList{"COM3="};
}

void TestSettingsDialogs::portDevices()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, written);
    if (!stored.isEmpty())
        ctx->writeText(keys::BasicSettingsFile, stored);

    ModemForm form(*ctx->context, mainWindow.get());
    form.show();
    for (int i = 0; i < 4; ++i) {
        auto *box = control<QComboBox>(&form, QStringLiteral("PortDevice_%1").arg(i));
        QVERIFY(box->isEditable());
        QCOMPARE(box->currentText(), shown[i]);
        if (typed[i] == QLatin1String("-"))
            box->lineEdit()->clear();
        else if (!typed[i].isEmpty())
            box->setEditText(typed[i]);
    }
    QTest::mouseClick(control<QPushButton>(&form, QStringLiteral("OKCommand")), Qt::LeftButton);

    QCOMPARE(test::SectionLines(*ctx, keys::BasicSettingsFile, keys::devices::Section), written);
    for (int i = 0; i < 4; ++i) {
        const QString expected = typed[i] == QLatin1String("-") ? QString()
                                 : typed[i].isEmpty()           ? shown[i]
                                                                : typed[i];
        QCOMPARE(ReadPortDevice(*ctx->store, i + 1), expected);
    }
}

void TestSettingsDialogs::serialDevicesListed()
{
    const QString root = ctx->path(QStringLiteral("dev"));
    for (const char *name : {"ttyS10", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM0", "tty0",
                             "ttyprintk", "console", "serial/by-id/usb-FTDI_modem-if00-port0"})
        ctx->writeFile(root + QLatin1Char('/') + QLatin1String(name), QByteArray());
    QCOMPARE(ListSerialDevices(root),
             (QStringList{root + "/ttyS2", root + "/ttyS10", root + "/ttyUSB0", root + "/ttyUSB1",
                          root + "/ttyACM0", root + "/serial/by-id/usb-FTDI_modem-if00-port0"}));
    QVERIFY(ListSerialDevices(ctx->path(QStringLiteral("none"))).isEmpty());
}

QTEST_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"
