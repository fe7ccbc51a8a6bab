/*
 * Implements a data-aware lookup editor: the edit value is a key, and it shows the text of the
 * list-dataset record carrying that key. The properties name the key field, list fields and list
 * source. LookupEntries copies key/text pairs from the dataset, and these serve both display and
 * typed search. Any change to list settings goes through ListChanged, which marks that copy stale.
 * DropDown creates, once, a parentless popup frame holding a TcxCustomLookupDBGrid. Each time it
 * opens, InitializePopupWindow reloads the grid's rows and focuses the current key, and choosing a
 * row sets and posts the new key. Keys pressed in the popup are routed back through the editor's
 * DoEditKeyDown by an event filter.
 */
#include "platform/widgets/DBLookupEdit.h"

#include "platform/data/DataSet.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrin {

namespace {

constexpr int buttonWidth = 17;
constexpr int defaultListColumnWidth = 100;
constexpr int maxDropDownRows = 8;

// Only the first of a ';'-separated list counts: "Id; Code" gives "Id".
QString FirstName(const QString& names)
{
    return names.section(QLatin1Char(';'), 0, 0).trimmed();
}

// Runs `visit` on each record of the dataset and puts its cursor back where it was.
template <class Visit> void ForEachRecord(TDataSet* dataSet, Visit visit)
{
    // Only a positive record number is restored. Otherwise the cursor is left where the loop
    // stopped. Returning false from visit ends the walk early.
    const int recNo = dataSet->RecNo();
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        if (!visit())
            break;
    }
    if (recNo > 0)
        dataSet->SetRecNo(recNo);
}

} // namespace

// --- properties

TcxLookupComboBoxProperties::TcxLookupComboBoxProperties()
{
    // A new properties object has one visible drop-down button.
    m_buttons.append(TcxEditButton{TcxEditButtonKind::bkDown, true, {}});
}

TcxLookupComboBoxProperties::~TcxLookupComboBoxProperties() = default;

void TcxLookupComboBoxProperties::SetKeyFieldNames(const QString& names)
{
    m_keyFieldNames = names;
    ListChanged();
}

void TcxLookupComboBoxProperties::SetListFieldNames(const QString& names)
{
    m_listFieldNames = names;
    ListChanged();
}

void TcxLookupComboBoxProperties::SetListSource(TDataSource* source)
{
    m_listSource = source;
    ListChanged();
}

TDataSet* TcxLookupComboBoxProperties::ListDataSet() const
{
    return m_listSource ? m_listSource->DataSet() : nullptr;
}

void TcxLookupComboBoxProperties::AddListColumn(const TcxLookupDBGridColumn& column)
{
    m_listColumns.push_back(column);
    ListChanged();
}

void TcxLookupComboBoxProperties::ClearListColumns()
{
    m_listColumns.clear();
    ListChanged();
}

void TcxLookupComboBoxProperties::SetDropDownListStyle(TcxEditDropDownListStyle style)
{
    m_dropDownListStyle = style;
    Changed();
}

TField* TcxLookupComboBoxProperties::KeyField() const
{
    TDataSet* dataSet = ListDataSet();
    return dataSet ? dataSet->FindField(FirstName(m_keyFieldNames)) : nullptr;
}

TField* TcxLookupComboBoxProperties::ListField() const
{
    TDataSet* dataSet = ListDataSet();
    if (!dataSet)
        return nullptr;
    QString name = FirstName(m_listFieldNames);
    // With no list field named, the first column's field is used.
    if (name.isEmpty() && !m_listColumns.empty())
        name = m_listColumns.front().FieldName;
    return dataSet->FindField(name);
}

void TcxLookupComboBoxProperties::SetInternalLookupList(bool on)
{
    m_internalLookupList = on;
    ListChanged();
}

void TcxLookupComboBoxProperties::ListChanged()
{
    m_lookupListRead = false;
    Changed();
}

