#include "gui/platform/HelpAccessibility.h"

#include <QAccessibleWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace calllink {

namespace {

// The page of the help window: a read-only document whose text, caret and
// selection are those of the browser.
class HelpPageAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit HelpPageAccessible(QTextBrowser *browser)
        : QAccessibleWidget(browser, QAccessible::Document)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = browser()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return browser()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = browser()->textCursor();
        cursor.clearSelection();
        browser()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = browser()->textCursor();
        cursor.setPosition(bounded(startOffset));
        cursor.setPosition(bounded(endOffset), QTextCursor::KeepAnchor);
        browser()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return browser()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = browser()->textCursor();
        cursor.setPosition(bounded(position));
        browser()->setTextCursor(cursor);
    }

    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
    QString text(int startOffset, int endOffset) const override
    {
        QTextCursor cursor(browser()->document());
        cursor.setPosition(bounded(startOffset));
        cursor.setPosition(bounded(endOffset), QTextCursor::KeepAnchor);
        return cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
    }
    int characterCount() const override
    {
        // The document's last position is after its final paragraph mark.
        return browser()->document()->characterCount() - 1;
    }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(browser()->document());
        cursor.setPosition(bounded(offset));
        const QRect caret = browser()->cursorRect(cursor);
        const int width = browser()->fontMetrics().horizontalAdvance(
            browser()->document()->characterAt(bounded(offset)));
        return {browser()->viewport()->mapToGlobal(caret.topLeft()),
                QSize(std::max(1, width), caret.height())};
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = browser()->viewport()->mapFromGlobal(point);
        if (!browser()->viewport()->rect().contains(local))
            return -1;
        return browser()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        QTextCursor cursor(browser()->document());
        cursor.setPosition(bounded(endIndex));
        browser()->setTextCursor(cursor);
        browser()->ensureCursorVisible();
        cursor.setPosition(bounded(startIndex));
        browser()->setTextCursor(cursor);
        browser()->ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // No attributes are told: one run over the whole page.
        *startOffset = offset < 0 ? -1 : 0;
        *endOffset = offset < 0 ? -1 : characterCount();
        return {};
    }

private:
    QTextBrowser *browser() const { return static_cast<QTextBrowser *>(widget()); }
    int bounded(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

QAccessibleInterface *helpInterface(const QString &key, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (key == QLatin1String("calllink::HelpWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (key == QLatin1String("QTextBrowser") && object->objectName() == QLatin1String("HelpText") &&
        widget->parentWidget() && widget->parentWidget()->inherits("calllink::HelpWindow"))
        return new HelpPageAccessible(static_cast<QTextBrowser *>(widget));
    return nullptr;
}

} // namespace

void InstallHelpAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(helpInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace calllink
