/*
 * Implements a painted push button with a glyph for each paint state, a gradient or skin
 * background, action linking, Enter/Escape handling and a mnemonic shortcut. Glyph images are
 * built on demand for each state from one source bitmap. They are stored in image lists that
 * glyphs of equal size share, held by a single process-wide cache that a glyph creates when it
 * needs it and that is reset when a glyph is destroyed and no lists remain. Painting takes the
 * state from the enabled, pressed and hot flags, places glyph and caption with CalcButtonLayout,
 * and draws the octagonal border only without a skin painter. TkvcxButton registers with the skin
 * manager, which switches that painter through SetSkinned.
 */
#include "controls/kvcxButton.h"

#include "platform/widgets/Edit.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Menus.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcutEvent>

#include <algorithm>

namespace kestrin {

// ---- shared glyph lists

int TkvGlyphList::AllocateIndex()
{
    // The lowest freed slot is reused before the list grows; ReplaceMasked in ImageIndex then
    // overwrites whatever image the slot held.
    const auto free = std::find(m_used.begin(), m_used.end(), false);
    if (free != m_used.end()) {
        *free = true;
        return static_cast<int>(free - m_used.begin());
    }
    m_used.push_back(true);
    return AddEmpty();
}

void TkvGlyphList::ReleaseIndex(int index)
{
    // Out-of-range indexes, including -1, are ignored.
    if (index >= 0 && index < static_cast<int>(m_used.size()))
        m_used[static_cast<size_t>(index)] = false;
}

int TkvGlyphList::UsedCount() const
{
    // Only slots flagged in use count, so a list full of released images reports zero and is
    // erased by Release.
    return static_cast<int>(std::count(m_used.begin(), m_used.end(), true));
}

namespace {

// A function-local static, so the cache is created lazily and lives until GlyphDestroyed resets
// it.
std::unique_ptr<TkvGlyphCache>& CacheSlot()
{
    static std::unique_ptr<TkvGlyphCache> cache;
    return cache;
}

} // namespace

TkvGlyphCache* TkvGlyphCache::Current()
{
    return CacheSlot().get();
}

TkvGlyphCache& TkvGlyphCache::Acquire()
{
    std::unique_ptr<TkvGlyphCache>& cache = CacheSlot();
    if (!cache)
        cache = std::make_unique<TkvGlyphCache>();
    return *cache;
}

void TkvGlyphCache::GlyphDestroyed()
{
    std::unique_ptr<TkvGlyphCache>& cache = CacheSlot();
    // The cache is dropped only when it holds no size lists; a list still in use by any glyph
    // keeps it alive.
    if (cache && cache->m_lists.empty())
        cache.reset();
}

TkvGlyphList& TkvGlyphCache::ListFor(int width, int height)
{
    // Keyed by image size, so every glyph whose frames are, say, 16x16 draws from the same list.
    std::unique_ptr<TkvGlyphList>& list = m_lists[{width, height}];
    if (!list)
        list = std::make_unique<TkvGlyphList>(width, height);
    return *list;
}

void TkvGlyphCache::Release(TkvGlyphList& list, int index)
{
    list.ReleaseIndex(index);
    if (list.UsedCount() > 0)
        return;
    // Once no slot is in use, the list is erased and destroyed, and the next allocation at that
    // size creates a fresh one.
    std::erase_if(m_lists, [&list](const auto& entry) { return entry.second.get() == &list; });
}

// ---- glyph

TkvButtonGlyph::TkvButtonGlyph()
{
    // -1 marks a state whose image is not built yet; Acquire creates the shared cache if it does
    // not exist.
    m_indexes.fill(-1);
    TkvGlyphCache::Acquire();
}

TkvButtonGlyph::~TkvButtonGlyph()
{
    // Images are released before GlyphDestroyed so that lists this glyph emptied are already
    // erased and the cache can go.
    ReleaseImages();
    TkvGlyphCache::GlyphDestroyed();
}

void TkvButtonGlyph::SetGlyph(const TBitmap& bitmap)
{
    // Cached images belong to the old bitmap, so they are released before it is replaced.
    ReleaseImages();
    m_original = bitmap;
    if (bitmap.Height() > 0) {
        m_transparentColor = bitmap.TransparentColor();
        // The count is inferred only from a strip of square frames: 64x16 gives 4, while 80x16
        // gives 5, which falls back to 1. A width that is not a multiple of the height, or a zero
        // height, keeps the previous count.
        if (bitmap.Width() % bitmap.Height() == 0) {
            const int count = bitmap.Width() / bitmap.Height();
            m_numGlyphs = count > 4 ? 1 : count;
        }
    }
    if (OnChange)
        OnChange();
}

void TkvButtonGlyph::SetNumGlyphs(int count)
{
    // Counts are clamped to 1..4, and an unchanged count keeps the cached images.
    count = std::clamp(count, 1, 4);
    if (count == m_numGlyphs)
        return;
    ReleaseImages();
    m_numGlyphs = count;
    if (OnChange)
        OnChange();
}

QSize TkvButtonGlyph::ImageSize() const
{
    if (m_original.Empty())
        return QSize(0, 0);
    // Frame width is the strip width divided by the count, e.g. 64x16 with 4 glyphs gives 16x16;
    // integer division drops any leftover columns.
    return QSize(m_original.Width() / m_numGlyphs, m_original.Height());
}

void TkvButtonGlyph::ReleaseImages()
{
    TkvGlyphCache* cache = TkvGlyphCache::Current();
    for (int& index : m_indexes) {
        // Releasing needs both a list and a live cache, but every index is reset to -1 either way,
        // so the next paint rebuilds it.
        if (index != -1 && m_list && cache)
            cache->Release(*m_list, index);
        index = -1;
    }
    m_list = nullptr;
}

TBitmap TkvButtonGlyph::BuildImage(int state) const
{
    const QSize size = ImageSize();
    const int count = m_numGlyphs;
    const auto subImage = [&](int number) {
        return m_original.Image().copy(number * size.width(), 0, size.width(), size.height());
    };
    // States 0 to 2 (normal, hot, pressed, as PaintState numbers them) copy their own frame, or
    // frame 0 when the strip is shorter; state 3 (disabled) is synthesised below.
    if (state < 3)
        return TBitmap(subImage(state < count ? state : 0));

    const QRgb face = ColorToRGB(clBtnFace).rgb();
    const QRgb highlight = ColorToRGB(clBtnHighlight).rgb();
    const QRgb shadow = ColorToRGB(clBtnShadow).rgb();
    const QRgb transparent = ColorToRGB(m_transparentColor).rgb();
    if (count == 1) {
        // A shaded version: every pixel that is neither transparent nor white drawn in the
        // highlight colour one pixel down and right, then in the shadow colour in place.
        const QImage source = subImage(0);
        QImage image(size, QImage::Format_RGB32);
        image.fill(face);
        const auto ink = [&](int x, int y) {
            // Alpha is forced opaque so that the comparisons see only the RGB value.
            const QRgb pixel = source.pixel(x, y) | 0xFF000000;
            return pixel != transparent && pixel != 0xFFFFFFFF;
        };
        // Pass 0 paints the highlight offset by one pixel and pass 1 paints the shadow in place
        // over it, so the shadow wins where both land; offset ink past the right or bottom edge is
        // dropped.
        for (int pass = 0; pass < 2; ++pass) {
            const int offset = pass == 0 ? 1 : 0;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const int tx = x + offset;
                    const int ty = y + offset;
                    if (ink(x, y) && tx < size.width() && ty < size.height())
                        image.setPixel(tx, ty, pass == 0 ? highlight : shadow);
                }
            }
        }
        return TBitmap(image);
    }
    // With four frames the fourth is used as the disabled image; otherwise frame 0 is recoloured:
    // pure white becomes highlight, 0x808080 becomes shadow and the transparent colour becomes
    // face.
    QImage image = subImage(count >= 4 ? 3 : 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xFF000000;
            if (pixel == 0xFFFFFFFF)
                image.setPixel(x, y, highlight);
            else if (pixel == 0xFF808080)
                image.setPixel(x, y, shadow);
            else if (pixel == transparent)
                image.setPixel(x, y, face);
        }
    }
    return TBitmap(image);
}

