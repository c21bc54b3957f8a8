#pragma once

#include <QPointer>
#include <QWidget>

class QTextBrowser;
class QPushButton;

namespace calllink {

class HelpKeywordDialog;

// The help window: one page of the shipped help at a time, with links, back and
// forward, the contents and the keyword search. A page that is not there is
// reported in the window itself.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    HelpWindow(QString directory, QWidget *parent);

    // Shows a page by its file name within the help directory.
    void ShowPage(const QString &file);
    void ShowKeywordSearch();

    QTextBrowser *Browser() const { return m_browser; }
    HelpKeywordDialog *KeywordSearch() const { return m_keywordSearch; }

private:
    QString m_directory;
    QTextBrowser *m_browser;
    QPushButton *m_back;
    QPushButton *m_forward;
    QPointer<HelpKeywordDialog> m_keywordSearch;
};

} // namespace calllink
