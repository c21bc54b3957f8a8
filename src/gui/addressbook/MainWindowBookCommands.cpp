#include "gui/addressbook/MainWindow.h"

#include "core/addressbook/DestinationOperations.h"
#include "core/addressbook/MessageOperations.h"
#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"
#include "ui_PB_Form.h"

// The main window's copy and delete buttons: each asks what it must, runs the
// document operation and reads the document again, selecting what the operation
// names.

namespace calllink {

namespace {

// The question before a deletion: a beep, then Yes or No with No the default.
bool confirmDeletion(AppContext &context, QWidget *owner, const QString &title,
                     const QString &entry)
{
    context.Boxes.Beep();
    BoxRequest request;
    request.title = title;
    request.text = QStringLiteral("｢") + entry + QStringLiteral("｣ を削除してもよろしいですか？");
    request.icon = BoxIcon::Exclamation;
    request.buttons = BoxButtons::YesNo;
    request.defaultButton = BoxAnswer::No;
    return context.Boxes.Show(owner, request) == BoxAnswer::Yes;
}

} // namespace

void MainWindow::MemberCopy_Click()
{
    if (!selectionHolds())
        return;
    const int position = m_ui->DialList->currentRow();
    if (position < 0)
        return;
    int copy = 0;
    QString name;
    if (CopyDestination(m_context.Store, m_context.CurrentFile, position + 1, copy, name) != 0)
        return;
    showDocument(copy - 1, -1);
}

void MainWindow::DelDialCommand_Click()
{
    if (!selectionHolds())
        return;
    Ui::PB_Form &f = *m_ui;
    const int position = f.DialList->currentRow();
    if (position < 0)
        return;
    if (!confirmDeletion(m_context, this, QStringLiteral("宛先の削除"),
                         f.DialList->item(position)->text())) {
        LoadDestination();
        return;
    }
    // The file may have changed while the question was open.
    if (!selectionHolds())
        return;
    if (DeleteDestination(m_context.Store, m_context.CurrentFile, f.DialList->currentRow() + 1) ==
        0)
        showDocument(0, -1);
    else
        LoadDestination();
}

void MainWindow::MessageCopy_Click()
{
    if (!selectionHolds())
        return;
    Ui::PB_Form &f = *m_ui;
    const int destination = f.DialList->currentRow();
    const int position = f.MessageList->currentRow();
    if (destination < 0 || position < 0)
        return;
    int copy = 0;
    MessageEntry entry;
    if (CopyMessage(m_context.Store, m_context.CurrentFile, destination + 1, position + 1, copy,
                    entry) != 0)
        return;
    showDocument(destination, copy - 1);
}

void MainWindow::DelMesCommand_Click()
{
    if (!selectionHolds())
        return;
    Ui::PB_Form &f = *m_ui;
    const int destination = f.DialList->currentRow();
    const int position = f.MessageList->currentRow();
    if (destination < 0 || position < 0)
        return;
    if (!confirmDeletion(m_context, this, QStringLiteral("メッセージの削除"),
                         f.MessageList->item(position)->text())) {
        SelectMessage();
        return;
    }
    if (!selectionHolds())
        return;
    // The destination may sit in another row now; its messages are as they were.
    const int row = f.DialList->currentRow();
    if (DeleteMessage(m_context.Store, m_context.CurrentFile, row + 1, position + 1) == 0)
        showDocument(row, 0);
    else
        SelectMessage();
}

} // namespace calllink