int TkvButtonGlyph::ImageIndex(int state)
{
    if (m_original.Empty() || ImageSize().width() <= 0)
        return -1;
    // Without a third frame, pressed shares the normal image and its slot; hot with one frame
    // still gets its own slot, holding the same frame.
    if (state == 2 && m_numGlyphs < 3)
        state = 0;
    // at() checks that the state is in range.
    int& index = m_indexes.at(static_cast<size_t>(state));
    if (index != -1)
        return index;
    const QSize size = ImageSize();
    // The list is chosen once, by the current frame size; SetGlyph and SetNumGlyphs clear it
    // through ReleaseImages, so a new size gets a new list.
    if (!m_list)
        m_list = &TkvGlyphCache::Acquire().ListFor(size.width(), size.height());
    const TBitmap image = BuildImage(state);
    // The disabled image has its transparent areas painted in face colour, so face is its mask.
    // Normal states mask the fixed transparent colour, or else the bottom-left pixel of the built
    // frame.
    TColor mask = ColorFromRGB(ColorToRGB(clBtnFace));
    if (state < 3) {
        mask = m_original.TransparentMode() == TTransparentMode::tmFixed
                   ? m_transparentColor
                   : ColorFromRGB(QColor(image.Image().pixel(0, image.Height() - 1)));
    }
    index = m_list->AllocateIndex();
    m_list->ReplaceMasked(index, image, mask);
    return index;
}

