#include "gui/transmit/ModemForm.h"

#include "ui_ModemForm.h"

#include "core/platform/MessageBox.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/AppContext.h"
#include "core/transmit/SerialDevices.h"
#include "gui/platform/DialogFrame.h"

#include <QAbstractItemView>

namespace calllink {

ModemForm::ModemForm(AppContext &context, QWidget *mainWindow)
    : QDialog(mainWindow), m_context(context), m_ui(std::make_unique<Ui::ModemForm>())
{
    m_ui->setupUi(this);
    Port = {m_ui->Port_0, m_ui->Port_1, m_ui->Port_2, m_ui->Port_3};
    BPSOption = {m_ui->BPSOption_0, m_ui->BPSOption_1, m_ui->BPSOption_2,
                 m_ui->BPSOption_3, m_ui->BPSOption_4, m_ui->BPSOption_5};
    PortDevice = {m_ui->PortDevice_0, m_ui->PortDevice_1, m_ui->PortDevice_2, m_ui->PortDevice_3};
    MakeFixedDialog(this);
    CentreOver(this, mainWindow);

    const ModemSettings &modem = m_context.Modem;
    loadPort();
    loadSpeed();
    m_ui->StartInitText->setText(modem.StartInit);
    m_ui->EndInitText->setText(modem.EndInit);
    m_ui->KillText->setText(modem.KillCommand);
    m_ui->DialATText->setText(modem.DialCommand);
    m_ui->MesATText->setText(modem.PushCommand);
    loadExtensionLine();
    applyOutFlagRule();
    loadDevices();

    // On the change of state, however it comes (a click, the keyboard, a screen
    // reader's toggle action).
    connect(m_ui->OutFlag, &QCheckBox::stateChanged, this, [this](int state) {
        // A stored flag other than "0" or "1" shows half ticked until the user
        // decides; from then on the box has two states.
        if (state != Qt::PartiallyChecked)
            m_ui->OutFlag->setTristate(false);
        applyOutFlagRule();
    });
    connect(m_ui->OKCommand, &QPushButton::clicked, this, &ModemForm::confirm);
    // Once the dialog shows: older settings may hold a hang-up that takes
    // the line off-hook at the end of every send.
    if (TakesLineOffHook(modem.KillCommand))
        QMetaObject::invokeMethod(this, &ModemForm::offerHangUpCommand, Qt::QueuedConnection);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

ModemForm::~ModemForm() = default;

// A stored port outside COM1 to COM4 selects no option; OK keeps it unless the
// user picks one.
void ModemForm::loadPort()
{
    const int port = m_context.Modem.Port;
    if (port >= 1 && port <= Port.size()) {
        Port[port - 1]->setChecked(true);
        return;
    }
    for (QRadioButton *option : Port) {
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
}

// The first option whose caption contains the stored speed wins, so an empty speed
// selects "300"; with no match "1200" stays selected.
void ModemForm::loadSpeed()
{
    BPSOption[1]->setChecked(true);
    for (QRadioButton *option : BPSOption) {
        if (option->text().contains(m_context.Modem.BaudRate)) {
            option->setChecked(true);
            break;
        }
    }
}

// Any flag but "0" means an extension line; one that is neither "0" nor "1" shows
// half ticked and is kept as stored unless the user clicks the box.
void ModemForm::loadExtensionLine()
{
    const ModemSettings &modem = m_context.Modem;
    if (modem.PBXFlag == QStringLiteral("0")) {
        m_ui->OutFlag->setCheckState(Qt::Unchecked);
    } else if (modem.PBXFlag == QStringLiteral("1")) {
        m_ui->OutFlag->setCheckState(Qt::Checked);
    } else {
        m_ui->OutFlag->setTristate(true);
        m_ui->OutFlag->setCheckState(Qt::PartiallyChecked);
    }
    m_ui->OutText->setText(modem.PBXNumber);
    m_ui->OutSepText->setText(modem.PBXCommand);
}

void ModemForm::loadDevices()
{
    const QStringList present = ListSerialDevices();
    for (int i = 0; i < PortDevice.size(); ++i) {
        QComboBox *box = PortDevice[i];
        box->addItems(present);
        box->setCurrentText(ReadPortDevice(m_context.Store, i + 1));
        // Stable by-id names are long: let the list open wider than the box.
        int widest = box->width();
        for (const QString &path : present)
            widest = qMax(widest, box->fontMetrics().horizontalAdvance(path) + 32);
        box->view()->setMinimumWidth(widest);
    }
}

void ModemForm::applyOutFlagRule()
{
    const bool extension = m_ui->OutFlag->checkState() != Qt::Unchecked;
    m_ui->Label5->setEnabled(extension);
    m_ui->Label6->setEnabled(extension);
    m_ui->OutText->setEnabled(extension);
    m_ui->OutSepText->setEnabled(extension);
}

void ModemForm::confirm()
{
    // A device write that failed has been reported by the store; nothing else has
    // changed yet and the user may try again.
    if (writeDevices() != 0)
        return;

    ModemSettings &modem = m_context.Modem;
    for (int i = 0; i < Port.size(); ++i) {
        if (Port[i]->isChecked())
            modem.Port = static_cast<qint16>(i + 1);
    }
    for (QRadioButton *option : BPSOption) {
        if (option->isChecked())
            modem.BaudRate = option->text();
    }
    modem.StartInit = m_ui->StartInitText->text();
    modem.EndInit = m_ui->EndInitText->text();
    modem.KillCommand = m_ui->KillText->text();
    modem.DialCommand = m_ui->DialATText->text();
    modem.PushCommand = m_ui->MesATText->text();
    switch (m_ui->OutFlag->checkState()) {
    case Qt::Unchecked:
        modem.PBXFlag = QStringLiteral("0");
        break;
    case Qt::Checked:
        modem.PBXFlag = QStringLiteral("1");
        break;
    case Qt::PartiallyChecked:
        break;
    }
    modem.PBXNumber = m_ui->OutText->text();
    modem.PBXCommand = m_ui->OutSepText->text();
    accept();
}

void ModemForm::offerHangUpCommand()
{
    BoxRequest request;
    request.title = windowTitle();
    request.text = QStringLiteral("回線切断コマンド「%1」は回線を切断せず、送信のたびに回線を"
                                  "つないだままにします。\n「%2」に直しますか?")
                       .arg(m_ui->KillText->text(), HangUpCommand);
    request.icon = BoxIcon::Exclamation;
    request.buttons = BoxButtons::YesNo;
    if (m_context.Boxes.Show(this, request) == BoxAnswer::Yes)
        m_ui->KillText->setText(HangUpCommand);
}

// Only devices that differ from the file are written, so a plain OK leaves the
// file as it was.
int ModemForm::writeDevices()
{
    ProfileStore &store = m_context.Store;
    const QString &file = keys::BasicSettingsFile;
    ProfileTransaction transaction(store, file);
    bool changed = false;
    for (int i = 0; i < PortDevice.size(); ++i) {
        const QString device = PortDevice[i]->currentText().trimmed();
        if (device == ReadPortDevice(store, i + 1))
            continue;
        store.WriteProfileValue(file, keys::devices::Section, keys::devices::port(i + 1), device);
        changed = true;
    }
    return changed ? transaction.commit() : 0;
}

} // namespace calllink
