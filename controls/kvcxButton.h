#pragma once

#include "controls/kvSkinManager.h"
#include "controls/kvcxCommon.h"
#include "platform/widgets/Actions.h"
#include "platform/widgets/Container.h"
#include "platform/widgets/Graphics.h"
#include "platform/widgets/ImageList.h"
#include "platform/widgets/SkinPainter.h"

#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kestrin {

class TPopupMenu;

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TcxButtonKind { cxbkStandard, cxbkDropDown, cxbkDropDownButton };
enum class TPopupAlignment { paLeft, paRight, paCenter };

// A shared glyph image list: slots are handed out lowest free first; the list grows by one
// image when none is free.
class TkvGlyphList : public TImageList
{
    Q_OBJECT
public:
    using TImageList::TImageList;

    int AllocateIndex();
    void ReleaseIndex(int index);
    int UsedCount() const;

private:
    std::vector<bool> m_used;
};

// The process-wide cache of glyph image lists, one list per image size. It exists while some
// glyph exists or some list is in it.
class TkvGlyphCache
{
public:
    // The cache, or nullptr while there is none.
    static TkvGlyphCache* Current();
    // Creates the cache with the first glyph.
    static TkvGlyphCache& Acquire();
    // A glyph went away: the cache is freed when it holds no list.
    static void GlyphDestroyed();

    TkvGlyphList& ListFor(int width, int height);
    // Releases a slot; a list whose last slot goes leaves the cache and is freed.
    void Release(TkvGlyphList& list, int index);
    int ListCount() const { return static_cast<int>(m_lists.size()); }

private:
    std::map<std::pair<int, int>, std::unique_ptr<TkvGlyphList>> m_lists;
};

// The button's glyph: a source bitmap of 1 to 4 images side by side (normal, hot, pressed,
// disabled) and the images built from it, per paint state, in the shared cache.
class TkvButtonGlyph
{
public:
    TkvButtonGlyph();
    ~TkvButtonGlyph();
    TkvButtonGlyph(const TkvButtonGlyph&) = delete;
    TkvButtonGlyph& operator=(const TkvButtonGlyph&) = delete;

    const TBitmap& Glyph() const { return m_original; }
    // Copies the bitmap. A bitmap of positive height brings its transparent colour, and its
    // image count when its width is a whole multiple of its height (1 when over 4).
    void SetGlyph(const TBitmap& bitmap);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int count);
    TColor TransparentColor() const { return m_transparentColor; }
    // The size of one image; 0 x 0 without bitmap.
    QSize ImageSize() const;

    // The image for a paint state (0 normal, 1 hot, 2 pressed, 3 disabled), built on first use;
    // -1 without bitmap.
    int ImageIndex(int state);
    const TkvGlyphList* List() const { return m_list; }
    void Draw(QPainter& painter, const QPoint& at, int state);

    // The source changed (not the built images).
    std::function<void()> OnChange;

private:
    void ReleaseImages();
    TBitmap BuildImage(int state) const;

    TBitmap m_original;
    int m_numGlyphs = 1;
    TColor m_transparentColor = 0x008080;
    std::array<int, 4> m_indexes;
    TkvGlyphList* m_list = nullptr;
};

class TkvCustomButton;

// The button's action link: also the caption, the checked state (as Down), the group index
// and the image index, which becomes the glyph.
class TkvcxButtonActionLink : public TControlActionLink
{
public:
    explicit TkvcxButtonActionLink(TkvCustomButton* button);

    int ImageIndex() const { return m_imageIndex; }

    bool IsCaptionLinked() const override;
    bool IsCheckedLinked() const override;
    bool IsGroupIndexLinked() const override;
    bool IsImageIndexLinked() const override;
    void SetCaption(const QString& caption) override;
    void SetChecked(bool checked) override;
    void SetGroupIndex(int groupIndex) override;
    void SetImageIndex(int imageIndex) override;

private:
    friend class TkvCustomButton;
    TkvCustomButton* m_button;
    int m_imageIndex = -1;
};

