#include "gui/platform/HelpViewer.h"

#include "gui/platform/HelpKeywordDialog.h"
#include "gui/platform/HelpWindow.h"

#include <QTextBrowser>

namespace calllink {

HelpViewer::HelpViewer(QString directory) : m_directory(std::move(directory))
{
}

HelpViewer::~HelpViewer()
{
    // A window that belongs to another goes with its owner.
    if (m_window && !m_window->parentWidget())
        delete m_window;
}

HelpWindow *HelpViewer::Window() const
{
    return m_window;
}

HelpWindow *HelpViewer::windowFor(QObject *owner)
{
    const auto *ownerWidget = qobject_cast<const QWidget *>(owner);
    QWidget *parent = ownerWidget ? ownerWidget->window() : nullptr;
    if (!m_window) {
        m_window = new HelpWindow(m_directory, parent);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        if (parent)
            m_window->move(parent->geometry().topLeft() + QPoint(40, 40));
    } else if (m_window->parentWidget() != parent) {
        m_window->setParent(parent, m_window->windowFlags());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

void HelpViewer::showPage(QObject *owner, const QString &file)
{
    windowFor(owner)->ShowPage(file);
}

void HelpViewer::ShowContents(QObject *owner)
{
    showPage(owner, QStringLiteral("contents.html"));
}

void HelpViewer::ShowKeywordSearch(QObject *owner)
{
    HelpWindow *window = windowFor(owner);
    if (window->Browser()->source().isEmpty())
        window->ShowPage(QStringLiteral("contents.html"));
    window->ShowKeywordSearch();
}

void HelpViewer::ShowHelpOnHelp(QObject *owner)
{
    showPage(owner, QStringLiteral("helponhelp.html"));
}

void HelpViewer::ShowTopic(QObject *owner, int topic)
{
    showPage(owner, QStringLiteral("context-%1.html").arg(topic));
}

} // namespace calllink
