#include "addressbook/MainWindowView.h"

#include "addressbook/MainWindow.h"
#include "ui_PB_Form.h"

namespace calllink {

namespace {

QString itemText(const QListWidget *list, int position)
{
    const QListWidgetItem *item = list->item(position);
    return item ? item->text() : QString();
}

} // namespace

QWidget *MainWindowView::Window()
{
    return &m_window;
}

QLineEdit *MainWindowView::DialNo()
{
    return m_window.DialNo();
}

QLineEdit *MainWindowView::MessageText()
{
    return m_window.MessageText();
}

QStringList MainWindowView::PagerTypeNames() const
{
    const QListWidget *types = m_window.Form().PBTypeList;
    QStringList names;
    for (int i = 0; i < types->count(); ++i)
        names << types->item(i)->text();
    return names;
}

int MainWindowView::SelectedDestination() const
{
    return m_window.Form().DialList->currentRow();
}

QString MainWindowView::DestinationName(int position) const
{
    return itemText(m_window.Form().DialList, position);
}

void MainWindowView::SetDestinationName(int position, const QString &name)
{
    if (QListWidgetItem *item = m_window.Form().DialList->item(position))
        item->setText(name);
}

void MainWindowView::AppendDestination(const QString &name)
{
    QListWidget *list = m_window.Form().DialList;
    list->addItem(name);
    list->setCurrentRow(list->count() - 1);
}

int MainWindowView::SelectedMessage() const
{
    return m_window.Form().MessageList->currentRow();
}

QString MainWindowView::MessageTitle(int position) const
{
    return itemText(m_window.Form().MessageList, position);
}

void MainWindowView::SetMessage(int position, const QString &title, const QString &code)
{
    Ui::PB_Form &f = m_window.Form();
    if (QListWidgetItem *item = f.MessageList->item(position))
        item->setText(title);
    if (QListWidgetItem *item = f.MessageCode->item(position))
        item->setText(code);
}

void MainWindowView::AppendMessage(const QString &title, const QString &code)
{
    Ui::PB_Form &f = m_window.Form();
    // The code first: selecting the new title shows the code at the same position.
    f.MessageCode->addItem(code);
    f.MessageList->addItem(title);
    f.MessageList->setCurrentRow(f.MessageList->count() - 1);
}

} // namespace calllink
