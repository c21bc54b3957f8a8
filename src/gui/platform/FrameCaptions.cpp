#include "gui/platform/FrameCaptions.h"

#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace calllink {

namespace {

// How far a caption sits inside its frame: where the controls in a frame start.
constexpr int CaptionInset = 8;

// The application's style, with the captions of left-aligned frames moved in.
class FrameCaptionStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        if (control != CC_GroupBox || (sub != SC_GroupBoxLabel && sub != SC_GroupBoxCheckBox))
            return rect;
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box || (box->textAlignment & Qt::AlignHorizontal_Mask) != Qt::AlignLeft)
            return rect;
        // Never past the frame's right edge: a caption as wide as its frame
        // keeps what room there is.
        const int room = option->rect.right() - rect.right();
        const int inset = qBound(0, CaptionInset, room);
        return rect.translated(option->direction == Qt::RightToLeft ? -inset : inset, 0);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_GroupBox)
            result.rwidth() += CaptionInset;
        return result;
    }
};

QStyle *captionStyle()
{
    // One for the application, made from its style and gone with it.
    static QPointer<QStyle> style;
    if (!style) {
        style = new FrameCaptionStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

QRect captionRect(const QGroupBox *frame)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.textAlignment = frame->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                          frame);
}

// Moves the top of each control that reaches into the caption to the row below it.
void clearCaption(QGroupBox *frame)
{
    if (frame->title().isEmpty() || frame->layout())
        return;
    const QRect caption = captionRect(frame);
    for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect place = child->geometry();
        if (child->isWindow() || !place.intersects(caption))
            continue;
        const int top = caption.bottom() + 1;
        child->setGeometry(place.x(), top, place.width(), std::max(1, place.bottom() + 1 - top));
    }
}

} // namespace

void InsetFrameCaptions(QWidget *window)
{
    for (QGroupBox *frame : window->findChildren<QGroupBox *>()) {
        frame->setStyle(captionStyle());
        clearCaption(frame);
    }
}

} // namespace calllink
