#include "gui/compose/MessagePreview.h"

#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace calllink {

MessagePreview::MessagePreview(QLineEdit *code, std::function<MessageReading()> reading,
                               QWidget *parent)
    : QLabel(parent), m_code(code), m_reading(std::move(reading))
{
    setObjectName(QStringLiteral("MessagePreview"));
    setTextFormat(Qt::PlainText);
    // What it shows is what it reads out; the description says what that is.
    setAccessibleDescription(QStringLiteral(
        "ポケットベルの表示: メッセージコードを受け取ったポケットベルが表示する文字。"
        "〔〕は登録されたメッセージ、《》は読み取れないコード"));
    setToolTip(accessibleDescription());
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // The pager's look: every character in one cell of a Japanese monospace font.
    QFont pager = font();
    pager.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                       QStringLiteral("IPAGothic")});
    pager.setStyleHint(QFont::Monospace);
    pager.setFixedPitch(true);
    setFont(pager);
    // A long text is cut at the window's edge rather than widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumHeight(fontMetrics().height() + 2 * frameWidth() + 4);
    if (m_code)
        connect(m_code, &QLineEdit::textChanged, this, &MessagePreview::Refresh);
    Refresh();
}

void MessagePreview::Refresh()
{
    if (m_code)
        ShowCode(m_code->text());
}

void MessagePreview::ShowCode(const QString &code)
{
    setText(PagerPreviewText(code, m_reading()));
}

namespace {

// Where a label draws its text: inside the frame, less the margin and the
// indent (half an "x" for a framed label without one of its own).
QRect textArea(const QLabel *label)
{
    const int indent = label->indent() >= 0 ? label->indent()
                       : label->frameWidth() > 0
                           ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                           : 0;
    const int m = label->margin();
    return label->contentsRect().adjusted(m + indent, m, -m, -m);
}

} // namespace

QString MessagePreview::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textArea(this).width());
}

void MessagePreview::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textArea(this), int(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

} // namespace calllink