void TkvButtonGlyph::Draw(QPainter& painter, const QPoint& at, int state)
{
    const int index = ImageIndex(state);
    if (index != -1)
        m_list->Draw(painter, at.x(), at.y(), index);
}

// ---- layout

TkvButtonLayoutResult CalcButtonLayout(const QRect& client, const QSize& glyph, const QSize& text,
                                       TButtonLayout layout, int margin, int spacing,
                                       bool rightToLeft)
{
    // Right-to-left swaps the glyph's side; top and bottom layouts are unchanged.
    if (rightToLeft && layout == TButtonLayout::blGlyphLeft)
        layout = TButtonLayout::blGlyphRight;
    else if (rightToLeft && layout == TButtonLayout::blGlyphRight)
        layout = TButtonLayout::blGlyphLeft;
    const bool horizontal =
        layout == TButtonLayout::blGlyphLeft || layout == TButtonLayout::blGlyphRight;

    TkvButtonLayoutResult result;
    // Centred across the layout axis.
    if (horizontal) {
        // The +1 makes the half round up: a client 25 high with a 16-high glyph gives (25-16+1)/2
        // = 5.
        result.GlyphPos.setY((client.height() - glyph.height() + 1) / 2);
        result.TextPos.setY((client.height() - text.height() + 1) / 2);
    } else {
        result.GlyphPos.setX((client.width() - glyph.width() + 1) / 2);
        result.TextPos.setX((client.width() - text.width() + 1) / 2);
    }
    // With the glyph or the text missing there is no gap, even if automatic spacing was asked for.
    if (text.width() == 0 || glyph.width() == 0)
        spacing = 0;

    const int extent = horizontal ? client.width() : client.height();
    const int g = horizontal ? glyph.width() : glyph.height();
    const int t = horizontal ? text.width() : text.height();
    // -1 means automatic. Both automatic splits the free space into three equal gaps: extent 75,
    // glyph 16 and text 30 give margin = spacing = (75-46)/3 = 9. With only margin automatic, the
    // pair is centred; with only spacing automatic, it takes half of what the fixed margin leaves.
    if (margin == -1 && spacing == -1) {
        margin = (extent - (g + t)) / 3;
        spacing = margin;
    } else if (margin == -1) {
        margin = (extent - (g + spacing + t) + 1) / 2;
    } else if (spacing == -1) {
        spacing = (extent - margin - g - t) / 2;
    }

    int glyphAlong = margin;
    int textAlong = margin + g + spacing;
    // For glyph right or bottom, positions are measured from the far edge with the text before the
    // glyph: extent 75, margin 4 and glyph 16 put the glyph at 55.
    if (layout == TButtonLayout::blGlyphRight || layout == TButtonLayout::blGlyphBottom) {
        glyphAlong = extent - margin - g;
        textAlong = glyphAlong - spacing - t;
    }
    if (horizontal) {
        result.GlyphPos.setX(glyphAlong);
        result.TextPos.setX(textAlong);
    } else {
        result.GlyphPos.setY(glyphAlong);
        result.TextPos.setY(textAlong);
    }
    // Positions are worked out relative to the client rectangle and only shifted to its origin at
    // the end.
    result.GlyphPos += client.topLeft();
    result.TextPos += client.topLeft();
    return result;
}

// ---- action link

TkvcxButtonActionLink::TkvcxButtonActionLink(TkvCustomButton* button)
    : TControlActionLink(button), m_button(button)
{}

