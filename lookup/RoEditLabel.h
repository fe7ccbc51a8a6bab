#pragma once

#include "platform/widgets/Graphics.h"
#include "platform/widgets/Label.h"

#include <QPointer>

#include <cstdint>
#include <optional>

namespace kestrin {

enum class TRoEditLabelPosition : uint8_t { elpLeft, elpAbove, elpRight, elpBelow };

// The platform's value for "no colour": the caption takes its parent's colour.
inline constexpr TColor clNone = 0x1FFFFFFF;

// What a caption's settings need of the control they caption.
class IRoEditLabelOwner
{
public:
    // Places the caption again (PlaceEditLabel).
    virtual void UpdateLabel() = 0;
    virtual TControl& LabelledControl() = 0;

protected:
    ~IRoEditLabelOwner() = default;
};

// The settings of a lookup combo box's caption. Every change places the caption again while it
// is visible.
class TRoEditLabel
{
public:
    explicit TRoEditLabel(IRoEditLabelOwner& owner);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool ParentFont() const { return m_parentFont; }
    // Switched on, the font is the parent's again.
    void SetParentFont(bool parentFont);
    TRoEditLabelPosition Position() const { return m_position; }
    void SetPosition(TRoEditLabelPosition position);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing);
    // Width beside the control, height above or below it, while AutoSize is off; never negative.
    int Size() const { return m_size; }
    void SetSize(int size);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    const TFont& Font() const { return m_font; }
    // A font of its own: ParentFont goes off. Ignored while the control is being loaded.
    void SetFont(const TFont& font);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);

    // The control got a parent: its font becomes the caption's while ParentFont is on.
    void ParentChanged();

    void Assign(const TRoEditLabel& source);

private:
    template <class T> void Set(T& field, const T& value);
    void Changed();
    TFont ParentFontOf() const;

    IRoEditLabelOwner& m_owner;
    QString m_caption;
    bool m_parentFont = true;
    TRoEditLabelPosition m_position = TRoEditLabelPosition::elpLeft;
    int m_spacing = 3;
    int m_size = 0;
    bool m_autoSize = true;
    bool m_visible = true;
    TFont m_font;
    TColor m_color = clNone;
    bool m_transparent = true;
};

// Places the caption of `control` by its settings: made on first use (owned by the control),
// shown, enabled and laid out as the control is. Without a baseline of the control's inner edit
// a caption beside the control is centred on it; with one its text sits on the edit's line.
// Does nothing while the control is loading or being destroyed, or while the caption is hidden
// and not made yet.
void PlaceEditLabel(QPointer<TLabel>& label, const TRoEditLabel& settings, TControl& control,
                    std::optional<int> baseline = std::nullopt);

} // namespace kestrin
