#include "gui/addressbook/MainWindow.h"

#include "core/addressbook/DestinationOperations.h"
#include "core/addressbook/MessageOperations.h"
#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"
#include "ui_PB_Form.h"

#include <QSignalBlocker>

// The main window's copy and delete buttons, and the lists after an editor has
// stored: each asks what it must, runs the document operation and brings its
// lists up to date once from the result.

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

void MainWindow::ShowStoredDestination(int n, const QString &name)
{
    QListWidget *list = m_ui->DialList;
    const QSignalBlocker blocker(list);
    if (n <= list->count()) {
        if (QListWidgetItem *item = list->item(n - 1))
            item->setText(name);
        return;
    }
    list->addItem(name);
    list->setCurrentRow(list->count() - 1);
}

void MainWindow::ShowStoredMessage(int m, const MessageEntry &entry)
{
    Ui::PB_Form &f = *m_ui;
    const QSignalBlocker blocker(f.MessageList);
    if (m <= f.MessageList->count()) {
        if (QListWidgetItem *item = f.MessageList->item(m - 1))
            item->setText(entry.Title);
        if (QListWidgetItem *item = f.MessageCode->item(m - 1)) {
            item->setText(entry.Code);
            item->setData(Qt::UserRole, int(entry.CodeFit));
        }
        return;
    }
    f.MessageCode->addItem(entry.Code);
    f.MessageCode->item(f.MessageCode->count() - 1)->setData(Qt::UserRole, int(entry.CodeFit));
    f.MessageList->addItem(entry.Title);
    f.MessageList->setCurrentRow(f.MessageList->count() - 1);
}

void MainWindow::MemberCopy_Click()
{
    Ui::PB_Form &f = *m_ui;
    const int position = f.DialList->currentRow();
    if (position < 0)
        return;
    int copy = 0;
    QString name;
    if (CopyDestination(m_context.Store, m_context.CurrentFile, position + 1, copy, name) != 0)
        return;
    {
        const QSignalBlocker blocker(f.DialList);
        f.DialList->addItem(name);
        f.DialList->setCurrentRow(f.DialList->count() - 1);
    }
    LoadDestination();
}

void MainWindow::DelDialCommand_Click()
{
    Ui::PB_Form &f = *m_ui;
    const int position = f.DialList->currentRow();
    if (position < 0)
        return;
    if (confirmDeletion(m_context, this, QStringLiteral("宛先の削除"),
                        f.DialList->item(position)->text()) &&
        DeleteDestination(m_context.Store, m_context.CurrentFile, position + 1) == 0) {
        const QSignalBlocker blocker(f.DialList);
        delete f.DialList->takeItem(position);
        if (f.DialList->count() > 0)
            f.DialList->setCurrentRow(0);
    }
    LoadDestination();
}

void MainWindow::MessageCopy_Click()
{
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
    {
        const QSignalBlocker blocker(f.MessageList);
        f.MessageCode->addItem(entry.Code);
        f.MessageList->addItem(entry.Title);
        f.MessageList->setCurrentRow(f.MessageList->count() - 1);
    }
    SelectMessage();
}

void MainWindow::DelMesCommand_Click()
{
    Ui::PB_Form &f = *m_ui;
    const int destination = f.DialList->currentRow();
    const int position = f.MessageList->currentRow();
    if (destination < 0 || position < 0)
        return;
    if (confirmDeletion(m_context, this, QStringLiteral("メッセージの削除"),
                        f.MessageList->item(position)->text()) &&
        DeleteMessage(m_context.Store, m_context.CurrentFile, destination + 1, position + 1) == 0) {
        const QSignalBlocker blocker(f.MessageList);
        delete f.MessageList->takeItem(position);
        delete f.MessageCode->takeItem(position);
        if (f.MessageList->count() > 0)
            f.MessageList->setCurrentRow(0);
    }
    SelectMessage();
}

} // namespace calllink
