#pragma once

#include "gui/addressbook/AddressBookView.h"

namespace calllink {

class MainWindow;

// The main window as the destination editor and the message entry editor see
// it: its boxes and its lists, read through its controls.
class MainWindowView : public AddressBookView
{
public:
    explicit MainWindowView(MainWindow &window) : m_window(window) {}

    QWidget *Window() override;
    QLineEdit *DialNo() override;
    QLineEdit *MessageText() override;
    QStringList PagerTypeNames() const override;
    int SelectedDestination() const override;
    QString DestinationName(int position) const override;
    DestinationKey SelectedDestinationKey() const override;
    int SelectedMessage() const override;
    QString MessageTitle(int position) const override;
    MessageKey SelectedMessageKey() const override;

private:
    MainWindow &m_window;
};

} // namespace calllink
