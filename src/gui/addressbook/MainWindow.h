#pragma once

#include "core/addressbook/Document.h"
#include "core/shell/DestinationKey.h"
#include "core/transmit/SendRequest.h"
#include "gui/shell/FormHost.h"

#include <QMainWindow>
#include <memory>

class QLabel;

namespace Ui {
class PB_Form;
}

namespace calllink {

class AppContext;
class DocumentWatch;
class MessagePreview;
class StatusPanels;

// The main window PB_Form: the destinations of the current document with the
// selected one's call number and pager type, its messages with the code to send,
// and the commands on them. It keeps the selected destination's current values in
// the context and is the ActiveForm whenever none of its dialogs is.
//
// Constructing the window runs its load: placement from the saved corner, the
// remaining-digits panel, the pager types, the code table, the destinations, then
// CancelFlag cleared, ActiveForm set, the caption, and the first destination and
// message shown. Closing it saves its corner.
class MainWindow : public QMainWindow, public FormHost
{
    Q_OBJECT
public:
    explicit MainWindow(AppContext &context, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window and returns once it has closed.
    void RunModal();
    // Says why the current document cannot be used as a book, when it cannot:
    // as it is opened from the command line or with Open.
    void SayIfDocumentUnusable();

    // Rebuilds DialList from the current document, selects the first destination
    // and loads it.
    void FillDialList();
    // Loads the destination selected in DialList into the window and the current
    // values: call number, limits, timings, character mail, pager type, messages,
    // end code and composer buttons.
    void LoadDestination();
    // Shows the code of the message selected in MessageList and sets the message
    // buttons.
    void SelectMessage();

    // Reads the document again after an editor stored destination n, or message m
    // of destination n, and selects what was stored.
    void ShowStoredDestination(int n);
    void ShowStoredMessage(int n, int m);

    // The position of the selected destination in a document that may have
    // changed on disk since it was shown: the list is read again first and the
    // selection follows the destination, -1 when it is gone. Only the list
    // changes; what the window shows of the destination waits for its dialogs.
    int FollowedDestination();
    // The destination and message the window shows, as stored (Number 0 for none).
    DestinationKey ShownDestination() const { return m_shown.key; }
    MessageKey SelectedMessageKey() const;

    // Every control, by its name.
    Ui::PB_Form &Form() { return *m_ui; }

    // FormHost.
    QWidget *HostWindow() override { return this; }
    QLineEdit *MessageText() override;
    QLineEdit *DialNo() override;
    QAbstractButton *CancelButton() override;
    void ShowStatus(const QString &text) override;
    // FormHost: the window's modem (MSComm1, Timer1) as a transmission host.
    SerialPort *MSComm1() override { return m_comm1; }
    QTimer *Timer1() override { return m_timer1; }
    QAbstractButton *QuitButton() override;
    // The status line's "Message" panel.
    QLabel *StatusMessage() const;

Q_SIGNALS:
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    // Commands whose windows are built separately (MainWindowCommands.cpp).
    void AddDialCommand_Click();
    void EditDialCommand_Click();
    void MemberCopy_Click();
    void DelDialCommand_Click();
    void PhonCommand_Click();
    void DialButton_Click();
    void MesAddCommand_Click();
    void EditMesCommand_Click();
    void MessageCopy_Click();
    void DelMesCommand_Click();
    void PhonBotton_Click();
    void StaticCommand_Click();
    void UserCommand_Click();
    void FreeCommand_Click();
    void KKCommand_Click();
    void File_New_Click();
    void File_Open_Click();
    void File_Save_Click();
    void File_Name_Save_Click();
    void Original_Save_Click();
    void File_Add_Click();
    void Auto_File_Save_Click();
    void Set_Modem_Click();
    void PB_Set_Click();
    // The whole page as text for the selected destination (TextMessageDialog).
    void Text_Message_Click();

private:
    void setUpLooks();
    void setUpToolbar();
    void connectControls();
    void loadWindow();
    void fillTypeList();
    void fillCodeTable();
    void checkDialNumber();
    void showComposerButtons();
    void setDestinationButtons(bool enabled);
    void setMessageButtons(bool enabled);

    // Following the document on disk (MainWindowFollow.cpp). The selected
    // destination is known by its stored name and number, not by its row.
    enum class Follow { Same, Reloaded, Vanished };
    void watchDocument();
    Follow followDocument(bool wholeWindow);
    void documentChanged();
    // Whether the selection still stands for what the window shows; if the file
    // changed under it, the window is read again and the user told.
    bool selectionHolds();
    void showDocument(int destinationRow, int messageRow);
    // Loads the shown destination again after another writer changed it,
    // keeping what the user typed in the boxes and the message selected, and
    // says so when what the window shows changed.
    void reloadShown();
    // What the window shows of its destination: name, number, type, messages.
    QStringList shownPrint() const;
    void rememberShown(int row);

    void ClearCommand_Click();
    void CancelButton_Click();
    void Help_Index_Click();
    void Help_Key_Click();
    void Help_search_Click();
    void About_Click();

    AppContext &m_context;
    std::unique_ptr<Ui::PB_Form> m_ui;
    StatusPanels *m_status;
    // The transmission host's serial port and no-answer timer.
    SerialPort *m_comm1;
    QTimer *m_timer1;
    // A send runs from the dial button; a close meanwhile cancels it and waits.
    bool m_sending = false;
    // Whether the stored number, access number and code now in the window were
    // read whole; a change of DialNo or MessageText makes its text the user's own.
    ReadFits m_fits;
    // What the pager shows for the code in the box; logged with each send.
    MessagePreview *m_preview;

    DocumentWatch *m_watch;
    // The destination the window shows: its row, stored name and number, and all
    // it holds, to tell whether another writer changed it.
    struct Shown
    {
        DestinationKey key;
        QString print;
    };
    Shown m_shown;
    // The list was read again while a dialog was open; the boxes may be behind.
    bool m_stale = false;
};

} // namespace calllink
