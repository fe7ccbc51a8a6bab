/*
 * Holds the base painting and colour rules for the suite's controls. TcxControl keeps a look and
 * feel and sends Qt paint events to Paint. TcxContainer paints the background, then the border,
 * then PaintContent, and lays inner widgets out in the content rectangle inside the border. Style,
 * enabled and focus changes all go through StyleChanged, which lays out and repaints again.
 * Derived classes extend StyleChanged to push colours into their inner widgets through
 * ApplyColors.
 */
#include "platform/widgets/Container.h"

#include <QPainter>

namespace kestrin {

TcxControl::TcxControl(QWidget* parent) : TcxControl(parent, OwnerOnParent(parent)) {}

TcxControl::TcxControl(QWidget* parent, QObject* owner) : TControl(parent, owner) {}

void TcxControl::SetLookAndFeel(const TcxLookAndFeel& lookAndFeel)
{
    m_lookAndFeel = lookAndFeel;
    update();
}

const TcxLookAndFeelPainter& TcxControl::Painter() const
{
    return TcxLookAndFeelPainter::For(LookAndFeel());
}

void TcxControl::Paint(QPainter&) {}

void TcxControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter);
}

TcxContainer::TcxContainer(QWidget* parent)
    : TcxControl(parent), m_style(this, [this] { StyleChanged(); })
{}

QColor TcxContainer::BackgroundColor() const
{
    // Order of precedence: grey when disabled, then the focused colour while focus is anywhere
    // inside, then the parent's colour when ParentColor is set, and otherwise the style colour.
    if (!isEnabled())
        return ColorToRGB(clBtnFace);
    if (const std::optional<TColor> focused = m_style.FocusedColor(); focused && HasFocusInWindow())
        return ColorToRGB(*focused);
    if (m_parentColor) {
        // A container parent is asked for its own background, so its disabled and focus rules
        // carry down; a plain control parent gives its Color.
        if (const auto* container = qobject_cast<const TcxContainer*>(parentWidget()))
            return container->BackgroundColor();
        if (const auto* control = qobject_cast<const TControl*>(parentWidget()))
            return ColorToRGB(control->Color());
    }
    return ColorToRGB(m_style.Values().Color);
}

void TcxContainer::SetParentColor(bool parentColor)
{
    m_parentColor = parentColor;
    update();
}

QColor TcxContainer::TextColor() const
{
    return ColorToRGB(isEnabled() ? clWindowText : clGrayText);
}

int TcxContainer::BorderWidth() const
{
    return Painter().EditBorderWidth(m_style.Values().BorderStyle);
}

QRect TcxContainer::ContentRect() const
{
    const int border = BorderWidth();
    // A border of 2 in a 121 by 21 control leaves a content rectangle of 117 by 17 at (2, 2).
    return rect().adjusted(border, border, -border, -border);
}

bool TcxContainer::HasFocusInWindow() const
{
    const QWidget* focus = window()->focusWidget();
    // Focus on any descendant, such as an inner list, counts as focus on the container.
    return focus && (focus == this || isAncestorOf(focus));
}

void TcxContainer::StyleChanged()
{
    LayoutContent();
    update();
}

void TcxContainer::ApplyColors(QWidget* inner) const
{
    QPalette palette = inner->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // All three groups get the same colours, so the inner widget looks the same whether
        // active, inactive or disabled.
        palette.setColor(group, QPalette::Base, BackgroundColor());
        palette.setColor(group, QPalette::Window, BackgroundColor());
        palette.setColor(group, QPalette::Text, TextColor());
    }
    inner->setPalette(palette);
}

void TcxContainer::Paint(QPainter& painter)
{
    // Transparent containers leave the background to whatever lies beneath.
    if (!IsTransparent())
        painter.fillRect(rect(), BackgroundColor());
    if (BorderWidth() > 0)
        Painter().DrawEditBorder(painter, rect(), m_style.Values().BorderStyle);
    PaintContent(painter);
}

void TcxContainer::Resized()
{
    TcxControl::Resized();
    LayoutContent();
}

void TcxContainer::EnabledChanged()
{
    TcxControl::EnabledChanged();
    StyleChanged();
}

void TcxContainer::focusInEvent(QFocusEvent* event)
{
    TcxControl::focusInEvent(event);
    StyleChanged();
}

void TcxContainer::focusOutEvent(QFocusEvent* event)
{
    TcxControl::focusOutEvent(event);
    StyleChanged();
}

} // namespace kestrin
