#pragma once

#include "platform/core/Component.h"
#include "platform/core/Variant.h"
#include "platform/data/DataSource.h"
#include "platform/widgets/Container.h"
#include "platform/widgets/Edit.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>
#include <vector>

class QMenu;
class QTableView;

namespace kestrin {

class TcxGrid;
class TcxGridColumn;
class TcxGridDBTableView;
class TcxGridRowsModel;
class TcxGridGroupByBox;
class TField;

// Editor properties that say how a value is shown as text (a lookup shows the list's text).
// A grid column tells the properties it takes that they belong to it.
class IcxDisplayTextProperties
{
public:
    virtual QString GetDisplayText(const Variant& value) const = 0;
    virtual void SetGridColumn(TcxGridColumn* column) = 0;

protected:
    ~IcxDisplayTextProperties() = default;
};

// The text a field shows for a value: numbers in the field's display format.
QString FieldDisplayText(const TField* field, const Variant& value);
// Orders values of one column: numbers by value, dates by time, the rest by text.
int CompareValues(const Variant& a, const Variant& b);

// One column of a table view: the field it shows, its caption and width, and its grouping.
class TcxGridColumn : public QObject
{
    Q_OBJECT
public:
    explicit TcxGridColumn(TcxGridDBTableView* view);
    ~TcxGridColumn() override;

    TcxGridDBTableView* GridView() const;
    int Index() const;

    // The caption, else the field's display label, else the field name.
    QString Caption() const;
    void SetCaption(const QString& caption);
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& fieldName);
    // The field of the view's dataset this column is bound to, or nullptr.
    TField* Field() const;
    int Width() const { return m_width; }
    void SetWidth(int width);
    // The column's place among the grouped columns; -1 when it does not group.
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int groupIndex);

    // The editor properties of the column's cells, owned by the column.
    TcxCustomEditProperties* Properties() const { return m_properties.get(); }
    void SetProperties(std::unique_ptr<TcxCustomEditProperties> properties);

    // The text a cell of this column shows for a value.
    QString DisplayText(const Variant& value) const;
    // True when its properties show a value as another text (a lookup's list text).
    bool ShowsLookupText() const;

private:
    QString m_caption;
    QString m_fieldName;
    int m_width = 64;
    int m_groupIndex = -1;
    std::unique_ptr<TcxCustomEditProperties> m_properties;
};

enum class TcxFilterOperator {
    foEqual,
    foNotEqual,
    foLess,
    foLessEqual,
    foGreater,
    foGreaterEqual,
    foContains,
    foBlank,
    foNonBlank
};

// The suite's text of an operator ("equals").
QString FilterOperatorText(TcxFilterOperator op);

// One condition of a view's filter; the conditions hold together (AND).
struct TcxFilterCriterion
{
    int Column = 0;
    TcxFilterOperator Operator = TcxFilterOperator::foEqual;
    Variant Value;

    bool Matches(const Variant& value) const;
    bool operator==(const TcxFilterCriterion&) const = default;
};

// Whether a view works in grid mode: then it keeps no rows of its own to filter or group, and
// shows the dataset's records as they come.
class TcxDBDataModeController
{
public:
    bool GridMode() const { return m_gridMode; }
    void SetGridMode(bool gridMode);

private:
    friend class TcxGridDataController;
    explicit TcxDBDataModeController(TcxGridDBTableView* view) : m_view(view) {}

    TcxGridDBTableView* m_view;
    bool m_gridMode = false;
};

// The records a view has read from its dataset and the settings that decide which it shows.
class TcxGridDataController
{
public:
    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* dataSource);
    TcxDBDataModeController& DataModeController() { return m_dataModeController; }
    const TcxDBDataModeController& DataModeController() const { return m_dataModeController; }

    // Reads the records of an active dataset again (none when it is closed).
    void Refresh();
    int RecordCount() const { return int(m_records.size()); }
    // The value of a column (by its index) in a record.
    Variant Value(int record, int column) const { return m_records.at(record).at(column); }

private:
    friend class TcxGridDBTableView;
    explicit TcxGridDataController(TcxGridDBTableView* view)
        : m_view(view), m_dataModeController(view)
    {}

    TcxGridDBTableView* m_view;
    QPointer<TDataSource> m_dataSource;
    QMetaObject::Connection m_dataSetChanged;
    TcxDBDataModeController m_dataModeController;
    std::vector<std::vector<Variant>> m_records;
};

// A row as the view shows it: a group heading or a record.
struct TcxGridViewRow
{
    bool IsGroup = false;
    int Level = 0;     // nesting depth of a group, or the number of groups around a record
    int Record = -1;   // the first record of a group, or the record shown
    QString GroupText; // "Caption : value" of a group row
    bool Expanded = true;
};

// The suite's table view over a dataset: columns, filter, grouping and grid mode. The view is a
// component of its owner (the form); a grid control shows it.
class TcxGridDBTableView : public TComponent
{
    Q_OBJECT
public:
    explicit TcxGridDBTableView(QObject* owner = nullptr);
    ~TcxGridDBTableView() override;

    TcxGridDataController& DataController() { return m_dataController; }
    const TcxGridDataController& DataController() const { return m_dataController; }