const std::vector<TcxLookupComboBoxProperties::LookupEntry>&
TcxLookupComboBoxProperties::LookupEntries() const
{
    // The copy is reused only with the internal lookup list on. Otherwise every call rereads the
    // whole dataset.
    if (m_internalLookupList && m_lookupListRead)
        return m_lookupList;
    // An inactive dataset or a missing key or list field gives an empty list and leaves
    // m_lookupListRead false, so the next call tries again.
    m_lookupList.clear();
    TDataSet* dataSet = ListDataSet();
    TField* key = KeyField();
    TField* list = ListField();
    if (!dataSet || !dataSet->Active() || !key || !list)
        return m_lookupList; // nothing to copy yet: read again when next needed
    ForEachRecord(dataSet, [&] {
        m_lookupList.push_back({key->Value(), FieldDisplayText(list, list->Value())});
        return true;
    });
    m_lookupListRead = true;
    return m_lookupList;
}

QString TcxLookupComboBoxProperties::GetDisplayText(const Variant& value) const
{
    // An empty value, or a key missing from the list, both give empty text. The search is a linear
    // scan in dataset order.
    if (value.IsEmpty())
        return QString();
    for (const LookupEntry& entry : LookupEntries()) {
        if (ValuesEqual(entry.Key, value))
            return entry.Text;
    }
    return QString();
}

Variant TcxLookupComboBoxProperties::FindByText(const QString& text) const
{
    for (const LookupEntry& entry : LookupEntries()) {
        // Case-insensitive prefix match in dataset order. Typing "be" returns the first of
        // "Berlin" or "Bern" in the dataset. Empty text matches the first entry. No match gives an
        // unassigned Variant.
        if (entry.Text.startsWith(text, Qt::CaseInsensitive))
            return entry.Key;
    }
    return Variant();
}

void TcxLookupComboBoxProperties::Assign(const TcxCustomEditProperties& source)
{
    // Lookup settings are copied only from lookup properties. The read flag is cleared so this
    // object builds its own list. The base class then copies the common settings.
    if (const auto* lookup = dynamic_cast<const TcxLookupComboBoxProperties*>(&source)) {
        m_keyFieldNames = lookup->m_keyFieldNames;
        m_listFieldNames = lookup->m_listFieldNames;
        m_listSource = lookup->m_listSource;
        m_listColumns = lookup->m_listColumns;
        m_listOptions = lookup->m_listOptions;
        m_dropDownListStyle = lookup->m_dropDownListStyle;
        m_dropDownAutoSize = lookup->m_dropDownAutoSize;
        m_gridMode = lookup->m_gridMode;
        m_incrementalFiltering = lookup->m_incrementalFiltering;
        m_postPopupValueOnTab = lookup->m_postPopupValueOnTab;
        m_clearKey = lookup->m_clearKey;
        m_buttons = lookup->m_buttons;
        m_internalLookupList = lookup->m_internalLookupList;
        m_lookupListRead = false;
    }
    TcxCustomEditProperties::Assign(source);
}

TcxCustomEdit* TcxLookupComboBoxProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    auto* edit = new TcxCustomDBLookupEdit(parent, inPlace);
    // The new editor starts with a copy of these settings rather than sharing them.
    edit->Properties().Assign(*this);
    return edit;
}

TcxEditRepositoryItem::TcxEditRepositoryItem(QObject* owner) : TComponent(owner) {}

TcxEditRepositoryItem::~TcxEditRepositoryItem() = default;

// --- list grid

void TcxLookupGridPainter::DrawRow(QPainter&, int, bool) {}

void TcxLookupGridPainter::DrawCell(QPainter& painter, TcxLookupGridCellViewInfo& cell,
                                    TcxViewParams& params)
{
    painter.fillRect(cell.Bounds, params.Color);
    painter.setPen(params.TextColor);
    painter.setFont(params.Font);
    // Cell text is inset 3 pixels on each side and vertically centred.
    painter.drawText(cell.Bounds.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     cell.Text);
}

QColor TcxLookupGridPainter::GridLineColor() const
{
    return ColorToRGB(clBtnShadow);
}

TcxCustomLookupDBGrid::TcxCustomLookupDBGrid(TcxCustomDBLookupEdit* edit, QWidget* parent)
    : TcxControl(parent), m_edit(edit)
{
    setFocusPolicy(Qt::StrongFocus);
}

TcxCustomLookupDBGrid::~TcxCustomLookupDBGrid() = default;

