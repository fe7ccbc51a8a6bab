#pragma once

#include "controls/kvSkinManager.h"
#include "controls/kvcxCommon.h"
#include "platform/widgets/Container.h"
#include "platform/widgets/Graphics.h"
#include "platform/widgets/SkinPainter.h"
#include "platform/widgets/Timer.h"

#include <QFlags>

#include <memory>

namespace kestrin {

enum class TqxPanelOption { ppoGradient = 0x1, ppoHotColors = 0x2, ppoClickable = 0x4 };
using TqxPanelOptions = QFlags<TqxPanelOption>;

enum class TkvcxPanelBorder { bLeft = 0x1, bTop = 0x2, bRight = 0x4, bBottom = 0x8 };
using TkvcxPanelBorders = QFlags<TkvcxPanelBorder>;
constexpr TkvcxPanelBorders AllPanelBorders = TkvcxPanelBorders::fromInt(0xF);

// Only bsNone and bsSingle have an effect on a panel.
enum class TBorderStyle { bsNone, bsSingle };

// The colour a panel type stands for: its preset colour, and what Color, ColorTo and the
// header colours are compared with when a form is stored.
TColor PanelTypeBaseColor(TkvcxPanelType type);

// The kit's container panel: a flat or gradient background with hot, pressed and checked
// colours, an optional header strip with its own caption, a caption, flat or etched borders on
// chosen sides, and colour presets by panel type.
class TkvCustomPanel : public TcxControl, public IkvSkinnableControl, public TkvcxKitProperties
{
    Q_OBJECT
public:
    explicit TkvCustomPanel(QWidget* parent = nullptr);
    ~TkvCustomPanel() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    TColor ColorTo() const { return m_colorTo; }
    void SetColorTo(TColor color);
    TqxPanelOptions Options() const { return m_options; }
    void SetOptions(TqxPanelOptions options);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent) { m_transparent = transparent; }

    TkvcxPanelBorders Borders() const { return m_borders; }
    void SetBorders(TkvcxPanelBorders borders);
    TColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(TColor color);
    TColor BorderColor3D() const { return m_borderColor3D; }
    void SetBorderColor3D(TColor color) { m_borderColor3D = color; }
    int BorderSize() const { return m_borderSize; }
    void SetBorderSize(int size);
    bool Border3D() const { return m_border3D; }
    // Switched on with no border chosen, it chooses all four.
    void SetBorder3D(bool border3D);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);
    // The platform's inner border: room kept free of children on every side.
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int width);
    // Room kept free of children on one side.
    int BorderLeft() const { return m_borderLeft; }
    void SetBorderLeft(int size);
    int BorderTop() const { return m_borderTop; }
    void SetBorderTop(int size);
    int BorderRight() const { return m_borderRight; }
    void SetBorderRight(int size);
    int BorderBottom() const { return m_borderBottom; }
    void SetBorderBottom(int size);

    TkvcxPanelType PanelType() const { return m_panelType; }
    // Applies the type's colour preset.
    void SetPanelType(TkvcxPanelType type);

    TColor HotColor() const { return m_hotColor; }
    void SetHotColor(TColor color) { m_hotColor = color; }
    TColor HotColorTo() const { return m_hotColorTo; }
    void SetHotColorTo(TColor color) { m_hotColorTo = color; }
    TColor CheckedColor() const { return m_checkedColor; }
    void SetCheckedColor(TColor color) { m_checkedColor = color; }
    TColor CheckedColorTo() const { return m_checkedColorTo; }
    void SetCheckedColorTo(TColor color) { m_checkedColorTo = color; }
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    bool Hovering() const { return m_hovering; }
    bool Pressed() const { return m_pressed; }

    bool HeaderVisible() const { return m_headerVisible; }
    // A header of height 0 shown becomes 22 high; one of 22 hidden becomes 0.
    void SetHeaderVisible(bool visible);
    int HeaderHeight() const { return m_headerHeight; }
    // At most the panel's height.
    void SetHeaderHeight(int height);
    QString HeaderCaption() const { return m_headerCaption; }
    void SetHeaderCaption(const QString& caption);
    TColor HeaderColor() const { return m_headerColor; }
    void SetHeaderColor(TColor color);
    TColor HeaderColorTo() const { return m_headerColorTo; }
    void SetHeaderColorTo(TColor color);
    const TFont& HeaderFont() const { return m_headerFont; }
    void SetHeaderFont(const TFont& font);
    TAlignment HeaderAlignment() const { return m_headerAlignment; }
    void SetHeaderAlignment(TAlignment alignment);
    TkvcxPanelType HeaderPanelType() const { return m_headerPanelType; }
    void SetHeaderPanelType(TkvcxPanelType type);
    // The header caption's accelerator is underlined and focuses the first child.
    bool HeaderShowAccelChar() const { return m_headerShowAccelChar; }
    void SetHeaderShowAccelChar(bool show);

    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool tabStop);

    // Drawn at the top-left corner over everything else; nothing in the kit sets it.
    const TBitmap& Glyph() const { return m_glyph; }
    void SetGlyph(const TBitmap& glyph);
    // Disabled; when started, it hides the panel and stops.
    TTimer& HideTimer() { return *m_hideTimer; }

    // What a stored form holds: the colours only when they differ from their panel type's base
    // colour, the header font only while the header is visible.
    bool IsColorStored() const;
    bool IsColorToStored() const;
    bool IsHeaderColorStored() const;
    bool IsHeaderColorToStored() const;
    bool IsHeaderFontStored() const { return m_headerVisible; }

    TcxSkinLookAndFeelPainter* SkinPainter() const { return m_skinPainter.get(); }
    void SetSkinned(bool skinned) override;

    void Loaded() override;

