#include "gui/addressbook/MainWindowView.h"

#include "gui/addressbook/MainWindow.h"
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
    return m_window.FollowedDestination();
}

QString MainWindowView::DestinationName(int position) const
{
    return itemText(m_window.Form().DialList, position);
}

DestinationKey MainWindowView::SelectedDestinationKey() const
{
    if (m_window.FollowedDestination() < 0)
        return {};
    return m_window.ShownDestination();
}

int MainWindowView::SelectedMessage() const
{
    return m_window.Form().MessageList->currentRow();
}

QString MainWindowView::MessageTitle(int position) const
{
    return itemText(m_window.Form().MessageList, position);
}

MessageKey MainWindowView::SelectedMessageKey() const
{
    return m_window.SelectedMessageKey();
}

} // namespace calllink
