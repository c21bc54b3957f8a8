#pragma once

class QWidget;

namespace calllink {

// The program's help: contents, keyword search, help on using help, and the
// context topics of the file dialogs (100) and the dial pad (501).
class HelpSystem
{
public:
    virtual ~HelpSystem() = default;
    virtual void ShowContents(QWidget *owner) = 0;
    virtual void ShowKeywordSearch(QWidget *owner) = 0;
    virtual void ShowHelpOnHelp(QWidget *owner) = 0;
    virtual void ShowTopic(QWidget *owner, int topic) = 0;
};

} // namespace calllink