TcxLookupGridPainter& TcxCustomLookupDBGrid::Painter()
{
    // Made on first use instead of in the constructor, because a virtual CreatePainter called
    // there would not reach a subclass's override.
    if (!m_painter)
        m_painter = CreatePainter();
    return *m_painter;
}

std::unique_ptr<TcxLookupGridPainter> TcxCustomLookupDBGrid::CreatePainter()
{
    return std::make_unique<TcxLookupGridPainter>(this);
}

void TcxCustomLookupDBGrid::Reload()
{
    m_rows.clear();
    const TcxLookupComboBoxProperties& properties = m_edit->ActiveProperties();
    TDataSet* dataSet = properties.ListDataSet();
    if (dataSet && dataSet->Active()) {
        std::vector<TField*> fields;
        // One field per list column. A missing field yields a null value and empty text in its
        // cell, so every row has one entry per column.
        for (const TcxLookupDBGridColumn& column : properties.ListColumns())
            fields.push_back(dataSet->FindField(column.FieldName));
        // With no columns the grid shows a single column of the list field.
        if (fields.empty())
            fields.push_back(properties.ListField());
        TField* key = properties.KeyField();
        ForEachRecord(dataSet, [&] {
            Row row;
            for (const TField* field : fields) {
                row.values.push_back(field ? field->Value() : Variant::Null());
                row.texts.push_back(field ? FieldDisplayText(field, row.values.back()) : QString());
            }
            row.key = key ? key->Value() : Variant::Null();
            m_rows.push_back(std::move(row));
            return true;
        });
    }
    // A sort column beyond the current columns (at least one) is dropped, and the rows stay in
    // dataset order. The focused row is clamped, so an empty list gives -1.
    if (m_sortColumn >= std::max<int>(1, int(properties.ListColumns().size())))
        m_sortColumn = -1;
    Sort();
    m_focusedRow = std::min(m_focusedRow, RowCount() - 1);
    update();
}

QString TcxCustomLookupDBGrid::CellText(int row, int column) const
{
    // at() throws on an out-of-range row or column.
    return m_rows.at(row).texts.at(column);
}

void TcxCustomLookupDBGrid::SortBy(int column)
{
    // Clicking the sorted column again flips the direction, while a new column starts ascending.
    // Column 1, then 1 again, gives descending; column 0 then gives ascending.
    m_sortDescending = column == m_sortColumn && !m_sortDescending;
    m_sortColumn = column;
    // The focused key is remembered so that focus follows the same record after sorting.
    const Variant focusedKey = m_focusedRow >= 0 ? RowKey(m_focusedRow) : Variant();
    Sort();
    if (m_focusedRow >= 0) {
        const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) {
            return ValuesEqual(row.key, focusedKey);
        });
        m_focusedRow = int(found - m_rows.begin());
    }
    update();
    const TcxLookupComboBoxProperties& properties = m_edit->ActiveProperties();
    if (properties.OnSortingChanged)
        properties.OnSortingChanged(m_edit);
}

void TcxCustomLookupDBGrid::Sort()
{
    if (m_sortColumn < 0)
        return;
    // Stable, so records with equal values keep their dataset order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const Row& a, const Row& b) {
        const int order = CompareValues(a.values.at(m_sortColumn), b.values.at(m_sortColumn));
        return m_sortDescending ? order > 0 : order < 0;
    });
}

void TcxCustomLookupDBGrid::SetFocusedRow(int row)
{
    // Example: with 5 rows, 7 becomes 4 and -3 becomes -1. With no rows every value becomes -1.
    m_focusedRow = std::clamp(row, -1, RowCount() - 1);
    update();
}

int TcxCustomLookupDBGrid::RowHeight() const
{
    return fontMetrics().height() + 4;
}

int TcxCustomLookupDBGrid::HeaderHeight() const
{
    return m_edit->ActiveProperties().ListOptions().ShowHeader ? RowHeight() : 0;
}

int TcxCustomLookupDBGrid::ColumnWidth(int column) const
{
    const std::vector<TcxLookupDBGridColumn>& columns = m_edit->ActiveProperties().ListColumns();
    if (column < int(columns.size()) && columns[column].Width > 0)
        return columns[column].Width;
    return defaultListColumnWidth;
}

