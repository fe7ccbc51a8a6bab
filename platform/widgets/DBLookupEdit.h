#pragma once

#include "platform/core/Variant.h"
#include "platform/data/DataSource.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/Grid.h"

#include <QKeySequence>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QFrame;

namespace kestrin {

class TcxCustomDBLookupEdit;
class TcxCustomLookupDBGrid;
class TField;

enum class TcxEditDropDownListStyle { lsEditFixedList, lsEditList, lsFixedList };
enum class TcxEditButtonKind { bkDown, bkEllipsis, bkGlyph };

// A button at the right of an editor.
struct TcxEditButton
{
    TcxEditButtonKind Kind = TcxEditButtonKind::bkDown;
    bool Visible = true;
    QPixmap Glyph;
};

// A column of a lookup editor's drop-down list.
struct TcxLookupDBGridColumn
{
    QString FieldName;
    int Width = 0; // 0: the list's default
    QString Caption;
};

struct TcxLookupListOptions
{
    bool ShowHeader = true;
    // The list dataset's current record follows the editor's value.
    bool SyncMode = false;

    bool operator==(const TcxLookupListOptions&) const = default;
};

// What the list grid's painter draws a cell with; a cell draw handler may change it.
struct TcxLookupGridCellViewInfo
{
    int Row = 0;
    int Column = 0;
    QRect Bounds;
    QString Text;
    bool Selected = false; // the row or the cell is selected
};

struct TcxViewParams
{
    QColor Color;
    QColor TextColor;
    QFont Font;
};

using TcxLookupGridCellDrawEvent =
    std::function<void(TcxCustomLookupDBGrid* grid, int row, const TcxLookupGridCellViewInfo& cell,
                       TcxViewParams& params)>;

// Settings of the suite's data-aware lookup combo box: a list source (a data source over the
// list's dataset) with its key and list fields, the drop-down's columns and the edit buttons.
class TcxLookupComboBoxProperties : public TcxCustomEditProperties, public IcxDisplayTextProperties
{
public:
    TcxLookupComboBoxProperties();
    ~TcxLookupComboBoxProperties() override;

    // Key fields of the list, separated by ";"; the first is the key the value matches.
    QString KeyFieldNames() const { return m_keyFieldNames; }
    void SetKeyFieldNames(const QString& names);
    // The fields whose text shows for a value, separated by ";"; empty: the first column's.
    QString ListFieldNames() const { return m_listFieldNames; }
    void SetListFieldNames(const QString& names);
    TDataSource* ListSource() const { return m_listSource; }
    void SetListSource(TDataSource* source);
    TDataSet* ListDataSet() const;
    const std::vector<TcxLookupDBGridColumn>& ListColumns() const { return m_listColumns; }
    void AddListColumn(const TcxLookupDBGridColumn& column);
    void ClearListColumns();
    TcxLookupListOptions& ListOptions() { return m_listOptions; }
    const TcxLookupListOptions& ListOptions() const { return m_listOptions; }

    TcxEditDropDownListStyle DropDownListStyle() const { return m_dropDownListStyle; }
    void SetDropDownListStyle(TcxEditDropDownListStyle style);
    // The drop-down takes the width its columns need.
    bool DropDownAutoSize() const { return m_dropDownAutoSize; }
    void SetDropDownAutoSize(bool autoSize) { m_dropDownAutoSize = autoSize; }
    // The list shows the dataset's records as they come, without the list's own search.
    bool GridMode() const { return m_gridMode; }
    void SetGridMode(bool gridMode) { m_gridMode = gridMode; }
    // Typing narrows the list to the matching records.
    bool IncrementalFiltering() const { return m_incrementalFiltering; }
    void SetIncrementalFiltering(bool filtering) { m_incrementalFiltering = filtering; }
    // Tab in the open drop-down takes its record, as Enter does.
    bool PostPopupValueOnTab() const { return m_postPopupValueOnTab; }
    void SetPostPopupValueOnTab(bool post) { m_postPopupValueOnTab = post; }
    QKeySequence ClearKey() const { return m_clearKey; }
    void SetClearKey(const QKeySequence& key) { m_clearKey = key; }
    // On: display texts and typed searches are answered from a copy of the list's keys and
    // texts, read when first needed and again when the drop-down opens or the list settings
    // change, so later changes of the list dataset show only then. Off: the list dataset itself
    // is read each time.
    bool InternalLookupList() const { return m_internalLookupList; }
    void SetInternalLookupList(bool on);
    // The copy is read again when next needed.
    void ForgetLookupList() { m_lookupListRead = false; }
    // The key of the first record whose list text starts with `text` (case-insensitive), or an
    // unassigned value.
    Variant FindByText(const QString& text) const;

