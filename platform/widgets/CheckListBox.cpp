/*
 * Builds the suite's check list box on an inner QListWidget. TcxCheckListBoxItems reads and writes
 * items directly on that list, converting between the suite's three check states and Qt's.
 * ItemDelegate paints each row with the look-and-feel glyph and toggles items on a left click on
 * the glyph or on Space or Select. Its setData raises itemChanged, which the box forwards to
 * OnClickCheck only while the inner list has focus. An event filter keeps the box's colours in
 * step with the inner list's focus.
 */
#include "platform/widgets/CheckListBox.h"

#include "platform/widgets/Graphics.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kestrin {

namespace {

Qt::CheckState ToQt(TcxCheckBoxState state)
{
    switch (state) {
    case TcxCheckBoxState::cbsChecked:
        return Qt::Checked;
    case TcxCheckBoxState::cbsGrayed:
        return Qt::PartiallyChecked;
    case TcxCheckBoxState::cbsUnchecked:
        break;
    }
    // Unchecked, and any value outside the enum, map to Qt::Unchecked.
    return Qt::Unchecked;
}

TcxCheckBoxState FromQt(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return TcxCheckBoxState::cbsChecked;
    case Qt::PartiallyChecked:
        return TcxCheckBoxState::cbsGrayed;
    case Qt::Unchecked:
        break;
    }
    // Unchecked, and any other Qt value, map to cbsUnchecked.
    return TcxCheckBoxState::cbsUnchecked;
}

constexpr int glyphSize = 13;
constexpr int glyphIndent = 2;
constexpr int captionGap = 4;
// Room between the glyphs of neighbouring rows.
constexpr int rowGap = 4;

// The suite's items: the check box glyph its look and feel draws, the text beside it. A click
// on the glyph, or Space, toggles the item.
class ItemDelegate : public QStyledItemDelegate
{
public:
    ItemDelegate(const TcxCheckListBox& box, QObject* parent)
        : QStyledItemDelegate(parent), m_box(box)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QRect glyph = GlyphRect(item.rect);
        // The text area runs from captionGap past the glyph to the row's right edge. For a row at
        // x = 0, the glyph spans 2 to 14 and the text starts at 19.
        const QRect text(glyph.right() + 1 + captionGap, item.rect.top(),
                         item.rect.right() - glyph.right() - captionGap, item.rect.height());
        const bool selected = item.state.testFlag(QStyle::State_Selected);
        painter->save();
        // Only the text area is highlighted; the glyph keeps the list's background.
        if (selected)
            painter->fillRect(text, item.palette.highlight());
        // Pressed is always false, so rows never show a pressed glyph.
        m_box.Painter().DrawCheckBox(*painter, glyph, StateOf(index), m_box.isEnabled(), false);
        painter->setFont(item.font);
        painter->setPen(selected ? item.palette.highlightedText().color()
                                 : item.palette.text().color());
        painter->drawText(text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item.text);
        // The focus frame surrounds the text area only, not the glyph.
        if (item.state.testFlag(QStyle::State_HasFocus))
            DrawFocusRect(*painter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(option.font);
        // Width is indent, glyph, gap, text advance and 4 spare pixels. Height is the taller of
        // the glyph and the font line, plus rowGap; a 13-pixel line gives 13 + 4 = 17.
        return QSize(glyphIndent + glyphSize + captionGap +
                         metrics.horizontalAdvance(index.data().toString()) + 4,
                     std::max(glyphSize, metrics.height()) + rowGap);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Items that are not checkable or not enabled leave every event to the list's default
        // handling.
        if (!index.flags().testFlag(Qt::ItemIsUserCheckable) ||
            !index.flags().testFlag(Qt::ItemIsEnabled))
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Taken whole on the glyph; the release toggles.
            return OnGlyph(event, option);
        case QEvent::MouseButtonRelease:
            // A release off the glyph, or with another button, is left to the list for selection.
            if (!OnGlyph(event, option))
                return false;
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select)
                return false;
            break;
        }
        default:
            return false;
        }
        // Unchecked and grayed become checked; checked becomes unchecked.
        const bool checked = StateOf(index) == TcxCheckBoxState::cbsChecked;
        // The returned value tells the view whether the event was consumed. Writing the check
        // state role raises the list's itemChanged.
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    static QRect GlyphRect(const QRect& row)
    {
        // The glyph is indented 2 pixels and centred vertically; in a 17-pixel row its top is (17
        // - 13) / 2 = 2 pixels down.
        return QRect(row.left() + glyphIndent, row.top() + (row.height() - glyphSize) / 2,
                     glyphSize, glyphSize);
    }

    static bool OnGlyph(QEvent* event, const QStyleOptionViewItem& option)
    {
        // The cast holds because only the three mouse event types reach this function.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton &&
               GlyphRect(option.rect).contains(mouse->position().toPoint());
    }

    static TcxCheckBoxState StateOf(const QModelIndex& index)
    {
        return FromQt(index.data(Qt::CheckStateRole).value<Qt::CheckState>());
    }

    // Held by reference. The delegate is parented to the box's inner list, which the box owns, so
    // it is destroyed with the box.
    const TcxCheckListBox& m_box;
};

} // namespace