int TcxCustomLookupDBGrid::ContentWidth() const
{
    const int columns = std::max<int>(1, int(m_edit->ActiveProperties().ListColumns().size()));
    // The 2 is for the frame. With no columns one default column is counted, giving 102.
    int width = 2;
    for (int c = 0; c < columns; ++c)
        width += ColumnWidth(c);
    return width;
}

void TcxCustomLookupDBGrid::Paint(QPainter& painter)
{
    painter.fillRect(rect(), ColorToRGB(clWindow));
    const std::vector<TcxLookupDBGridColumn>& columns = m_edit->ActiveProperties().ListColumns();
    const int columnCount = std::max<int>(1, int(columns.size()));
    int y = 0;
    if (HeaderHeight() > 0) {
        int x = 0;
        for (int c = 0; c < columnCount; ++c) {
            const QRect cell(x, 0, ColumnWidth(c), HeaderHeight());
            painter.fillRect(cell, ColorToRGB(clBtnFace));
            painter.setPen(ColorToRGB(clBtnShadow));
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            painter.setPen(ColorToRGB(clBtnText));
            QString caption =
                c < int(columns.size())
                    ? (columns[c].Caption.isEmpty() ? columns[c].FieldName : columns[c].Caption)
                    : QString();
            // The sorted column's caption gets a down or up triangle for descending or ascending.
            if (c == m_sortColumn)
                caption += m_sortDescending ? QStringLiteral(" \u25BE") : QStringLiteral(" \u25B4");
            painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
            x += cell.width();
        }
        y = HeaderHeight();
    }
    TcxLookupGridPainter& gridPainter = Painter();
    // Rows below the visible height are not painted.
    for (int row = 0; row < RowCount() && y < height(); ++row, y += RowHeight()) {
        const bool selected = row == m_focusedRow;
        gridPainter.DrawRow(painter, row, selected);
        int x = 0;
        for (int c = 0; c < int(m_rows[row].texts.size()); ++c) {
            TcxLookupGridCellViewInfo cell{row, c, QRect(x, y, ColumnWidth(c), RowHeight()),
                                           m_rows[row].texts[c], selected};
            TcxViewParams params{ColorToRGB(selected ? clHighlight : clWindow),
                                 ColorToRGB(selected ? clHighlightText : clWindowText), font()};
            gridPainter.DrawCell(painter, cell, params);
            x += cell.Bounds.width();
        }
    }
}

void TcxCustomLookupDBGrid::mousePressEvent(QMouseEvent* event)
{
    // Header clicks find the column by adding widths: with widths 100 and 80, x 150 hits column 1.
    // Clicks past the last column, or on a grid with no rows, do nothing.
    if (event->position().y() < HeaderHeight()) {
        int right = 0;
        for (int c = 0; c < (RowCount() > 0 ? int(m_rows[0].texts.size()) : 0); ++c) {
            right += ColumnWidth(c);
            if (event->position().x() < right) {
                SortBy(c);
                return;
            }
        }
        return;
    }
    // Example: header 20 and row height 20, a click at y 65 selects row 2. Clicks below the last
    // row are ignored.
    const int row = (int(event->position().y()) - HeaderHeight()) / RowHeight();
    if (event->position().y() >= HeaderHeight() && row < RowCount())
        SetFocusedRow(row);
}

void TcxCustomLookupDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The press focuses the clicked row first, so RowChosen reports that row.
    mousePressEvent(event);
    if (m_focusedRow >= 0)
        Q_EMIT RowChosen(m_focusedRow);
}

// --- editor

TcxCustomDBLookupEdit::TcxCustomDBLookupEdit(QWidget* parent, bool inPlace)
    : TcxCustomDBLookupEdit(parent, inPlace, std::make_unique<TcxLookupComboBoxProperties>())
{}

TcxCustomDBLookupEdit::TcxCustomDBLookupEdit(
    QWidget* parent, bool inPlace, std::unique_ptr<TcxLookupComboBoxProperties> properties)
    : TcxCustomEdit(parent, inPlace, std::move(properties))
{
    setFocusPolicy(Qt::StrongFocus);
    // Default size of a new editor: 145 by 21.
    SetBounds(0, 0, 145, 21);
}

TcxCustomDBLookupEdit::~TcxCustomDBLookupEdit()
{
    // The popup is a top-level frame with no parent, so nothing else frees it. Deleting it also
    // frees the grid it holds.
    delete m_popup;
}