    // The drop-down's list was sorted by another column or the other way (a header click).
    TNotifyEvent OnSortingChanged;

    QList<TcxEditButton>& Buttons() { return m_buttons; }
    const QList<TcxEditButton>& Buttons() const { return m_buttons; }
    void ButtonsChanged() { Changed(); }

    // The list field's text of the record whose key is the value; empty when there is none.
    QString GetDisplayText(const Variant& value) const override;
    void SetGridColumn(TcxGridColumn* column) override { m_gridColumn = column; }
    // The grid column the properties belong to, or nullptr.
    TcxGridColumn* GridColumn() const { return m_gridColumn; }
    // The list's key field and the field whose text shows.
    TField* KeyField() const;
    TField* ListField() const;

    void Assign(const TcxCustomEditProperties& source) override;
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;

private:
    struct LookupEntry
    {
        Variant Key;
        QString Text;
    };
    // The list's keys and texts: the copy, or read now while the internal list is off.
    const std::vector<LookupEntry>& LookupEntries() const;
    void ListChanged();

    QString m_keyFieldNames;
    QString m_listFieldNames;
    QPointer<TDataSource> m_listSource;
    std::vector<TcxLookupDBGridColumn> m_listColumns;
    TcxLookupListOptions m_listOptions;
    TcxEditDropDownListStyle m_dropDownListStyle = TcxEditDropDownListStyle::lsFixedList;
    bool m_dropDownAutoSize = false;
    bool m_gridMode = false;
    bool m_incrementalFiltering = true;
    bool m_postPopupValueOnTab = false;
    QKeySequence m_clearKey;
    QList<TcxEditButton> m_buttons;
    QPointer<TcxGridColumn> m_gridColumn;
    bool m_internalLookupList = true;
    mutable std::vector<LookupEntry> m_lookupList;
    mutable bool m_lookupListRead = false;
};

// A repository item: properties kept once and shared by every editor that names the item.
class TcxEditRepositoryItem : public TComponent
{
    Q_OBJECT
public:
    explicit TcxEditRepositoryItem(QObject* owner = nullptr);
    ~TcxEditRepositoryItem() override;

    virtual TcxCustomEditProperties& Properties() = 0;
};

// Draws the list grid: rows, then cells, each cell with its draw parameters.
class TcxLookupGridPainter
{
public:
    explicit TcxLookupGridPainter(TcxCustomLookupDBGrid* grid) : m_grid(grid) {}
    virtual ~TcxLookupGridPainter() = default;

    virtual void DrawRow(QPainter& painter, int row, bool selected);
    virtual void DrawCell(QPainter& painter, TcxLookupGridCellViewInfo& cell,
                          TcxViewParams& params);
    // The colour of the grid's lines.
    virtual QColor GridLineColor() const;

protected:
    TcxCustomLookupDBGrid* Grid() const { return m_grid; }

private:
    TcxCustomLookupDBGrid* m_grid;
};

// The drop-down list of a lookup editor: the list dataset's records in the list columns.
class TcxCustomLookupDBGrid : public TcxControl
{
    Q_OBJECT
public:
    TcxCustomLookupDBGrid(TcxCustomDBLookupEdit* edit, QWidget* parent);
    ~TcxCustomLookupDBGrid() override;

