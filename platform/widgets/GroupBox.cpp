/*
 * Lays out and paints a captioned group frame. AdjustClientRect keeps aligned children below the
 * caption and inside the frame, and Paint asks the look-and-feel painter for the frame with a gap,
 * then draws the caption in that gap.
 */
#include "platform/widgets/GroupBox.h"

#include "platform/widgets/Label.h"

#include <QEvent>
#include <QPainter>

namespace kestrin {

namespace {

constexpr int captionIndent = 8;
constexpr int captionPadding = 2;
constexpr int frameWidth = 2;

} // namespace

TcxGroupBox::TcxGroupBox(QWidget* parent) : TcxContainer(parent)
{
    SetBounds(0, 0, 185, 105);
}

void TcxGroupBox::SetCaption(const QString& caption)
{
    m_caption = caption;
    Realign();
    update();
}

void TcxGroupBox::AdjustClientRect(QRect& rect) const
{
    const int captionHeight = fontMetrics().height();
    // The top inset is the font height plus padding: a font 16 high gives 18, while the other
    // edges give 2.
    rect.adjust(frameWidth, std::max(captionHeight, frameWidth) + captionPadding, -frameWidth,
                -frameWidth);
}

void TcxGroupBox::Paint(QPainter& painter)
{
    const QFontMetrics metrics = fontMetrics();
    // The frame's top edge runs through the middle of the caption line.
    const int frameTop = metrics.height() / 2;
    const QRect frame = rect().adjusted(0, frameTop, 0, 0);
    int captionLeft = 0;
    int captionRight = 0;
    if (!m_caption.isEmpty()) {
        captionLeft = captionIndent;
        // The gap spans the caption without accelerator markers plus padding on both sides: 50
        // pixels of text give 8 to 62. With no caption both ends stay 0, which draws an unbroken
        // top edge.
        captionRight = captionLeft + metrics.horizontalAdvance(StripAccelChars(m_caption)) +
                       2 * captionPadding;
    }
    Painter().DrawGroupBoxFrame(painter, frame, captionLeft, captionRight);
    if (m_caption.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(ColorToRGB(isEnabled() ? clWindowText : clGrayText));
    painter.drawText(
        QRect(captionLeft + captionPadding, 0, captionRight - captionLeft, metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, m_caption);
}

void TcxGroupBox::changeEvent(QEvent* event)
{
    TcxContainer::changeEvent(event);
    // A new font changes the caption height and with it the client area.
    if (event->type() == QEvent::FontChange)
        Realign();
}

} // namespace kestrin