int TcxCheckListBoxItems::Count() const
{
    return m_list->count();
}

int TcxCheckListBoxItems::Add(const QString& text)
{
    // Constructing the item with the list as parent appends it, so the new index is count - 1.
    auto* item = new QListWidgetItem(text, m_list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return m_list->count() - 1;
}

void TcxCheckListBoxItems::Clear()
{
    m_list->clear();
}

QString TcxCheckListBoxItems::Text(int index) const
{
    // The index must be in range: QListWidget::item returns null otherwise.
    return m_list->item(index)->text();
}

TcxCheckBoxState TcxCheckListBoxItems::State(int index) const
{
    return FromQt(m_list->item(index)->checkState());
}

void TcxCheckListBoxItems::SetState(int index, TcxCheckBoxState state)
{
    m_list->item(index)->setCheckState(ToQt(state));
}

void TcxCheckListBoxItems::SetChecked(int index, bool checked)
{
    SetState(index, checked ? TcxCheckBoxState::cbsChecked : TcxCheckBoxState::cbsUnchecked);
}

void TcxCheckListBoxItems::BeginUpdate()
{
    // Calls nest. Only the outermost BeginUpdate turns painting off, and only the matching last
    // EndUpdate turns it back on. EndUpdate at zero is ignored.
    if (m_updating++ == 0)
        m_list->setUpdatesEnabled(false);
}

void TcxCheckListBoxItems::EndUpdate()
{
    if (m_updating > 0 && --m_updating == 0)
        m_list->setUpdatesEnabled(true);
}

TcxCheckListBox::TcxCheckListBox(QWidget* parent)
    : TcxContainer(parent), m_innerList(new QListWidget(this)), m_items(m_innerList)
{
    m_innerList->setObjectName(QStringLiteral("InnerList"));
    m_innerList->setFrameShape(QFrame::NoFrame);
    // Every row takes the first row's size, which sizeHint computes from the glyph and the font.
    m_innerList->setUniformItemSizes(true);
    m_innerList->setItemDelegate(new ItemDelegate(*this, m_innerList));
    // Lets eventFilter see the inner list's focus changes.
    m_innerList->installEventFilter(this);
    m_innerList->show();
    setFocusPolicy(Qt::NoFocus);
    connect(m_innerList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Requiring focus keeps program changes made through Items from reaching OnClickCheck.
        if (OnClickCheck && m_innerList->hasFocus())
            OnClickCheck(this, m_innerList->row(item));
    });
    SetBounds(0, 0, 121, 97);
    // Applies the initial colours to the inner list and lays it out.
    StyleChanged();
}

void TcxCheckListBox::StyleChanged()
{
    ApplyColors(m_innerList);
    // The viewport gets the palette too, because it paints the list's background.
    ApplyColors(m_innerList->viewport());
    TcxContainer::StyleChanged();
}

void TcxCheckListBox::LayoutContent()
{
    m_innerList->setGeometry(ContentRect());
}

bool TcxCheckListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_innerList &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        StyleChanged();
    return TcxContainer::eventFilter(watched, event);
}

void TcxCheckListBox::focusInEvent(QFocusEvent* event)
{
    TcxContainer::focusInEvent(event);
    // Focus that arrives at the box is passed to the inner list with the same reason.
    m_innerList->setFocus(event->reason());
}

} // namespace kestrin
