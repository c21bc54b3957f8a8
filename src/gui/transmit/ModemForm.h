#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class QComboBox;
class QRadioButton;

namespace Ui {
class ModemForm;
}

namespace calllink {

class AppContext;

// The communication settings dialog. OK puts the port, speed, modem commands and
// extension-line prefix into ModemSettings (saved later with the settings) and
// writes the device of each COM port to section Devices of the basic-settings
// file at once; Cancel changes nothing.
class ModemForm : public QDialog
{
    Q_OBJECT

public:
    // Centres over `mainWindow`.
    explicit ModemForm(AppContext &context, QWidget *mainWindow = nullptr);
    ~ModemForm() override;

private:
    void loadPort();
    void loadSpeed();
    void loadExtensionLine();
    void loadDevices();
    void applyOutFlagRule();
    void confirm();
    // Offers "ATH0" for a stored hang-up command that takes the line off-hook.
    void offerHangUpCommand();
    int writeDevices();

    AppContext &m_context;
    std::unique_ptr<Ui::ModemForm> m_ui;
    QList<QRadioButton *> Port;
    QList<QRadioButton *> BPSOption;
    QList<QComboBox *> PortDevice;
};

} // namespace calllink