// The kit's push button: a gradient per state inside an octagonal outline with a white lower
// right edge, a glyph beside the caption, default and cancel roles, the parent form's modal
// result, and an action. Clicked without taking the focus, it first posts the value being
// edited in the focused editor.
class TkvCustomButton : public TcxControl, public IkvSkinnableControl, public TkvcxKitProperties
{
    Q_OBJECT
public:
    explicit TkvCustomButton(QWidget* parent = nullptr);
    ~TkvCustomButton() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    const TBitmap& Glyph() const { return m_glyph.Glyph(); }
    void SetGlyph(const TBitmap& bitmap) { m_glyph.SetGlyph(bitmap); }
    TkvButtonGlyph& ButtonGlyph() { return m_glyph; }
    // Always 1; the glyph counts its images itself.
    int NumGlyphs() const { return 1; }
    void SetNumGlyphs(int) {}

    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout layout) { m_layout = layout; }
    int Margin() const { return m_margin; }
    void SetMargin(int margin) { m_margin = margin; }
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing) { m_spacing = spacing; }

    TColor ColorFrom() const { return m_colorFrom; }
    void SetColorFrom(TColor color) { m_colorFrom = color; }
    TColor ColorTo() const { return m_colorTo; }
    void SetColorTo(TColor color) { m_colorTo = color; }
    TColor ColorHotFrom() const { return m_colorHotFrom; }
    void SetColorHotFrom(TColor color) { m_colorHotFrom = color; }
    TColor ColorHotTo() const { return m_colorHotTo; }
    void SetColorHotTo(TColor color) { m_colorHotTo = color; }
    TColor ColorPressedFrom() const { return m_colorPressedFrom; }
    void SetColorPressedFrom(TColor color) { m_colorPressedFrom = color; }
    TColor ColorPressedTo() const { return m_colorPressedTo; }
    void SetColorPressedTo(TColor color) { m_colorPressedTo = color; }
    TColor ColorDisabledFrom() const { return m_colorDisabledFrom; }
    void SetColorDisabledFrom(TColor color) { m_colorDisabledFrom = color; }
    TColor ColorDisabledTo() const { return m_colorDisabledTo; }
    void SetColorDisabledTo(TColor color) { m_colorDisabledTo = color; }
    TColor ColorBorder() const { return m_colorBorder; }
    void SetColorBorder(TColor color) { m_colorBorder = color; }
    bool WhiteBorder() const { return m_whiteBorder; }
    void SetWhiteBorder(bool whiteBorder) { m_whiteBorder = whiteBorder; }

    bool Default() const { return m_default; }
    void SetDefault(bool isDefault) { m_default = isDefault; }
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool cancel) { m_cancel = cancel; }
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

    // Stored only.
    TcxButtonKind Kind() const { return m_kind; }
    void SetKind(TcxButtonKind kind) { m_kind = kind; }
    TPopupMenu* DropDownMenu() const;
    void SetDropDownMenu(TPopupMenu* menu);
    TPopupAlignment PopupAlignment() const { return m_popupAlignment; }
    void SetPopupAlignment(TPopupAlignment alignment) { m_popupAlignment = alignment; }
    // The context menu pops up as soon as the mouse enters.
    bool ImmediatePopUp() const { return m_immediatePopUp; }
    void SetImmediatePopUp(bool immediate) { m_immediatePopUp = immediate; }

    // Linked to an action's checked state and group index; they do not change the painting.
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int groupIndex) { m_groupIndex = groupIndex; }
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool allowAllUp) { m_allowAllUp = allowAllUp; }
    bool Down() const { return m_down; }
    void SetDown(bool down) { m_down = down; }

    // Only a tab stop takes the focus (by mouse or keyboard).
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool tabStop);

    bool Hot() const { return m_hot; }
    bool Pressed() const { return m_pressed; }
    // Whether Enter clicks this button now.
    bool Active() const { return m_active; }
    // 3 disabled, 2 pressed, 1 hot, 0 normal.
    int PaintState() const;

    TBasicAction* Action() const;
    void SetAction(TBasicAction* action);
    TkvcxButtonActionLink* ActionLink() const { return m_actionLink.get(); }

    TcxSkinLookAndFeelPainter* SkinPainter() const { return m_skinPainter.get(); }
    void SetSkinned(bool skinned) override;

    // Sets the parent form's modal result, posts a pending edit when the button does not take
    // the focus, then runs the OnClick handler or else the action.
    void Click() override;
    bool DialogKey(const QKeyEvent& event) override;

protected:
    virtual void ActionChange(TBasicAction* sender, bool checkDefaults);

    void Paint(QPainter& painter) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TkvcxButtonActionLink;
    void FocusChanged(QWidget* now);
    void SetPressed(bool pressed);
    void UpdateCaptionLayout();
    void UpdateShortcut();
    void PostPendingEdit();
    // The image from the action's list as the glyph (magenta where the image is transparent),
    // or no glyph when the index is outside the list.
    void TakeActionImage(int imageIndex, bool clearOutside);
    bool CanFocus() const;

    QString m_caption;
    QSize m_captionSize;
    TCachedText m_captionText;
    int m_shortcutId = 0;
    bool m_pressed = false;
    bool m_hot = false;
    bool m_active = false;
    bool m_shown = false;
    QPointer<TPopupMenu> m_dropDownMenu;
    TcxButtonKind m_kind = TcxButtonKind::cxbkStandard;
    TPopupAlignment m_popupAlignment = TPopupAlignment::paLeft;
    TkvButtonGlyph m_glyph;
    TButtonLayout m_layout = TButtonLayout::blGlyphLeft;
    int m_margin = -1;
    int m_spacing = 4;
    TColor m_colorPressedFrom = 0xF5D8CA;
    TColor m_colorTo = 0xC0C0C0;
    TColor m_colorHotTo = 0xC4EEF7;
    TColor m_colorPressedTo = 0xF9BDA0;
    TColor m_colorFrom = 0xFFFFFF;
    TColor m_colorHotFrom = 0xC0C0C0;
    bool m_whiteBorder = true;
    TColor m_colorDisabledTo = 0xFFFFFF;
    TColor m_colorDisabledFrom = 0xC0C0C0;
    TColor m_colorBorder = 0x000000;
    bool m_default = false;
    bool m_cancel = false;
    int m_modalResult = 0;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_down = false;
    bool m_immediatePopUp = false;
    std::unique_ptr<TkvcxButtonActionLink> m_actionLink;
    std::unique_ptr<TcxSkinLookAndFeelPainter> m_skinPainter;
};

class TkvcxButton : public TkvCustomButton
{
    Q_OBJECT
public:
    explicit TkvcxButton(QWidget* parent = nullptr);
};

// Where the glyph and the caption go in a client rectangle: positions of their top-left
// corners.
struct TkvButtonLayoutResult
{
    QPoint GlyphPos;
    QPoint TextPos;
};

TkvButtonLayoutResult CalcButtonLayout(const QRect& client, const QSize& glyph, const QSize& text,
                                       TButtonLayout layout, int margin, int spacing,
                                       bool rightToLeft);

} // namespace kestrin