bool TkvcxButtonActionLink::IsCaptionLinked() const
{
    // Counts as linked only while the button still shows the action's caption.
    return TControlActionLink::IsCaptionLinked() &&
           m_button->Caption() == CustomAction()->Caption();
}

bool TkvcxButtonActionLink::IsCheckedLinked() const
{
    // Linked only for a grouped button that allows all up and whose down state matches the action.
    return TControlActionLink::IsCheckedLinked() && m_button->GroupIndex() != 0 &&
           m_button->AllowAllUp() && CustomAction()->Checked() == m_button->Down();
}

bool TkvcxButtonActionLink::IsGroupIndexLinked() const
{
    return TControlActionLink::IsGroupIndexLinked() &&
           CustomAction()->GroupIndex() == m_button->GroupIndex();
}

bool TkvcxButtonActionLink::IsImageIndexLinked() const
{
    // Compares against the index last taken from the action, which the link itself keeps.
    return TControlActionLink::IsImageIndexLinked() && CustomAction()->ImageIndex() == m_imageIndex;
}

void TkvcxButtonActionLink::SetCaption(const QString& caption)
{
    m_button->SetCaption(caption);
}

void TkvcxButtonActionLink::SetChecked(bool checked)
{
    m_button->SetDown(checked);
}

void TkvcxButtonActionLink::SetGroupIndex(int groupIndex)
{
    m_button->SetGroupIndex(groupIndex);
}

void TkvcxButtonActionLink::SetImageIndex(int imageIndex)
{
    m_imageIndex = imageIndex;
    // clearOutside is true, so an index outside the action's image list clears the glyph.
    m_button->TakeActionImage(imageIndex, true);
}

// ---- button

TkvCustomButton::TkvCustomButton(QWidget* parent) : TcxControl(parent)
{
    // The octagonal outline stands for the control's own border; corners outside it show the
    // parent, which Qt paints underneath.
    resize(75, 25);
    // The button takes no focus by default; SetTabStop switches it to strong focus.
    setFocusPolicy(Qt::NoFocus);
    // Any glyph change repaints the button.
    m_glyph.OnChange = [this] { update(); };
    UpdateCaptionLayout();
    // Every focus change in the application reaches FocusChanged, which tracks whether this button
    // answers Enter.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

TkvCustomButton::~TkvCustomButton()
{
    // The action link is destroyed first, while every other member is still alive.
    m_actionLink.reset();
}

void TkvCustomButton::SetCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    UpdateCaptionLayout();
    UpdateShortcut();
    update();
}

void TkvCustomButton::UpdateCaptionLayout()
{
    // Measured once per caption or font: painting measures nothing.
    m_captionSize = m_caption.isEmpty() ? QSize(0, 0)
                                        : fontMetrics()
                                              .boundingRect(QRect(0, 0, std::max(width(), 1), 0),
                                                            Qt::TextShowMnemonic, m_caption)
                                              .size();
}

void TkvCustomButton::UpdateShortcut()
{
    if (m_shortcutId != 0)
        releaseShortcut(m_shortcutId);
    // The old mnemonic is released first, so only the current caption's mnemonic is held; id 0
    // means none. A caption "&Save" grabs Alt+S.
    const QKeySequence mnemonic = QKeySequence::mnemonic(m_caption);
    m_shortcutId = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
}

TPopupMenu* TkvCustomButton::DropDownMenu() const
{
    return m_dropDownMenu;
}

void TkvCustomButton::SetDropDownMenu(TPopupMenu* menu)
{
    m_dropDownMenu = menu;
}