TcxLookupComboBoxProperties& TcxCustomDBLookupEdit::Properties()
{
    // Both shown constructors hand the base a TcxLookupComboBoxProperties, which this cast relies
    // on.
    return static_cast<TcxLookupComboBoxProperties&>(TcxCustomEdit::Properties());
}

const TcxLookupComboBoxProperties& TcxCustomDBLookupEdit::Properties() const
{
    return static_cast<const TcxLookupComboBoxProperties&>(TcxCustomEdit::Properties());
}

TcxLookupComboBoxProperties& TcxCustomDBLookupEdit::ActiveProperties()
{
    // A repository item's properties take over only when they are lookup properties. Otherwise the
    // editor's own are used.
    if (m_repositoryItem) {
        if (auto* shared =
                dynamic_cast<TcxLookupComboBoxProperties*>(&m_repositoryItem->Properties()))
            return *shared;
    }
    return Properties();
}

void TcxCustomDBLookupEdit::SetRepositoryItem(TcxEditRepositoryItem* item)
{
    m_repositoryItem = item;
    PropertiesChanged();
}

void TcxCustomDBLookupEdit::SetEditValue(const Variant& value)
{
    m_editValue = value;
    // Dropping the typed text makes the display show the lookup text of the new value.
    m_typedText.clear();
    SyncListDataSet();
    update();
}

QString TcxCustomDBLookupEdit::Text() const
{
    return DisplayText();
}

QString TcxCustomDBLookupEdit::DisplayText() const
{
    // Typed text is shown until a value is set from the list or the properties.
    if (!m_typedText.isEmpty())
        return m_typedText;
    return const_cast<TcxCustomDBLookupEdit*>(this)->ActiveProperties().GetDisplayText(m_editValue);
}

bool TcxCustomDBLookupEdit::DroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

void TcxCustomDBLookupEdit::DropDown()
{
    if (DroppedDown())
        return;
    InitializeLookupData();
    // The popup and grid are built once and reused. The filters send key presses made in either
    // one to DoEditKeyDown.
    if (!m_popup) {
        m_popup = new QFrame(nullptr, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("LookupPopup"));
        m_popup->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_popup->setFont(font());
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(1, 1, 1, 1);
        m_listGrid = CreateListGrid(m_popup).release();
        layout->addWidget(m_listGrid);
        m_popup->installEventFilter(this);
        m_listGrid->installEventFilter(this);
        connect(m_listGrid, &TcxCustomLookupDBGrid::RowChosen, this,
                [this](int row) { AcceptRow(row); });
    }
    InitializePopupWindow();
    m_popup->show();
    m_listGrid->setFocus();
}

std::unique_ptr<TcxCustomLookupDBGrid> TcxCustomDBLookupEdit::CreateListGrid(QWidget* parent)
{
    return std::make_unique<TcxCustomLookupDBGrid>(this, parent);
}

void TcxCustomDBLookupEdit::InitializePopupWindow()
{
    ActiveProperties().ForgetLookupList();
    m_listGrid->Reload();
    int focused = -1;
    // The first row whose key equals the edit value gets focus, or none when the key is absent.
    for (int row = 0; row < m_listGrid->RowCount() && focused < 0; ++row) {
        if (ValuesEqual(m_listGrid->RowKey(row), m_editValue))
            focused = row;
    }
    m_listGrid->SetFocusedRow(focused);
    const TcxLookupComboBoxProperties& properties = ActiveProperties();
    const int width =
        properties.DropDownAutoSize() ? std::max(Width(), m_listGrid->ContentWidth() + 2) : Width();
    // Height shows 1 to 8 rows plus the header row, and 2 for the frame. With 20 rows, a header
    // and row height 17: (8+1)*17+2 = 155.
    const int rows = std::clamp(m_listGrid->RowCount(), 1, maxDropDownRows);
    const int header = properties.ListOptions().ShowHeader ? 1 : 0;
    m_popup->resize(width, (rows + header) * m_listGrid->RowHeight() + 2);
    // Opens just below the editor, in screen coordinates.
    m_popup->move(mapToGlobal(QPoint(0, Height())));
}

