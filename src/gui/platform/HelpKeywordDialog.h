#pragma once

#include "gui/platform/HelpIndex.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace calllink {

// The keyword search: every keyword of the help pages with a search box that moves
// the list as the user types, and the pages of the chosen keyword.
class HelpKeywordDialog : public QDialog
{
    Q_OBJECT
public:
    HelpKeywordDialog(HelpIndex index, QWidget *parent);

Q_SIGNALS:
    void pageChosen(const QString &file);

private:
    void searchTextChanged(const QString &text);
    void keywordChanged(int row);
    void keywordActivated();
    void showChosen();

    HelpIndex m_index;
    QLineEdit *m_search;
    QListWidget *m_keywords;
    QListWidget *m_pages;
    QPushButton *m_show;
};

} // namespace calllink