    TcxGridColumn* CreateColumn();
    int ColumnCount() const { return int(m_columns.size()); }
    TcxGridColumn* Column(int index) const { return m_columns.at(index); }
    // The grouped columns by their group index.
    QList<TcxGridColumn*> GroupedColumns() const;

    // The grid control that shows the view, or nullptr.
    TcxGrid* Control() const { return m_control; }

    // Column filtering: filter buttons in the column headers.
    bool ColumnFiltering() const { return m_columnFiltering; }
    void SetColumnFiltering(bool columnFiltering);
    // The group-by box above the headers.
    bool GroupByBox() const { return m_groupByBox; }
    void SetGroupByBox(bool groupByBox);

    const QList<TcxFilterCriterion>& Filter() const { return m_filter; }
    void SetFilter(const QList<TcxFilterCriterion>& filter);

    // The rows shown: in grid mode every record in the dataset's order; otherwise the records
    // the filter lets through, grouped, without the contents of collapsed groups.
    const std::vector<TcxGridViewRow>& ViewRows() const { return m_rows; }
    // The same with every group expanded.
    std::vector<TcxGridViewRow> ExpandedViewRows() const;
    void SetRowExpanded(int row, bool expanded);
    void FullExpand();

Q_SIGNALS:
    // Columns, rows or options changed: the grid shows the view again.
    void Changed();

private:
    friend class TcxGrid;
    friend class TcxGridColumn;
    friend class TcxGridDataController;
    friend class TcxDBDataModeController;

    void ColumnsChanged();
    void RowsChanged();
    std::vector<TcxGridViewRow> BuildRows(bool allExpanded) const;
    QString GroupPath(int record, int level) const;

    TcxGridDataController m_dataController;
    QList<TcxGridColumn*> m_columns;
    QPointer<TcxGrid> m_control;
    bool m_columnFiltering = true;
    bool m_groupByBox = true;
    QList<TcxFilterCriterion> m_filter;
    QSet<QString> m_collapsedGroups;
    std::vector<TcxGridViewRow> m_rows;
};

// An item of a grid's context menu: the suite asks it for its caption, image, enabled and
// checked state, and runs it on the view the menu was opened on.
class TcxGridTablePopupMenuOperation
{
public:
    virtual ~TcxGridTablePopupMenuOperation() = default;

    virtual QString Caption() const = 0;
    virtual int ImageIndex() const { return -1; }
    virtual bool Enabled(TcxGridDBTableView*) const { return true; }
    virtual bool Checked(TcxGridDBTableView*) const { return false; }
    virtual void Execute(TcxGridDBTableView* view) = 0;
};

// The suite's grid control: shows one table view with its group-by box, headers (with filter
// buttons while column filtering is on) and rows.
class TcxGrid : public TcxControl
{
    Q_OBJECT
public:
    explicit TcxGrid(QWidget* parent = nullptr);
    ~TcxGrid() override;

    TcxGridDBTableView* ActiveView() const { return m_view; }
    void SetActiveView(TcxGridDBTableView* view);

    // The records of the rows the user selected.
    QList<int> SelectedRecords() const;

    // The row (of the active view) with the focus; -1 for none.
    int FocusedRowIndex() const;
    void SetFocusedRowIndex(int row);

    // Edits a record's cell in place (also on a double click) with an editor its column's
    // properties make. The editor's posted value is stored in the record; Tab and Enter post and
    // move on to the next cell or record row, Escape ends editing. The focus follows the edited
    // record when rows move; editing ends when its record is no longer shown.
    void ShowEdit(int row, int column);
    void HideEdit();
    TcxCustomEdit* Editor() const { return m_editor; }
    // The column whose cell is being edited, or nullptr when the grid is not editing.
    TcxGridColumn* EditingColumn() const;
    // Whether the record of the edited cell can take its editor's value. The grid writes and
    // posts an editor's value at once, so this is what stands for its record being in edit state.
    bool CanEditRecord() const;

    // Items of the context menu over the rows (not owned).
    void AddPopupMenuOperation(TcxGridTablePopupMenuOperation* operation);
    // Fills a menu with the operations as they stand for the active view.
    void BuildPopupMenu(QMenu& menu);

    QTableView* TableView() const { return m_table; }

protected:
    void Resized() override;
    void showEvent(QShowEvent* event) override;

private:
    void ViewChanged();
    void PlaceEditor();
    void StoreEditValue();
    void EditorKeyDown(QObject* editor, int& key);
    int NextRecordRow(int row) const;
    void ShowHeaderFilter(int column, const QPoint& globalPos);
    void ShowHeaderMenu(int column, const QPoint& globalPos);

    QPointer<TcxGridDBTableView> m_view;
    QMetaObject::Connection m_viewChanged;
    TcxGridGroupByBox* m_groupByBox;
    QTableView* m_table;
    TcxGridRowsModel* m_model;
    QList<TcxGridTablePopupMenuOperation*> m_operations;
    QPointer<TcxCustomEdit> m_editor;
    int m_editRecord = -1;
    int m_editColumn = -1;
};

// The grid an in-place editor stands in, or nullptr.
TcxGrid* GridOfEditor(const QWidget* editor);

// The suite's filter builder dialog for a view: conditions on its columns, applied on OK.
void ShowFilterBuilder(TcxGridDBTableView* view);

} // namespace kestrin
