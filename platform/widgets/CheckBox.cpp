/*
 * Implements the suite's check box editor and its properties. TcxCheckBox paints its glyph through
 * the look-and-feel painter, with the caption beside it and a focus frame around the caption.
 * Mouse and Space input go through Toggle, which advances the state, marks the edit modified and
 * may post the value. SetState is the single path for any change of state: it repaints and, unless
 * loading, calls Click. The properties carry AllowGrayed, which Toggle reads, and create a
 * TcxCheckBox as their editor.
 */
#include "platform/widgets/CheckBox.h"

#include "platform/widgets/Label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace kestrin {

namespace {

// Pixels: the glyph is a 13-pixel square, and the caption starts captionGap pixels to its right.
constexpr int glyphSize = 13;
constexpr int captionGap = 4;

} // namespace

void TcxCustomCheckBoxProperties::SetAllowGrayed(bool allowGrayed)
{
    m_allowGrayed = allowGrayed;
    Changed();
}

void TcxCustomCheckBoxProperties::Assign(const TcxCustomEditProperties& source)
{
    // Only a check box source carries AllowGrayed; from any other properties type, only the base
    // values are copied.
    if (const auto* checkBox = dynamic_cast<const TcxCustomCheckBoxProperties*>(&source))
        m_allowGrayed = checkBox->m_allowGrayed;
    TcxCustomEditProperties::Assign(source);
}

TcxCustomEdit* TcxCustomCheckBoxProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    return new TcxCheckBox(parent, inPlace);
}

// Delegates with a fresh properties object; the protected constructor lets derived editors supply
// their own properties subclass.
TcxCheckBox::TcxCheckBox(QWidget* parent, bool inPlace)
    : TcxCheckBox(parent, inPlace, std::make_unique<TcxCustomCheckBoxProperties>())
{}

TcxCheckBox::TcxCheckBox(QWidget* parent, bool inPlace,
                         std::unique_ptr<TcxCustomCheckBoxProperties> properties)
    : TcxCustomEdit(parent, inPlace, std::move(properties))
{
    // The press handling takes the focus itself, so that a press can be refused whole.
    setFocusPolicy(Qt::TabFocus);
    SetBounds(0, 0, 121, 21);
}

TcxCustomCheckBoxProperties& TcxCheckBox::Properties()
{
    // The downcast relies on the properties always being a TcxCustomCheckBoxProperties, which the
    // protected constructor's parameter type ensures.
    return static_cast<TcxCustomCheckBoxProperties&>(TcxCustomEdit::Properties());
}

const TcxCustomCheckBoxProperties& TcxCheckBox::Properties() const
{
    return static_cast<const TcxCustomCheckBoxProperties&>(TcxCustomEdit::Properties());
}

void TcxCheckBox::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void TcxCheckBox::SetState(TcxCheckBoxState state)
{
    // Setting the same state does nothing, so OnClick fires only on a real change.
    if (state == m_state)
        return;
    m_state = state;
    update();
    // While loading, the state changes without firing Click.
    if (!IsLoading())
        Click();
}

void TcxCheckBox::SetChecked(bool checked)
{
    SetState(checked ? TcxCheckBoxState::cbsChecked : TcxCheckBoxState::cbsUnchecked);
}

void TcxCheckBox::Toggle()
{
    if (Properties().ReadOnly())
        return;
    switch (m_state) {
    case TcxCheckBoxState::cbsUnchecked:
        SetState(Properties().AllowGrayed() ? TcxCheckBoxState::cbsGrayed
                                            : TcxCheckBoxState::cbsChecked);
        break;
    case TcxCheckBoxState::cbsChecked:
        SetState(TcxCheckBoxState::cbsUnchecked);
        break;
    case TcxCheckBoxState::cbsGrayed:
        SetState(TcxCheckBoxState::cbsChecked);
        break;
    }
    // Each case above moves to a different state, so every toggle counts as an edit. With
    // ImmediatePost, the value is posted at once.
    SetEditModified(true);
    if (Properties().ImmediatePost())
        PostEditValue();
}

void TcxCheckBox::PaintContent(QPainter& painter)
{
    const QRect content = ContentRect();
    // The glyph sits at the content's left edge, centred vertically: with a content height of 21,
    // its top is (21 - 13) / 2 = 4 pixels down.
    const QRect glyph(content.left(), content.top() + (content.height() - glyphSize) / 2, glyphSize,
                      glyphSize);
    Painter().DrawCheckBox(painter, glyph, m_state, isEnabled(), m_pressed);
    if (m_caption.isEmpty())
        return;

    const QFontMetrics metrics = fontMetrics();
    // The caption is as wide as its text with accelerator markers removed, plus 3 pixels. It is
    // clipped to the content so that a long caption stays inside the control.
    QRect captionRect(glyph.right() + 1 + captionGap, content.top(),
                      metrics.horizontalAdvance(StripAccelChars(m_caption)) + 3, content.height());
    captionRect = captionRect.intersected(content);
    painter.setFont(font());
    painter.setPen(TextColor());
    // TextShowMnemonic underlines the accelerator character instead of drawing the & sign.
    painter.drawText(captionRect.adjusted(1, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, m_caption);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus frame hugs the text line, reaching one pixel above and below it, rather than
        // the full content height.
        const int textTop = content.top() + (content.height() - metrics.height()) / 2;
        option.rect =
            QRect(captionRect.left(), textTop - 1, captionRect.width(), metrics.height() + 2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TcxCheckBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Focus is taken here because the focus policy excludes clicks. m_pressed draws the glyph
        // pressed until the release.
        setFocus(Qt::MouseFocusReason);
        m_pressed = true;
        update();
    }
    TcxCustomEdit::mousePressEvent(event);
}

void TcxCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A release with no matching left press is ignored, and the base handler is not called for it.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    // Releasing outside the box clears the pressed look but does not toggle.
    if (rect().contains(event->position().toPoint()))
        Toggle();
}

void TcxCheckBox::keyPressEvent(QKeyEvent* event)
{
    // Only an unmodified Space toggles; other keys and modified Space go to the base handler.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Toggle();
        return;
    }
    TcxCustomEdit::keyPressEvent(event);
}

} // namespace kestrin
