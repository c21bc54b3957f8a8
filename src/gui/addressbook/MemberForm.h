#pragma once

#include "core/shell/ActiveFormScope.h"
#include "core/shell/AppContext.h"
#include "core/shell/DestinationKey.h"
#include "gui/shell/FormHost.h"

#include <QDialog>
#include <memory>

namespace Ui {
class MemberForm;
}

namespace calllink {

class AddressBookView;

// The destination editor. Opened modally by the main window with MemberEditMode
// true (edit the selected destination) or false (add one); created for one
// opening. While it exists it is ActiveForm, so the dial pad edits its DialNo.
// OK writes the destination to the current document as one change and hands back
// what it stored; Cancel writes nothing and changes nothing.
class MemberForm : public QDialog, public FormHost
{
    Q_OBJECT

public:
    MemberForm(AppContext &context, AddressBookView &mainWindow, QWidget *parent = nullptr);
    ~MemberForm() override;

    QWidget *HostWindow() override { return this; }
    QLineEdit *DialNo() override;

    // What OK stored: the destination's number (0 when nothing was stored) and name.
    int StoredNumber() const { return m_storedNumber; }
    QString StoredName() const { return m_storedName; }

    // Cancel: the main window's current values go back to what they were when
    // the dialog opened, whatever the dialog changed meanwhile.
    void reject() override;

private:
    void fillTypeList();
    void applyTypeRule(int position);
    void setLength(int digits);
    void showLength();
    void showOwnWaits();
    void applyDefaultWaitRule();
    void applyCharMailRule();
    void editOwnWaits();
    void openDialPad();
    void confirm();
    int writeDestination();

    AppContext &m_context;
    AddressBookView &m_mainWindow;
    ActiveFormScope m_activeForm;
    // The destination being edited, as stored when the dialog opened.
    DestinationKey m_destination;
    int m_storedNumber = 0;
    QString m_storedName;
    const CurrentValues m_openingValues;
    std::unique_ptr<Ui::MemberForm> m_ui;
};

} // namespace calllink