void TkvCustomButton::SetTabStop(bool tabStop)
{
    setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

int TkvCustomButton::PaintState() const
{
    // Disabled outranks pressed, and pressed outranks hot. The value indexes the colour tables and
    // glyph images, and plus one gives the skin button state.
    if (!isEnabled())
        return 3;
    if (m_pressed)
        return 2;
    return m_hot ? 1 : 0;
}

TBasicAction* TkvCustomButton::Action() const
{
    return m_actionLink ? m_actionLink->Action() : nullptr;
}

void TkvCustomButton::SetAction(TBasicAction* action)
{
    // A null action drops the link, and with it the OnChange handler.
    if (!action) {
        m_actionLink.reset();
        return;
    }
    if (!m_actionLink)
        m_actionLink = std::make_unique<TkvcxButtonActionLink>(this);
    m_actionLink->SetAction(action);
    // The handler is replaced on each call and ignores changes from any action other than the
    // current one.
    m_actionLink->OnChange = [this](TBasicAction* changed) {
        if (changed == Action())
            ActionChange(changed, false);
    };
    // While the action is loading, checkDefaults is set, so only properties still at their
    // defaults are overwritten.
    ActionChange(action, action->IsLoading());
}

void TkvCustomButton::ActionChange(TBasicAction* sender, bool checkDefaults)
{
    auto* action = dynamic_cast<TCustomAction*>(sender);
    if (!action)
        return;
    // With checkDefaults, each property takes the action's value only while the button still has
    // its default (empty caption, enabled, no hint, visible); otherwise the action always wins.
    if (!checkDefaults || m_caption.isEmpty())
        SetCaption(action->Caption());
    if (!checkDefaults || Enabled())
        setEnabled(action->Enabled());
    if (!checkDefaults || toolTip().isEmpty())
        setToolTip(action->Hint());
    if (!checkDefaults || Visible())
        SetVisible(action->Visible());

    // A valid action image index clears the button's own glyph so that TakeActionImage below can
    // fill it.
    if (checkDefaults || m_actionLink->m_imageIndex != -1 || action->ImageIndex() != -1) {
        m_actionLink->m_imageIndex = action->ImageIndex();
        if (m_actionLink->m_imageIndex != -1)
            m_glyph.SetGlyph(TBitmap());
    }
    if (checkDefaults || m_groupIndex == 0)
        m_groupIndex = action->GroupIndex();
    // Only an empty glyph takes the action's image; an out-of-range index leaves it empty because
    // clearOutside is false.
    if (m_glyph.Glyph().Empty())
        TakeActionImage(m_actionLink->m_imageIndex, false);
}

void TkvCustomButton::TakeActionImage(int imageIndex, bool clearOutside)
{
    const TCustomAction* action = m_actionLink ? m_actionLink->CustomAction() : nullptr;
    const TImageList* images =
        action && action->ActionList() ? action->ActionList()->Images() : nullptr;
    // With no image list, or an empty one, the glyph is left unchanged.
    if (!images || images->Count() == 0)
        return;
    if (imageIndex < 0 || imageIndex >= images->Count()) {
        if (clearOutside)
            m_glyph.SetGlyph(TBitmap());
        return;
    }
    QImage image(images->Width(), images->Height(), QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    {
        QPainter painter(&image);
        images->Draw(painter, 0, 0, imageIndex);
    }
    // The magenta background is what turns transparent, whatever colour the image has in its
    // bottom-left corner.
    TBitmap glyph(image);
    glyph.SetTransparentColor(0xFF00FF);
    m_glyph.SetGlyph(glyph);
}

void TkvCustomButton::SetSkinned(bool skinned)
{
    // Any old painter is dropped first. Skinned builds one from the user's skin name, while
    // unskinned leaves none, so Paint falls back to gradients and the octagonal border.
    m_skinPainter.reset();
    if (skinned)
        m_skinPainter = std::make_unique<TcxSkinLookAndFeelPainter>(UserSkinName());
    update();
}

bool TkvCustomButton::CanFocus() const
{
    return isVisible() && isEnabled();
}

void TkvCustomButton::Click()
{
    // The form's modal result is set before any handler runs.
    if (TForm* form = ParentForm(this))
        form->SetModalResult(m_modalResult);
    // A button that is not a tab stop never takes focus, so a focused editor may still hold an
    // unposted edit; it is posted before the click is handled.
    if (!TabStop())
        PostPendingEdit();
    // An OnClick handler takes the place of executing the linked action.
    if (OnClick)
        OnClick(this);
    else if (m_actionLink)
        m_actionLink->Execute();
}

void TkvCustomButton::PostPendingEdit()
{
    // The focused widget may be an editor's inner window; its editor posts.
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto* edit = qobject_cast<TcxCustomEdit*>(widget)) {
            if (edit->EditModified())
                edit->PostEditValue();
            // The search stops at the nearest editor, even an unmodified one.
            return;
        }
    }
}

