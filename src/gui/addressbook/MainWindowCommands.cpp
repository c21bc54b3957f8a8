#include "gui/addressbook/MainWindow.h"

#include "core/platform/MessageBox.h"
#include "core/shell/ActiveFormScope.h"
#include "core/shell/AppContext.h"
#include "core/transmit/DialNumberCheck.h"
#include "gui/addressbook/MainWindowView.h"
#include "gui/addressbook/MemberForm.h"
#include "gui/addressbook/UserMessageSet.h"
#include "gui/compose/ComposerOpening.h"
#include "gui/compose/MessagePreview.h"
#include "gui/compose/TextMessageDialog.h"
#include "gui/transmit/AutoSave.h"
#include "gui/transmit/DialForm.h"
#include "gui/transmit/ModemForm.h"
#include "gui/transmit/PBSet.h"
#include "gui/transmit/WindowSend.h"
#include "ui_PB_Form.h"

// The main window's commands that open windows of their own: the destination
// and message editors, the composers and pickers, the dial pads, the
// transmission and the settings dialogs. Copy and delete and the file commands
// live beside this file.

namespace calllink {

namespace {

// The editors make themselves ActiveForm; the window takes the role back when
// they have closed.
void editDestination(MainWindow &window, AppContext &context)
{
    MainWindowView view(window);
    int stored = 0;
    {
        MemberForm editor(context, view, &window);
        if (editor.exec() == QDialog::Accepted)
            stored = editor.StoredNumber();
    }
    context.ActiveForm = &window;
    if (stored > 0)
        window.ShowStoredDestination(stored);
    else
        window.LoadDestination();
}

void editMessage(MainWindow &window, AppContext &context)
{
    MainWindowView view(window);
    int destination = 0;
    int stored = 0;
    {
        UserMessageSet editor(context, view, &window);
        if (editor.exec() == QDialog::Accepted) {
            destination = editor.StoredDestination();
            stored = editor.StoredNumber();
        }
    }
    context.ActiveForm = &window;
    if (stored > 0)
        window.ShowStoredMessage(destination, stored);
    window.SelectMessage();
}

void showDialPad(MainWindow &window, AppContext &context, bool messageCode)
{
    context.DialPadMessageMode = messageCode;
    DialForm pad(context, &window);
    pad.exec();
}

} // namespace

void MainWindow::AddDialCommand_Click()
{
    m_context.MemberEditMode = false;
    editDestination(*this, m_context);
}

void MainWindow::EditDialCommand_Click()
{
    if (!selectionHolds())
        return;
    m_context.MemberEditMode = true;
    editDestination(*this, m_context);
}

void MainWindow::PhonCommand_Click()
{
    showDialPad(*this, m_context, false);
}

void MainWindow::DialButton_Click()
{
    if (!selectionHolds())
        return;
    Ui::PB_Form &f = *m_ui;
    f.DialButton->setEnabled(false);
    f.QuitButton->setEnabled(false);
    const QListWidgetItem *destination = f.DialList->currentItem();
    m_sending = true;
    m_preview->Refresh();
    const bool sent =
        SendMessage(m_context, f.DialNo->text(), f.MessageText->text(),
                    destination ? destination->text() : QString(), m_fits, m_preview->text()) == 0;
    m_sending = false;
    f.QuitButton->setEnabled(true);
    // The window was closed, or the program told to end, during the send.
    if (m_context.EndRequested) {
        close();
        return;
    }
    // The dial button then follows the number in the box, which may have changed
    // during the send. A refused number or code has been reported by its box
    // already; nothing was sent.
    if (sent) {
        checkDialNumber();
        ShowStatus(QStringLiteral("電話番号を選択して下さい。"));
    } else {
        f.DialButton->setEnabled(CheckDialNumber(f.DialNo->text()));
    }
}

void MainWindow::MesAddCommand_Click()
{
    if (!selectionHolds())
        return;
    // A message belongs to a destination: without one there is nowhere to store it.
    if (m_ui->DialList->count() == 0) {
        m_context.Boxes.Beep();
        return;
    }
    m_context.MessageEditMode = false;
    editMessage(*this, m_context);
}

void MainWindow::EditMesCommand_Click()
{
    if (!selectionHolds())
        return;
    m_context.MessageEditMode = true;
    editMessage(*this, m_context);
}

void MainWindow::PhonBotton_Click()
{
    if (!selectionHolds())
        return;
    showDialPad(*this, m_context, true);
}

// The composers work on this window, which is ActiveForm while none of its
// dialogs is open.
void MainWindow::StaticCommand_Click()
{
    if (!selectionHolds())
        return;
    OpenComposer(m_context, *this, ComposerButton::Static, m_shown.key);
}

void MainWindow::UserCommand_Click()
{
    if (!selectionHolds())
        return;
    OpenComposer(m_context, *this, ComposerButton::User, m_shown.key);
}

void MainWindow::FreeCommand_Click()
{
    if (!selectionHolds())
        return;
    OpenComposer(m_context, *this, ComposerButton::Free, m_shown.key);
}

void MainWindow::KKCommand_Click()
{
    if (!selectionHolds())
        return;
    OpenComposer(m_context, *this, ComposerButton::Symbol, m_shown.key);
}

void MainWindow::Text_Message_Click()
{
    if (m_ui->DialList->currentRow() < 0)
        return;
    const ActiveFormScope scope(m_context, this);
    TextMessageDialog dialog(m_context, *this, m_ui->DialList->currentRow() + 1, this);
    dialog.exec();
}

void MainWindow::Auto_File_Save_Click()
{
    if (!selectionHolds())
        return;
    // A number or code that was read only in part would go into the file as if
    // it were whole, and be sent from there.
    const SendRequest request =
        MakeSendRequest(m_context, m_ui->DialNo->text(), m_ui->MessageText->text(), m_fits);
    for (const RequestFault fault :
         {RequestFault::NumberUnreadable, RequestFault::CodeUnreadable}) {
        if (UnreadableFit(request, fault) != TextFit::Whole) {
            ReportRequestFault(m_context, this, request, fault);
            return;
        }
    }
    CreateAutoSendFile(m_context);
}

void MainWindow::Set_Modem_Click()
{
    ModemForm settings(m_context, this);
    settings.exec();
}

void MainWindow::PB_Set_Click()
{
    PBSet timing(m_context, this, this);
    timing.exec();
}

} // namespace calllink
