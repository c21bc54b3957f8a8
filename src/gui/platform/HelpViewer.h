#pragma once

#include "core/platform/HelpSystem.h"

#include <QPointer>
#include <QString>

namespace calllink {

class HelpWindow;

// The program's help over the HTML pages shipped in the help directory:
// contents.html, helponhelp.html and context-<n>.html for a context topic. One
// help window serves every request; it belongs to the window that asked last, so
// that it stays usable beside a modal dialog.
class HelpViewer : public HelpSystem
{
public:
    explicit HelpViewer(QString directory);
    ~HelpViewer() override;
    HelpViewer(const HelpViewer &) = delete;
    HelpViewer &operator=(const HelpViewer &) = delete;

    void ShowContents(QObject *owner) override;
    void ShowKeywordSearch(QObject *owner) override;
    void ShowHelpOnHelp(QObject *owner) override;
    void ShowTopic(QObject *owner, int topic) override;

    // The help window, once one has been shown.
    HelpWindow *Window() const;

private:
    HelpWindow *windowFor(QObject *owner);
    void showPage(QObject *owner, const QString &file);

    QString m_directory;
    QPointer<HelpWindow> m_window;
};

} // namespace calllink