bool TkvCustomButton::DialogKey(const QKeyEvent& event)
{
    const bool plain =
        (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // Any Shift, Ctrl or Alt disqualifies the key, as does a hidden or disabled button.
    if (!plain || !CanFocus())
        return false;
    // Enter clicks only the active button, while Escape clicks any cancel button whatever has
    // focus.
    if ((enter && m_active) || (event.key() == Qt::Key_Escape && m_cancel)) {
        Click();
        return true;
    }
    return false;
}

void TkvCustomButton::FocusChanged(QWidget* now)
{
    // Focus leaving the application or moving to another window keeps the current flag.
    if (!now || now->window() != window())
        return;
    // Focus on this button makes it active, focus on another button makes it inactive, and focus
    // on any other widget makes it active only if it is the default. The default button therefore
    // answers Enter while an editor has focus.
    if (now == this)
        m_active = true;
    else if (qobject_cast<TkvCustomButton*>(now))
        m_active = false;
    else
        m_active = m_default;
}

void TkvCustomButton::SetPressed(bool pressed)
{
    m_pressed = pressed;
    // repaint draws the pressed look at once, before a Click that follows in the same key event
    // runs.
    repaint();
}

void TkvCustomButton::Paint(QPainter& painter)
{
    if (!parentWidget())
        return;
    // Edges as the platform counts them: right and bottom exclusive.
    int right = width();
    int bottom = height();
    // With a white border, one pixel at the right and bottom is kept free for the white line drawn
    // later.
    if (m_whiteBorder) {
        --right;
        --bottom;
    }
    const int state = PaintState();
    const QRect inner(1, 1, right - 2, bottom - 2);
    if (m_skinPainter) {
        // Skin button states are numbered from one above the paint state.
        m_skinPainter->DrawButton(painter, inner, TcxButtonState(state + 1));
    } else {
        // Member-pointer tables indexed by the paint state: normal, hot, pressed, disabled.
        static constexpr TColor TkvCustomButton::*from[] = {
            &TkvCustomButton::m_colorFrom, &TkvCustomButton::m_colorHotFrom,
            &TkvCustomButton::m_colorPressedFrom, &TkvCustomButton::m_colorDisabledFrom};
        static constexpr TColor TkvCustomButton::*to[] = {
            &TkvCustomButton::m_colorTo, &TkvCustomButton::m_colorHotTo,
            &TkvCustomButton::m_colorPressedTo, &TkvCustomButton::m_colorDisabledTo};
        FillGradient(painter, inner, ColorToRGB(this->*from[state]), ColorToRGB(this->*to[state]),
                     Qt::Vertical);
    }

    const QRect client(0, 0, right, bottom);
    // Layout uses the whole client area, not the inset rectangle the background fills.
    const TkvButtonLayoutResult layout =
        CalcButtonLayout(client, m_glyph.ImageSize(), m_captionSize, m_layout, m_margin, m_spacing,
                         layoutDirection() == Qt::RightToLeft);
    m_glyph.Draw(painter, layout.GlyphPos, state);
    if (!m_caption.isEmpty()) {
        // Disabled text is embossed: the highlight colour one pixel down and right under the
        // shadow colour.
        const bool disabled = state == 3;
        m_captionText.Draw(painter, QRect(layout.TextPos, m_captionSize),
                           Qt::AlignCenter | Qt::TextShowMnemonic, m_caption, font(),
                           ColorToRGB(disabled ? clBtnShadow : clBtnText),
                           disabled ? ColorToRGB(clBtnHighlight) : QColor());
    }
    if (m_skinPainter)
        return;

    const int l = 0;
    const int t = 0;
    const int rt = right - 1;
    const int b = bottom - 1;
    const bool disabled = state == 3;
    // An octagon with two-pixel corner cuts; the corners outside it show the parent.
    DrawPolyline(painter,
                 {{l + 2, t},
                  {rt - 2, t},
                  {rt, t + 2},
                  {rt, b - 2},
                  {rt - 2, b},
                  {l + 2, b},
                  {l, b - 2},
                  {l, t + 2},
                  {l + 2, t}},
                 ColorToRGB(disabled ? clSilver : m_colorBorder), TLineEnd::Excluded);
    // A default button gets two more outlines inside the border, in the pressed end colour.
    if (m_default) {
        const QColor inset = ColorToRGB(disabled ? clSilver : m_colorPressedTo);
        DrawPolyline(painter,
                     {{l + 2, t + 1},
                      {rt - 2, t + 1},
                      {rt - 1, t + 2},
                      {rt - 1, b - 2},
                      {rt - 2, b - 1},
                      {l + 2, b - 1},
                      {l + 1, b - 2},
                      {l + 1, t + 2},
                      {l + 2, t + 1}},
                     inset, TLineEnd::Excluded);
        DrawPolyline(painter,
                     {{l + 3, t + 2},
                      {rt - 3, t + 2},
                      {rt - 2, t + 3},
                      {rt - 2, b - 3},
                      {rt - 3, b - 2},
                      {l + 3, b - 2},
                      {l + 2, b - 3},
                      {l + 2, t + 3},
                      {l + 3, t + 2}},
                     inset, TLineEnd::Excluded);
    }
    if (m_whiteBorder) {
        // The white line runs along the bottom and right, one pixel beyond the border, in the
        // space kept free above.
        DrawPolyline(painter,
                     {{l, b - 1},
                      {l, b},
                      {l + 1, b},
                      {l + 1, b + 1},
                      {rt, b + 1},
                      {rt, b},
                      {rt + 1, b},
                      {rt + 1, t + 2}},
                     Qt::white, TLineEnd::Excluded);
    }
    if (hasFocus())
        DrawFocusRect(painter, QRect(QPoint(l + 2, t + 2), QPoint(rt - 3, b - 3)));
}

bool TkvCustomButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        // Only this button's mnemonic is consumed, and it is swallowed even when the button cannot
        // click.
        if (static_cast<QShortcutEvent*>(event)->shortcutId() == m_shortcutId) {
            if (CanFocus())
                Click();
            return true;
        }
        break;
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        // The mouse capture is lost.
        if (!IsDesigning()) {
            m_hot = false;
            m_pressed = false;
            update();
        }
        break;
    default:
        break;
    }
    return TcxControl::event(event);
}

