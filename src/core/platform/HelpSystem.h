#pragma once

class QObject;

namespace calllink {

// The program's help: contents, keyword search, help on using help, and the
// context topics of the file dialogs (100) and the dial pad (501).
class HelpSystem
{
public:
    virtual ~HelpSystem() = default;
    virtual void ShowContents(QObject *owner) = 0;
    virtual void ShowKeywordSearch(QObject *owner) = 0;
    virtual void ShowHelpOnHelp(QObject *owner) = 0;
    virtual void ShowTopic(QObject *owner, int topic) = 0;
};

} // namespace calllink
