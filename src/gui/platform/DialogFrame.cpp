#include "gui/platform/DialogFrame.h"

#include "gui/platform/FrameCaptions.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace calllink {

namespace {

// The raised border of a Windows dialog frame.
constexpr int BorderWidth = 2;
// Room above and below the caption's text.
constexpr int CaptionPadding = 3;

// The title bar the window manager is not asked for: the window's title on the
// active caption's colours. Dragging it moves the window, by the window
// manager where it offers that, else by hand.
class CaptionBar : public QLabel
{
public:
    explicit CaptionBar(QWidget *window) : QLabel(window)
    {
        setObjectName(QStringLiteral("DialogCaption"));
        setTextFormat(Qt::PlainText);
        setText(window->windowTitle());
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        setIndent(CaptionPadding);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::Active, QPalette::Highlight));
        colours.setColor(QPalette::WindowText,
                         colours.color(QPalette::Active, QPalette::HighlightedText));
        setPalette(colours);
        connect(window, &QWidget::windowTitleChanged, this, &QLabel::setText);
    }

    int Height() const { return fontMetrics().height() + 2 * CaptionPadding; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QLabel::mousePressEvent(event);
        QWindow *handle = window()->windowHandle();
        if (handle && handle->startSystemMove())
            return;
        m_grab = event->globalPosition().toPoint() - window()->pos();
        m_dragging = true;
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragging)
            window()->move(event->globalPosition().toPoint() - m_grab);
    }

    void mouseReleaseEvent(QMouseEvent *) override { m_dragging = false; }

private:
    QPoint m_grab;
    bool m_dragging = false;
};

void fix(QDialog *dialog, Qt::WindowFlags flags)
{
    dialog->setWindowFlags(flags);
    dialog->setModal(true);
    dialog->setFixedSize(dialog->size());
}

// Grows `dialog` by a border and a caption bar around what it holds.
void drawOwnFrame(QDialog *dialog)
{
    auto *caption = new CaptionBar(dialog);
    const QMargins frame(BorderWidth, BorderWidth + caption->Height(), BorderWidth, BorderWidth);
    if (QLayout *layout = dialog->layout()) {
        layout->setContentsMargins(layout->contentsMargins() + frame);
    } else {
        for (QWidget *child : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child != caption && !child->isWindow())
                child->move(child->pos() + QPoint(frame.left(), frame.top()));
        }
    }
    // A size the layout fixed already would hold the window at its old size.
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize size = dialog->size().grownBy(frame);
    dialog->resize(size);

    // Drawn under the controls; nothing to read out or to click.
    auto *border = new QFrame(dialog);
    border->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setGeometry(QRect(QPoint(0, 0), size));
    border->lower();
    caption->setGeometry(BorderWidth, BorderWidth, size.width() - 2 * BorderWidth,
                         caption->Height());
}

void fixWithOwnFrame(QDialog *dialog, Qt::WindowType type)
{
    drawOwnFrame(dialog);
    fix(dialog, type | Qt::FramelessWindowHint);
    InsetFrameCaptions(dialog);
}

} // namespace

void MakeFixedDialog(QDialog *dialog)
{
    fixWithOwnFrame(dialog, Qt::Dialog);
}

void MakeFixedWindow(QDialog *dialog)
{
    fixWithOwnFrame(dialog, Qt::Window);
}

void MakeBorderlessDialog(QDialog *dialog)
{
    fix(dialog, Qt::Dialog | Qt::FramelessWindowHint);
}

void CentreOver(QWidget *window, const QWidget *host)
{
    if (!host)
        return;
    const QRect outer = host->frameGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(outer.left() + (outer.width() - size.width()) / 2,
                 outer.top() + (outer.height() - size.height()) / 2);
}

} // namespace calllink
