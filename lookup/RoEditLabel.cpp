/*
 * Holds the settings of a caption drawn beside a lookup control and places that caption. Each
 * TRoEditLabel setter stores its value through Set, which skips unchanged values and, while the
 * caption is visible, asks the owner to call PlaceEditLabel. PlaceEditLabel creates the label when
 * it is first needed, copies all settings onto it each time, and computes its bounds from the
 * control's geometry.
 */
#include "lookup/RoEditLabel.h"

#include <QFontMetrics>

#include <algorithm>

namespace kestrin {

namespace {

// A caption owned by the control it captions, parented on the control's parent.
class TRoCaptionLabel : public TLabel
{
public:
    // The label starts without a parent widget; PlaceEditLabel gives it the control's parent each
    // time it runs.
    explicit TRoCaptionLabel(QObject* owner) : TLabel(nullptr, owner) {}
};

} // namespace

TRoEditLabel::TRoEditLabel(IRoEditLabelOwner& owner) : m_owner(owner)
{
    // A control without a parent yet starts with a default QFont.
    m_font.Font = ParentFontOf().Font;
}

template <class T> void TRoEditLabel::Set(T& field, const T& value)
{
    // An equal value returns early, so assigning a setting its current value causes no new
    // placement.
    if (field == value)
        return;
    field = value;
    Changed();
}

void TRoEditLabel::Changed()
{
    if (m_visible)
        m_owner.UpdateLabel();
}

TFont TRoEditLabel::ParentFontOf() const
{
    const QWidget* parent = m_owner.LabelledControl().Parent();
    return TFont{parent ? parent->font() : QFont(), clWindowText};
}

void TRoEditLabel::SetCaption(const QString& caption)
{
    Set(m_caption, caption);
}

void TRoEditLabel::SetParentFont(bool parentFont)
{
    if (parentFont == m_parentFont)
        return;
    const TControl& control = m_owner.LabelledControl();
    // While the control is loading or has no parent, only the flag changes and the current font is
    // kept.
    if (control.Parent() && !control.IsLoading())
        m_font = ParentFontOf();
    m_parentFont = parentFont;
    Changed();
}

void TRoEditLabel::SetPosition(TRoEditLabelPosition position)
{
    Set(m_position, position);
}

void TRoEditLabel::SetSpacing(int spacing)
{
    Set(m_spacing, spacing);
}

void TRoEditLabel::SetSize(int size)
{
    // Negative sizes are clamped, so -5 is stored as 0.
    Set(m_size, std::max(size, 0));
}

void TRoEditLabel::SetAutoSize(bool autoSize)
{
    Set(m_autoSize, autoSize);
}

// Unlike the other setters, visibility skips Set and its visibility check, so the owner places the
// caption again even when the value is unchanged.
void TRoEditLabel::SetVisible(bool visible)
{
    m_visible = visible;
    // Hiding must reach a caption that is already shown.
    m_owner.UpdateLabel();
}

void TRoEditLabel::SetFont(const TFont& font)
{
    if (m_owner.LabelledControl().IsLoading())
        return;
    m_font = font;
    m_parentFont = false;
    Changed();
}

void TRoEditLabel::SetColor(TColor color)
{
    Set(m_color, color);
}

void TRoEditLabel::SetTransparent(bool transparent)
{
    Set(m_transparent, transparent);
}

void TRoEditLabel::ParentChanged()
{
    if (m_parentFont && m_owner.LabelledControl().Parent())
        m_font = ParentFontOf();
}

void TRoEditLabel::Assign(const TRoEditLabel& source)
{
    // Assign does not copy ParentFont: SetFont turns it off, unless the control is loading.
    // SetVisible runs last, so the final placement sees every other value.
    SetAutoSize(source.m_autoSize);
    SetCaption(source.m_caption);
    SetColor(source.m_color);
    SetFont(source.m_font);
    SetPosition(source.m_position);
    SetSize(source.m_size);
    SetSpacing(source.m_spacing);
    SetTransparent(source.m_transparent);
    SetVisible(source.m_visible);
}

void PlaceEditLabel(QPointer<TLabel>& label, const TRoEditLabel& settings, TControl& control,
                    std::optional<int> baseline)
{
    // A hidden caption that was never made stays unmade, but one that exists is still updated so
    // it can be hidden.
    if (control.IsLoading() || control.IsDestroying() || (!settings.Visible() && !label))
        return;
    if (!label) {
        label = new TRoCaptionLabel(&control);
        label->setLayoutDirection(control.layoutDirection());
        label->setEnabled(control.isEnabled());
    }
    label->SetParent(control.Parent());
    label->SetFocusControl(&control);
    // The caption is shown only when both it and the control are visible.
    label->SetVisible(settings.Visible() && control.Visible());
    // clNone takes the parent control's colour, or clBtnFace when the parent is not a TControl.
    if (settings.Color() == clNone) {
        const auto* parent = qobject_cast<const TControl*>(control.Parent());
        label->SetColor(parent ? parent->Color() : clBtnFace);
    } else {
        label->SetColor(settings.Color());
    }
    label->SetTransparent(settings.Transparent());
    label->setFont(settings.Font().Font);
    label->SetCaption(settings.Caption());
    label->SetAutoSize(settings.AutoSize());

    const bool beside = settings.Position() == TRoEditLabelPosition::elpLeft ||
                        settings.Position() == TRoEditLabelPosition::elpRight;
    int width = label->Width();
    int height = label->Height();
    // With AutoSize on, the label keeps the size it gave itself after SetCaption.
    if (!settings.AutoSize()) {
        if (beside) {
            width = settings.Size();
            height = QFontMetrics(settings.Font().Font).height();
        } else {
            height = settings.Size();
        }
    }
    // With baseline 15, Top 100 and height 13, y = 15 + 100 - 13 + 1 = 103. Without a baseline, a
    // control of Height 21 gives y = 100 + (21 - 13) / 2 = 104.
    const int centre = baseline ? *baseline + control.Top() - height + 1
                                : control.Top() + (control.Height() - height) / 2;
    int x = control.Left();
    // A caption above or below keeps the control's left edge; one beside it keeps the centred y.
    int y = centre;
    switch (settings.Position()) {
    case TRoEditLabelPosition::elpLeft:
        x = control.Left() - settings.Spacing() - width;
        break;
    case TRoEditLabelPosition::elpAbove:
        y = control.Top() - settings.Spacing() - height;
        break;
    case TRoEditLabelPosition::elpRight:
        x = control.Left() + control.Width() + settings.Spacing();
        break;
    case TRoEditLabelPosition::elpBelow:
        y = control.Top() + control.Height() + settings.Spacing();
        break;
    }
    // An empty auto-sized caption takes no room.
    if (settings.Caption().isEmpty() && settings.AutoSize())
        width = 0;
    label->SetBounds(x, y, width, height);
}

} // namespace kestrin
