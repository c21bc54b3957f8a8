#pragma once

#include "addressbook/AddressBookView.h"

namespace calllink {

class MainWindow;

// The main window as the destination editor and the message entry editor see
// it: its boxes and its lists, read and changed through its controls, so that
// selecting an entry runs the window's own loading.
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
    void SetDestinationName(int position, const QString &name) override;
    void AppendDestination(const QString &name) override;
    int SelectedMessage() const override;
    QString MessageTitle(int position) const override;
    void SetMessage(int position, const QString &title, const QString &code) override;
    void AppendMessage(const QString &title, const QString &code) override;

private:
    MainWindow &m_window;
};

} // namespace calllink