void TcxCustomDBLookupEdit::CloseUp(bool accept)
{
    if (!DroppedDown())
        return;
    // Read before hiding. Nothing is accepted when no row is focused.
    const int row = m_listGrid->FocusedRow();
    m_popup->hide();
    if (accept && row >= 0)
        AcceptRow(row);
}

void TcxCustomDBLookupEdit::AcceptRow(int row)
{
    const Variant key = m_listGrid->RowKey(row);
    if (m_popup)
        m_popup->hide();
    // OnEditing runs before the value changes. The new key is then marked modified and posted.
    if (OnEditing)
        OnEditing(this);
    SetEditValue(key);
    SetEditModified(true);
    PostEditValue();
}

void TcxCustomDBLookupEdit::SyncListDataSet()
{
    const TcxLookupComboBoxProperties& properties = ActiveProperties();
    TDataSet* dataSet = properties.ListDataSet();
    TField* key = properties.KeyField();
    // Only in sync mode: moves the list dataset's cursor to the record with the edit value's key.
    // When no record matches, the cursor ends at Eof.
    if (!properties.ListOptions().SyncMode || !dataSet || !dataSet->Active() || !key)
        return;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        if (ValuesEqual(key->Value(), m_editValue))
            return;
    }
}

void TcxCustomDBLookupEdit::TypeText(const QString& text)
{
    const TcxLookupComboBoxProperties& properties = ActiveProperties();
    // A fixed list ignores typing entirely.
    if (properties.DropDownListStyle() == TcxEditDropDownListStyle::lsFixedList)
        return;
    // Keys add to the text typed so far: "B" then "e" searches for "Be".
    const QString typed = m_typedText.isEmpty() ? text : m_typedText + text;
    // The first record whose list text starts with what was typed becomes the value.
    const Variant found = properties.FindByText(typed);
    if (found.IsUnassigned() &&
        properties.DropDownListStyle() == TcxEditDropDownListStyle::lsEditFixedList)
        return; // only values of the list may be entered
    if (OnEditing)
        OnEditing(this);
    // In a free style, text matching no entry keeps the typed text on display with a null value.
    m_editValue = found.IsUnassigned() ? Variant::Null() : found;
    m_typedText = typed;
    SetEditModified(true);
    update();
}

int TcxCustomDBLookupEdit::VisibleButtonCount() const
{
    const QList<TcxEditButton>& buttons =
        const_cast<TcxCustomDBLookupEdit*>(this)->ActiveProperties().Buttons();
    return int(std::count_if(buttons.begin(), buttons.end(),
                             [](const TcxEditButton& b) { return b.Visible; }));
}

void TcxCustomDBLookupEdit::DoButtonClick(int visibleIndex)
{
    int visible = -1;
    for (const TcxEditButton& button : ActiveProperties().Buttons()) {
        // visibleIndex counts only visible buttons. The down button toggles the popup, and any
        // other kind goes to OnButtonClick.
        if (!button.Visible || ++visible != visibleIndex)
            continue;
        if (button.Kind == TcxEditButtonKind::bkDown) {
            if (DroppedDown())
                CloseUp(false);
            else
                DropDown();
        } else if (OnButtonClick) {
            OnButtonClick(this, visibleIndex);
        }
        return;
    }
}

QRect TcxCustomDBLookupEdit::ButtonRect(int visibleIndex) const
{
    const QRect content = ContentRect();
    const int count = VisibleButtonCount();
    // Buttons sit at the right edge of the content. With content right 140 and two buttons of 17,
    // button 0 starts at 107 and button 1 at 124.
    return QRect(content.right() + 1 - (count - visibleIndex) * buttonWidth, content.top(),
                 buttonWidth, content.height());
}

int TcxCustomDBLookupEdit::AutoHeight() const
{
    return fontMetrics().height() + 2 * BorderWidth() + 4;
}

void TcxCustomDBLookupEdit::PropertiesChanged()
{
    TcxCustomEdit::PropertiesChanged();
    update();
}

