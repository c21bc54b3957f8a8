#include "transmit/ModemForm.h"

#include "ui_ModemForm.h"

#include "platform/DialogFrame.h"
#include "platform/ProfileStore.h"
#include "shell/AppContext.h"
#include "transmit/SerialDevices.h"

#include <QAbstractItemView>

namespace calllink {

ModemForm::ModemForm(AppContext &context, QWidget *mainWindow)
    : QDialog(mainWindow), m_context(context), ui(std::make_unique<Ui::ModemForm>())
{
    ui->setupUi(this);
    Port = {ui->Port_0, ui->Port_1, ui->Port_2, ui->Port_3};
    BPSOption = {ui->BPSOption_0, ui->BPSOption_1, ui->BPSOption_2,
                 ui->BPSOption_3, ui->BPSOption_4, ui->BPSOption_5};
    PortDevice = {ui->PortDevice_0, ui->PortDevice_1, ui->PortDevice_2, ui->PortDevice_3};
    MakeFixedDialog(this);
    CentreOver(this, mainWindow);

    const ModemSettings &modem = m_context.Modem;
    loadPort();
    loadSpeed();
    ui->StartInitText->setText(modem.StartInit);
    ui->EndInitText->setText(modem.EndInit);
    ui->KillText->setText(modem.KillCommand);
    ui->DialATText->setText(modem.DialCommand);
    ui->MesATText->setText(modem.PushCommand);
    loadExtensionLine();
    applyOutFlagRule();
    loadDevices();

    connect(ui->OutFlag, &QCheckBox::clicked, this, [this] {
        // A stored flag other than "0" or "1" shows half ticked until the user
        // decides; from then on the box has two states.
        ui->OutFlag->setTristate(false);
        applyOutFlagRule();
    });
    connect(ui->OKCommand, &QPushButton::clicked, this, &ModemForm::confirm);
    connect(ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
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
        ui->OutFlag->setCheckState(Qt::Unchecked);
    } else if (modem.PBXFlag == QStringLiteral("1")) {
        ui->OutFlag->setCheckState(Qt::Checked);
    } else {
        ui->OutFlag->setTristate(true);
        ui->OutFlag->setCheckState(Qt::PartiallyChecked);
    }
    ui->OutText->setText(modem.PBXNumber);
    ui->OutSepText->setText(modem.PBXCommand);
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
    const bool extension = ui->OutFlag->checkState() != Qt::Unchecked;
    ui->Label5->setEnabled(extension);
    ui->Label6->setEnabled(extension);
    ui->OutText->setEnabled(extension);
    ui->OutSepText->setEnabled(extension);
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
    modem.StartInit = ui->StartInitText->text();
    modem.EndInit = ui->EndInitText->text();
    modem.KillCommand = ui->KillText->text();
    modem.DialCommand = ui->DialATText->text();
    modem.PushCommand = ui->MesATText->text();
    switch (ui->OutFlag->checkState()) {
    case Qt::Unchecked:
        modem.PBXFlag = QStringLiteral("0");
        break;
    case Qt::Checked:
        modem.PBXFlag = QStringLiteral("1");
        break;
    case Qt::PartiallyChecked:
        break;
    }
    modem.PBXNumber = ui->OutText->text();
    modem.PBXCommand = ui->OutSepText->text();
    accept();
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
