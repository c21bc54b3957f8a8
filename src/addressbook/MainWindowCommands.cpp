#include "addressbook/MainWindow.h"

#include "transmit/AutoSave.h"
#include "transmit/SendRequest.h"
#include "ui_PB_Form.h"

// The main window's commands whose windows are built on their own: the
// destination and message editors, copy and delete, the composers and pickers,
// the dial pads, the transmission, the file commands and the settings dialogs.
// Each handler is wired to its button, menu item or toolbar button and does
// nothing until its window is part of the program.

namespace calllink {

void MainWindow::AddDialCommand_Click()
{
}

void MainWindow::EditDialCommand_Click()
{
}

void MainWindow::MemberCopy_Click()
{
}

void MainWindow::DelDialCommand_Click()
{
}

void MainWindow::PhonCommand_Click()
{
}

void MainWindow::DialButton_Click()
{
    Ui::PB_Form &f = *m_ui;
    f.DialButton->setEnabled(false);
    f.QuitButton->setEnabled(false);
    // A refused number or code has been reported by its box; nothing was sent.
    if (SendMessage(m_context, f.DialNo->text(), f.MessageText->text()) == 0) {
        checkDialNumber();
        ShowStatus(QStringLiteral("電話番号を選択して下さい。"));
    }
    f.DialButton->setEnabled(true);
    f.QuitButton->setEnabled(true);
}

void MainWindow::MesAddCommand_Click()
{
}

void MainWindow::EditMesCommand_Click()
{
}

void MainWindow::MessageCopy_Click()
{
}

void MainWindow::DelMesCommand_Click()
{
}

void MainWindow::PhonBotton_Click()
{
}

void MainWindow::StaticCommand_Click()
{
}

void MainWindow::UserCommand_Click()
{
}

void MainWindow::FreeCommand_Click()
{
}

void MainWindow::KKCommand_Click()
{
}

void MainWindow::File_New_Click()
{
}

void MainWindow::File_Open_Click()
{
}

void MainWindow::File_Save_Click()
{
}

void MainWindow::File_Name_Save_Click()
{
}

void MainWindow::Original_Save_Click()
{
}

void MainWindow::File_Add_Click()
{
}

void MainWindow::Auto_File_Save_Click()
{
    CreateAutoSendFile(m_context);
}

void MainWindow::Set_Modem_Click()
{
}

void MainWindow::PB_Set_Click()
{
}

} // namespace calllink