    TcxCustomDBLookupEdit* Edit() const { return m_edit; }
    // Reads the records again.
    void Reload();
    int RowCount() const { return int(m_rows.size()); }
    QString CellText(int row, int column) const;
    Variant RowKey(int row) const { return m_rows.at(row).key; }
    // Sorts by a column, or the other way when it is the sorted one already (a header click);
    // the focused record keeps the focus.
    void SortBy(int column);
    int SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDescending; }
    int FocusedRow() const { return m_focusedRow; }
    void SetFocusedRow(int row);
    // The width its columns want.
    int ContentWidth() const;
    int RowHeight() const;
    // The painter of the grid's class, made on first use.
    TcxLookupGridPainter& Painter();

Q_SIGNALS:
    void RowChosen(int row);

protected:
    virtual std::unique_ptr<TcxLookupGridPainter> CreatePainter();
    void Paint(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int ColumnWidth(int column) const;
    int HeaderHeight() const;

    TcxCustomDBLookupEdit* m_edit;
    std::unique_ptr<TcxLookupGridPainter> m_painter;
    void Sort();

    struct Row
    {
        std::vector<QString> texts;
        std::vector<Variant> values;
        Variant key;
    };
    std::vector<Row> m_rows;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    int m_focusedRow = -1;
};

// The suite's data-aware lookup combo box: its value is a key of the list; it shows the list
// field's text, and its drop-down lists the records to choose from.
class TcxCustomDBLookupEdit : public TcxCustomEdit, public IcxInplaceEditValue
{
    Q_OBJECT
public:
    explicit TcxCustomDBLookupEdit(QWidget* parent = nullptr, bool inPlace = false);
    ~TcxCustomDBLookupEdit() override;

    TcxLookupComboBoxProperties& Properties();
    const TcxLookupComboBoxProperties& Properties() const;
    // The repository item's properties when the editor names one, else its own.
    TcxLookupComboBoxProperties& ActiveProperties();
    TcxEditRepositoryItem* RepositoryItem() const { return m_repositoryItem; }
    void SetRepositoryItem(TcxEditRepositoryItem* item);

    Variant EditValue() const override { return m_editValue; }
    void SetEditValue(const Variant& value) override;
    QString Text() const;

    bool DroppedDown() const;
    void DropDown();
    void CloseUp(bool accept);
    TcxCustomLookupDBGrid* ListGrid() const { return m_listGrid; }

    // A click on the visible button at `visibleIndex` (0 = leftmost visible button).
    void ClickButton(int visibleIndex) { DoButtonClick(visibleIndex); }
    int VisibleButtonCount() const;
    // Closes the drop-down without taking its row.
    void Reset() override;

    TNotifyEvent OnEditing;
    // A click on a button that is not the drop-down one; the index among the visible buttons.
    std::function<void(QObject* sender, int buttonIndex)> OnButtonClick;

protected:
    TcxCustomDBLookupEdit(QWidget* parent, bool inPlace,
                          std::unique_ptr<TcxLookupComboBoxProperties> properties);

    // The suite's handling of a button click: the drop-down button opens the list.
    virtual void DoButtonClick(int visibleIndex);
    // Before the drop-down shows: the list (and the internal copy) is read again.
    virtual void InitializePopupWindow();
    // Before the list is used: the suite reads nothing more here.
    virtual void InitializeLookupData() {}
    virtual std::unique_ptr<TcxCustomLookupDBGrid> CreateListGrid(QWidget* parent);
    // The text shown for the value.
    virtual QString DisplayText() const;

    int AutoHeight() const override;
    void PropertiesChanged() override;
    // With the drop-down open: Escape, Enter, Tab and the arrows are its keys (Tab takes the row
    // when PostPopupValueOnTab is on), other keys are left alone. Closed: the clear key, F4 and
    // Alt+Down, then OnKeyDown.
    void DoEditKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    // With SyncMode on: the list dataset's current record becomes the value's record.
    void SyncListDataSet();
    void PaintContent(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect ButtonRect(int visibleIndex) const;
    void AcceptRow(int row);
    void TypeText(const QString& text);

    QPointer<TcxEditRepositoryItem> m_repositoryItem;
    Variant m_editValue;
    QString m_typedText;
    QFrame* m_popup = nullptr;
    TcxCustomLookupDBGrid* m_listGrid = nullptr;
};

} // namespace kestrin