void TcxCustomDBLookupEdit::PaintContent(QPainter& painter)
{
    const QRect content = ContentRect();
    const int count = VisibleButtonCount();
    const QRect textRect = content.adjusted(2, 0, -count * buttonWidth - 2, 0);
    painter.setPen(TextColor());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, DisplayText());
    // While focused with the list closed, the text is drawn a second time over a highlight.
    if (HasFocusInWindow() && !DroppedDown()) {
        const QRect focus = textRect.adjusted(-1, 2, 1, -2);
        painter.fillRect(focus, ColorToRGB(clHighlight));
        painter.setPen(ColorToRGB(clHighlightText));
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, DisplayText());
    }
    int visible = 0;
    for (const TcxEditButton& button : ActiveProperties().Buttons()) {
        if (!button.Visible)
            continue;
        const QRect rect = ButtonRect(visible++);
        painter.fillRect(rect, ColorToRGB(clBtnFace));
        painter.setPen(ColorToRGB(clBtnShadow));
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        if (button.Kind == TcxEditButtonKind::bkGlyph && !button.Glyph.isNull()) {
            const QSize size = button.Glyph.size();
            painter.drawPixmap(rect.center().x() - size.width() / 2 + 1,
                               rect.center().y() - size.height() / 2 + 1, button.Glyph);
        } else if (button.Kind == TcxEditButtonKind::bkEllipsis) {
            painter.setPen(ColorToRGB(clBtnText));
            painter.drawText(rect, Qt::AlignCenter, QStringLiteral("..."));
        } else {
            const QPoint c = rect.center();
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorToRGB(Enabled() ? clBtnText : clGrayText));
            painter.drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - 1),
                                          QPoint(c.x() + 4, c.y() - 1), QPoint(c.x(), c.y() + 3)}));
        }
    }
}

void TcxCustomDBLookupEdit::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        for (int i = 0; i < VisibleButtonCount(); ++i) {
            // A left click on a button is handled here and not passed on to the base editor.
            if (ButtonRect(i).contains(event->position().toPoint())) {
                DoButtonClick(i);
                return;
            }
        }
    }
    TcxCustomEdit::mousePressEvent(event);
}

void TcxCustomDBLookupEdit::Reset()
{
    CloseUp(false);
}

void TcxCustomDBLookupEdit::DoEditKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (DroppedDown()) {
        // Setting key to 0 marks it handled. Up from no focused row goes to row 0. Other keys fall
        // through, so typing still works while the list is open.
        switch (key) {
        case Qt::Key_Escape:
            CloseUp(false);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            CloseUp(true);
            break;
        case Qt::Key_Tab:
            CloseUp(ActiveProperties().PostPopupValueOnTab());
            break;
        case Qt::Key_Down:
            m_listGrid->SetFocusedRow(m_listGrid->FocusedRow() + 1);
            break;
        case Qt::Key_Up:
            m_listGrid->SetFocusedRow(std::max(0, m_listGrid->FocusedRow() - 1));
            break;
        default:
            return;
        }
        key = 0;
        return;
    }
    const QKeySequence keys(QKeyCombination(shift, Qt::Key(key)));
    const QKeySequence clearKey = ActiveProperties().ClearKey();
    // The clear key empties the value and posts it, the same way a chosen row is posted.
    if (!clearKey.isEmpty() && keys == clearKey) {
        key = 0;
        if (OnEditing)
            OnEditing(this);
        SetEditValue(Variant::Null());
        SetEditModified(true);
        PostEditValue();
        return;
    }
    if (key == Qt::Key_F4 || (key == Qt::Key_Down && shift & Qt::AltModifier)) {
        key = 0;
        DropDown();
        return;
    }
    TcxCustomEdit::DoEditKeyDown(key, shift);
}

void TcxCustomDBLookupEdit::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    DoEditKeyDown(key, event->modifiers());
    if (key == 0)
        return;
    // Printable text from unhandled keys searches the list. Other keys go to KeyLeftAlone.
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        TypeText(event->text());
        return;
    }
    KeyLeftAlone(event);
}

bool TcxCustomDBLookupEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Keys pressed in the drop-down are the editor's.
    if ((watched == m_popup || watched == m_listGrid) && event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        int key = press->key();
        DoEditKeyDown(key, press->modifiers());
        // Handled keys are consumed. Any other event, and any key left unhandled, goes on to the
        // base filter.
        if (key == 0)
            return true;
    }
    return TcxCustomEdit::eventFilter(watched, event);
}

} // namespace kestrin
