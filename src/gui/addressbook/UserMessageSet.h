#pragma once

#include "core/addressbook/Document.h"
#include "core/shell/ActiveFormScope.h"
#include "core/shell/Catalogue.h"
#include "core/shell/DestinationKey.h"
#include "gui/shell/FormHost.h"

#include <QDialog>
#include <memory>

namespace Ui {
class UserMessageSet;
}

namespace calllink {

class AddressBookView;
class AppContext;

// The message entry editor. Opened modally by the main window with
// MessageEditMode true (edit the selected message, starting from the main
// window's code box) or false (add a message to the selected destination);
// created for one opening. While it exists it is ActiveForm, so the dial pad and
// the composers edit its MessageText. OK writes the title and code to the current
// document as one change and hands back what it stored.
class UserMessageSet : public QDialog, public FormHost
{
    Q_OBJECT

public:
    UserMessageSet(AppContext &context, AddressBookView &mainWindow, QWidget *parent = nullptr);
    ~UserMessageSet() override;

    QWidget *HostWindow() override { return this; }
    QLineEdit *MessageText() override;

    // What OK stored: the message's number (0 when nothing was stored), title and
    // code, and the number of its destination.
    int StoredNumber() const { return m_storedNumber; }
    int StoredDestination() const { return m_destination.Number; }
    MessageEntry StoredMessage() const { return m_stored; }

private:
    void applyTitleRule();
    void applyCodeRule();
    void openDialPad();
    void confirm();
    int writeMessage();

    AppContext &m_context;
    AddressBookView &m_mainWindow;
    // This dialog is ActiveForm while it exists.
    ActiveFormScope m_activeForm;
    ComposerSettings m_permitted;
    // The destination and, when editing, the message as stored when the dialog
    // opened: OK finds them again by these, wherever another copy moved them.
    DestinationKey m_destination;
    MessageKey m_message;
    int m_storedNumber = 0;
    MessageEntry m_stored;
    std::unique_ptr<Ui::UserMessageSet> m_ui;
};

} // namespace calllink