void TkvCustomButton::changeEvent(QEvent* event)
{
    TcxControl::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        // A new font changes the caption's measured size, so it is measured again.
        UpdateCaptionLayout();
        update();
        break;
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
}

void TkvCustomButton::showEvent(QShowEvent* event)
{
    TcxControl::showEvent(event);
    // Only on the first show, the active flag starts from the default flag, so a default button
    // answers Enter before any focus change.
    if (!m_shown) {
        m_shown = true;
        m_active = m_default;
    }
}

void TkvCustomButton::enterEvent(QEnterEvent* event)
{
    TcxControl::enterEvent(event);
    m_hot = true;
    // With immediate popup, the popup menu opens at the cursor as soon as the mouse enters.
    if (PopupMenu() && m_immediatePopUp) {
        const QPoint cursor = QCursor::pos();
        PopupMenu()->SetPopupComponent(this);
        PopupMenu()->Popup(cursor.x(), cursor.y());
    }
    repaint();
}

void TkvCustomButton::leaveEvent(QEvent* event)
{
    TcxControl::leaveEvent(event);
    m_hot = false;
    repaint();
}

void TkvCustomButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SetPressed(true);
    TcxControl::mousePressEvent(event);
}

void TkvCustomButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Every release is consumed. A click needs a press this button saw and a release inside it, so
    // dragging off cancels.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (m_pressed && rect().contains(event->position().toPoint()))
        Click();
    SetPressed(false);
}

void TkvCustomButton::keyPressEvent(QKeyEvent* event)
{
    // A key that is one of the popup menu's shortcuts is swallowed here.
    if (PopupMenu() && PopupMenu()->IsShortCut(QKeySequence(event->keyCombination()))) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The focused button is the active one: Enter and Space click it.
        SetPressed(true);
        Click();
        event->accept();
        return;
    default:
        TcxControl::keyPressEvent(event);
    }
}

void TkvCustomButton::keyReleaseEvent(QKeyEvent* event)
{
    // Any key release clears the pressed look.
    SetPressed(false);
    TcxControl::keyReleaseEvent(event);
}

void TkvCustomButton::focusInEvent(QFocusEvent* event)
{
    TcxControl::focusInEvent(event);
    update();
}

void TkvCustomButton::focusOutEvent(QFocusEvent* event)
{
    TcxControl::focusOutEvent(event);
    update();
}

TkvcxButton::TkvcxButton(QWidget* parent) : TkvCustomButton(parent)
{
    // Registering tells the button the skinned state at once unless it is loading, being designed
    // or being destroyed.
    TkvSkinManager::RegisterControl(this);
}

} // namespace kestrin