protected:
    void AdjustClientRect(QRect& rect) const override;
    void Resized() override;
    void Paint(QPainter& painter) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Repaints at once, except while the panel is being loaded.
    void RepaintUnlessLoading();
    // The size of the window border a bsSingle panel has.
    int FrameWidth() const { return m_borderStyle == TBorderStyle::bsSingle ? 2 : 0; }
    bool OwnsComponents() const;
    void HoverChanged(bool hovering);
    void UpdateHeaderShortcut();
    void PaintBorders(QPainter& painter, int width, int height) const;

    static constexpr int captionIndent = 6;

    QString m_caption;
    TCachedText m_captionText;
    TCachedText m_headerText;
    TColor m_colorTo = 0xE5E0D8;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    TqxPanelOptions m_options;
    TColor m_borderColor = 0x808080;
    TkvcxPanelBorders m_borders;
    int m_borderSize = 1;
    TBitmap m_glyph;
    TkvcxPanelType m_panelType = TkvcxPanelType::ptNone;
    TBorderStyle m_borderStyle = TBorderStyle::bsNone;
    int m_borderWidth = 0;
    TColor m_hotColorTo = 0;
    TColor m_hotColor = 0;
    bool m_hovering = false;
    TColor m_checkedColorTo = 0;
    TColor m_checkedColor = 0;
    bool m_pressed = false;
    bool m_checked = false;
    TColor m_borderColor3D = 0xFFFFFF;
    bool m_border3D = false;
    int m_headerHeight = 0;
    TColor m_headerColor = 0xE5E0D8;
    TColor m_headerColorTo = 0xE5E0D8;
    TFont m_headerFont;
    QString m_headerCaption;
    bool m_headerVisible = false;
    TAlignment m_headerAlignment = TAlignment::taLeftJustify;
    int m_borderBottom = 0;
    int m_borderTop = 0;
    int m_borderLeft = 0;
    int m_borderRight = 0;
    TkvcxPanelType m_headerPanelType = TkvcxPanelType::ptNone;
    bool m_transparent = false;
    // Not owned as a component: owned components switch hot colours off.
    std::unique_ptr<TTimer> m_hideTimer;
    bool m_headerShowAccelChar = true;
    int m_headerShortcutId = 0;
    std::unique_ptr<TcxSkinLookAndFeelPainter> m_skinPainter;
};

class TkvcxPanel : public TkvCustomPanel
{
    Q_OBJECT
public:
    explicit TkvcxPanel(QWidget* parent = nullptr);
};

} // namespace kestrin

Q_DECLARE_OPERATORS_FOR_FLAGS(kestrin::TqxPanelOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(kestrin::TkvcxPanelBorders)
