/*
 * Implements a grouping, filtering table grid over a dataset. TcxGridDataController copies each
 * column's field values from the active dataset into an in-memory record table. TcxGridDBTableView
 * filters, sorts and groups those records into view rows, rebuilds them on each change and
 * announces them through Changed. TcxGrid shows the rows through a Qt table model, paints a
 * group-by box and a filter header, and edits one cell at a time with an in-place editor made from
 * the column's properties, which posts back to the dataset. Column setters go either to
 * ColumnsChanged, which reloads records, or to RowsChanged, which only rebuilds rows.
 */
#include "platform/widgets/Grid.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatFloat.h"
#include "platform/data/DataSet.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/SuiteTexts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace kestrin {

namespace {

constexpr int filterButtonWidth = 14;

} // namespace

int CompareValues(const Variant& a, const Variant& b)
{
    // Two numbers compare numerically and two date-times by time; any other pair falls back to
    // case-insensitive text comparison.
    if (a.IsNumeric() && b.IsNumeric()) {
        const double x = a.AsFloat();
        const double y = b.AsFloat();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.type() == Variant::Type::DateTime && b.type() == Variant::Type::DateTime) {
        const QDateTime x = a.AsDateTime();
        const QDateTime y = b.AsDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.AsString(), b.AsString(), Qt::CaseInsensitive);
}

QString FieldDisplayText(const TField* field, const Variant& value)
{
    if (value.IsEmpty())
        return QString();
    // A display format applies only when both the field and the value are numeric; an empty value
    // shows as empty text.
    if (field && field->IsNumeric() && !field->DisplayFormat.isEmpty() && value.IsNumeric())
        return FormatFloat(field->DisplayFormat, value.AsFloat());
    return value.AsString();
}

// --- columns

TcxGridColumn::TcxGridColumn(TcxGridDBTableView* view) : QObject(view) {}

TcxGridColumn::~TcxGridColumn() = default;

TcxGridDBTableView* TcxGridColumn::GridView() const
{
    // The constructor makes the view this column's QObject parent, and this cast relies on that.
    return static_cast<TcxGridDBTableView*>(parent());
}

int TcxGridColumn::Index() const
{
    // This is the position in the view's column list, which is also the slot order of each loaded
    // record, so it doubles as the index for DataController().Value.
    return int(GridView()->m_columns.indexOf(const_cast<TcxGridColumn*>(this)));
}

QString TcxGridColumn::Caption() const
{
    // An explicit caption wins, then the field's display label, then the bare field name.
    if (!m_caption.isEmpty())
        return m_caption;
    if (const TField* field = Field())
        return field->DisplayLabel();
    return m_fieldName;
}

void TcxGridColumn::SetCaption(const QString& caption)
{
    m_caption = caption;
    // A caption change goes through ColumnsChanged, which reloads every record from the dataset.
    GridView()->ColumnsChanged();
}

void TcxGridColumn::SetFieldName(const QString& fieldName)
{
    m_fieldName = fieldName;
    GridView()->ColumnsChanged();
}

TField* TcxGridColumn::Field() const
{
    const TDataSource* source = GridView()->DataController().DataSource();
    const TDataSet* dataSet = source ? source->DataSet() : nullptr;
    // The field is looked up by name on each call, so it is null while there is no data source, no
    // dataset, or no field of that name.
    return dataSet ? dataSet->FindField(m_fieldName) : nullptr;
}

void TcxGridColumn::SetWidth(int width)
{
    m_width = width;
    GridView()->ColumnsChanged();
}

void TcxGridColumn::SetGroupIndex(int groupIndex)
{
    m_groupIndex = groupIndex;
    // A group index only changes how rows are ordered and nested, so the rows are rebuilt without
    // reloading records.
    GridView()->RowsChanged();
}

void TcxGridColumn::SetProperties(std::unique_ptr<TcxCustomEditProperties> properties)
{
    m_properties = std::move(properties);
    // Properties that supply display text are told their column; from then on DisplayText defers
    // to them.
    if (auto* display = dynamic_cast<IcxDisplayTextProperties*>(m_properties.get()))
        display->SetGridColumn(this);
    GridView()->ColumnsChanged();
}

QString TcxGridColumn::DisplayText(const Variant& value) const
{
    if (const auto* display = dynamic_cast<const IcxDisplayTextProperties*>(m_properties.get()))
        return display->GetDisplayText(value);
    return FieldDisplayText(Field(), value);
}

bool TcxGridColumn::ShowsLookupText() const
{
    // Such properties show looked-up text, so the model keeps their cells left-aligned even for
    // numeric fields.
    return dynamic_cast<const IcxDisplayTextProperties*>(m_properties.get()) != nullptr;
}

// --- filter

QString FilterOperatorText(TcxFilterOperator op)
{
    switch (op) {
    case TcxFilterOperator::foEqual:
        return SuiteText(QStringLiteral("equals"));
    case TcxFilterOperator::foNotEqual:
        return SuiteText(QStringLiteral("does not equal"));
    case TcxFilterOperator::foLess:
        return SuiteText(QStringLiteral("is less than"));
    case TcxFilterOperator::foLessEqual:
        return SuiteText(QStringLiteral("is less than or equal to"));
    case TcxFilterOperator::foGreater:
        return SuiteText(QStringLiteral("is greater than"));
    case TcxFilterOperator::foGreaterEqual:
        return SuiteText(QStringLiteral("is greater than or equal to"));
    case TcxFilterOperator::foContains:
        return SuiteText(QStringLiteral("contains"));
    case TcxFilterOperator::foBlank:
        return SuiteText(QStringLiteral("is blank"));
    case TcxFilterOperator::foNonBlank:
        return SuiteText(QStringLiteral("is not blank"));
    }
    return QString();
}

bool TcxFilterCriterion::Matches(const Variant& value) const
{
    switch (Operator) {
    case TcxFilterOperator::foBlank:
        // Blank covers both an empty Variant and one whose text is empty.
        return value.IsEmpty() || value.AsString().isEmpty();
    case TcxFilterOperator::foNonBlank:
        return !(value.IsEmpty() || value.AsString().isEmpty());
    case TcxFilterOperator::foContains:
        // Contains is a case-insensitive text match and never matches an empty value.
        return !value.IsEmpty() && value.AsString().contains(Value.AsString(), Qt::CaseInsensitive);
    default:
        break;
    }
    // With either side empty, only equality tests can hold: both empty counts as equal, one empty
    // as unequal, and every ordering test fails.
    if (value.IsEmpty() || Value.IsEmpty())
        return Operator == TcxFilterOperator::foNotEqual
                   ? !(value.IsEmpty() && Value.IsEmpty())
                   : Operator == TcxFilterOperator::foEqual && value.IsEmpty() && Value.IsEmpty();
    const int order = CompareValues(value, Value);
    switch (Operator) {
    case TcxFilterOperator::foEqual:
        return order == 0;
    case TcxFilterOperator::foNotEqual:
        return order != 0;
    case TcxFilterOperator::foLess:
        return order < 0;
    case TcxFilterOperator::foLessEqual:
        return order <= 0;
    case TcxFilterOperator::foGreater:
        return order > 0;
    case TcxFilterOperator::foGreaterEqual:
        return order >= 0;
    default:
        return false;
    }
}

// --- data controller

void TcxDBDataModeController::SetGridMode(bool gridMode)
{
    // Grid mode shows every record flat, without filter or grouping, so a switch rebuilds the
    // rows.
    if (gridMode == m_gridMode)
        return;
    m_gridMode = gridMode;
    m_view->RowsChanged();
}

void TcxGridDataController::SetDataSource(TDataSource* dataSource)
{
    // The old source's connection is dropped first, so only the current data source triggers
    // Refresh.
    QObject::disconnect(m_dataSetChanged);
    m_dataSource = dataSource;
    if (dataSource)
        m_dataSetChanged = QObject::connect(dataSource, &TDataSource::DataSetChanged, m_view,
                                            [this] { Refresh(); });
    Refresh();
}

void TcxGridDataController::Refresh()
{
    // The whole dataset is read into m_records, one vector per record in column order; a field
    // that does not exist yields Null in its slot, and an absent or inactive dataset leaves no
    // records.
    m_records.clear();
    TDataSet* dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (dataSet && dataSet->Active()) {
        std::vector<TField*> fields;
        for (TcxGridColumn* column : m_view->m_columns)
            fields.push_back(dataSet->FindField(column->FieldName()));
        // Walking from First to Eof moves the cursor, so the current record is saved and restored.
        // Record numbers count from 1, and 0 is not restored.
        const int recNo = dataSet->RecNo();
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
            std::vector<Variant> values;
            for (const TField* field : fields)
                values.push_back(field ? field->Value() : Variant::Null());
            m_records.push_back(std::move(values));
        }
        if (recNo > 0)
            dataSet->SetRecNo(recNo);
    }
    // Rows are rebuilt after each reload, which also emits Changed.
    m_view->RowsChanged();
}

// --- view

TcxGridDBTableView::TcxGridDBTableView(QObject* owner) : TComponent(owner), m_dataController(this)
{}

TcxGridDBTableView::~TcxGridDBTableView()
{
    NotifyDestroying();
}

TcxGridColumn* TcxGridDBTableView::CreateColumn()
{
    // The view owns the column through QObject parenting; a reload gives every record a slot for
    // the new column.
    auto* column = new TcxGridColumn(this);
    m_columns.append(column);
    m_dataController.Refresh();
    return column;
}

QList<TcxGridColumn*> TcxGridDBTableView::GroupedColumns() const
{
    QList<TcxGridColumn*> grouped;
    for (TcxGridColumn* column : m_columns) {
        if (column->GroupIndex() >= 0)
            grouped.append(column);
    }
    // stable_sort keeps columns with equal group indexes in column order.
    std::stable_sort(grouped.begin(), grouped.end(), [](TcxGridColumn* a, TcxGridColumn* b) {
        return a->GroupIndex() < b->GroupIndex();
    });
    return grouped;
}

void TcxGridDBTableView::SetColumnFiltering(bool columnFiltering)
{
    m_columnFiltering = columnFiltering;
    Q_EMIT Changed();
}

void TcxGridDBTableView::SetGroupByBox(bool groupByBox)
{
    m_groupByBox = groupByBox;
    Q_EMIT Changed();
}

void TcxGridDBTableView::SetFilter(const QList<TcxFilterCriterion>& filter)
{
    m_filter = filter;
    RowsChanged();
}

void TcxGridDBTableView::SetRowExpanded(int row, bool expanded)
{
    // at() throws for a row outside the current view rows; detail rows are ignored.
    const TcxGridViewRow& viewRow = m_rows.at(row);
    if (!viewRow.IsGroup)
        return;
    // Collapsed state is keyed by the group's value path, not its row number, so it survives
    // filtering, sorting and reloads.
    const QString path = GroupPath(viewRow.Record, viewRow.Level);
    if (expanded)
        m_collapsedGroups.remove(path);
    else
        m_collapsedGroups.insert(path);
    RowsChanged();
}

void TcxGridDBTableView::FullExpand()
{
    m_collapsedGroups.clear();
    RowsChanged();
}

std::vector<TcxGridViewRow> TcxGridDBTableView::ExpandedViewRows() const
{
    // Collapsed groups are ignored here, giving every row as if all groups were open, and m_rows
    // is left unchanged.
    return BuildRows(true);
}

void TcxGridDBTableView::ColumnsChanged()
{
    m_dataController.Refresh();
}

void TcxGridDBTableView::RowsChanged()
{
    // Each filter, grouping, expansion or reload change ends here, replacing all rows and emitting
    // Changed once.
    m_rows = BuildRows(false);
    Q_EMIT Changed();
}

QString TcxGridDBTableView::GroupPath(int record, int level) const
{
    QString path;
    const QList<TcxGridColumn*> grouped = GroupedColumns();
    for (int i = 0; i <= level && i < grouped.size(); ++i)
        path += m_dataController.Value(record, grouped[i]->Index()).AsString() + QChar(0x1F);
    return path;
}

std::vector<TcxGridViewRow> TcxGridDBTableView::BuildRows(bool allExpanded) const
{
    std::vector<TcxGridViewRow> rows;
    const int count = m_dataController.RecordCount();
    // Grid mode gives every record a detail row in dataset order, with no filtering, sorting or
    // groups.
    if (m_dataController.DataModeController().GridMode()) {
        for (int record = 0; record < count; ++record)
            rows.push_back({false, 0, record, QString(), true});
        return rows;
    }

    std::vector<int> records;
    for (int record = 0; record < count; ++record) {
        const bool passes =
            std::all_of(m_filter.begin(), m_filter.end(), [&](const TcxFilterCriterion& c) {
                // A criterion that names a column outside the view matches no record and so hides
                // every row.
                return c.Column >= 0 && c.Column < m_columns.size() &&
                       c.Matches(m_dataController.Value(record, c.Column));
            });
        if (passes)
            records.push_back(record);
    }
    const QList<TcxGridColumn*> grouped = GroupedColumns();
    // Records are ordered only by the grouped columns, in group order; the stable sort keeps
    // dataset order among equal keys.
    std::stable_sort(records.begin(), records.end(), [&](int a, int b) {
        for (const TcxGridColumn* column : grouped) {
            const int order = CompareValues(m_dataController.Value(a, column->Index()),
                                            m_dataController.Value(b, column->Index()));
            if (order != 0)
                return order < 0;
        }
        return false;
    });

    // A group starts at the first level where a record differs from the one before it; a row
    // shows while every group around it is expanded.
    const int levels = int(grouped.size());
    std::vector<bool> expanded(levels, true);
    const auto shown = [&expanded](int depth) {
        return std::all_of(expanded.begin(), expanded.begin() + depth, [](bool e) { return e; });
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const int record = records[i];
        int first = 0;
        if (i > 0) {
            // first becomes the shallowest grouped level whose value differs from the previous
            // record, and each level from there down opens a new group. Grouped by A then B, the
            // records (1,x), (1,y), (2,y) open A=1 and B=x, then only B=y, then A=2 and B=y.
            while (first < levels &&
                   CompareValues(m_dataController.Value(record, grouped[first]->Index()),
                                 m_dataController.Value(records[i - 1], grouped[first]->Index())) ==
                       0)
                ++first;
        }
        for (int level = first; level < levels; ++level) {
            // expanded[level] is overwritten at each new group, so it always describes the group
            // that holds the current record at that level.
            expanded[level] = allExpanded || !m_collapsedGroups.contains(GroupPath(record, level));
            // A group header shows while all groups above it are expanded; collapsing it hides
            // only what lies beneath it.
            if (shown(level)) {
                const TcxGridColumn* column = grouped[level];
                rows.push_back(
                    {true, level, record,
                     column->Caption() + QStringLiteral(" : ") +
                         column->DisplayText(m_dataController.Value(record, column->Index())),
                     expanded[level]});
            }
        }
        // A detail row needs every level expanded; with no grouping shown(0) is true, so every
        // filtered record gets a row.
        if (shown(levels))
            rows.push_back({false, levels, record, QString(), true});
    }
    return rows;
}

// --- grid control

// The view's rows for Qt's table: a group row spans the columns with its text.
class TcxGridRowsModel : public QAbstractTableModel
{
public:
    explicit TcxGridRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

    void SetView(TcxGridDBTableView* view)
    {
        beginResetModel();
        m_view = view;
        endResetModel();
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // The model is flat: valid parents have no rows, and both counts come straight from the
        // view.
        return parent.isValid() || !m_view ? 0 : int(m_view->ViewRows().size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !m_view ? 0 : m_view->ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_view || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
            return {};
        // at() relies on the model being reset whenever the view's rows change, which
        // TcxGrid::ViewChanged does.
        const TcxGridViewRow& row = m_view->ViewRows().at(index.row());
        if (role == Qt::TextAlignmentRole) {
            // Numbers line up at the right, as the suite shows them.
            const TField* field = row.IsGroup ? nullptr : m_view->Column(index.column())->Field();
            const bool right =
                field && field->IsNumeric() && !m_view->Column(index.column())->ShowsLookupText();
            return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
        }
        if (row.IsGroup) {
            // Group text appears only in the first ungrouped column, which the span set in
            // ViewChanged widens across the columns after it.
            if (index.column() != FirstShownColumn())
                return {};
            // The text is indented two spaces per level and led by a down or right triangle for
            // expanded or collapsed.
            return QString(row.Level * 2, QLatin1Char(' ')) +
                   (row.Expanded ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) +
                   row.GroupText;
        }
        const TcxGridColumn* column = m_view->Column(index.column());
        return column->DisplayText(m_view->DataController().Value(row.Record, index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (!m_view || orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return m_view->Column(section)->Caption();
    }

    int FirstShownColumn() const
    {
        // Returns the first column with no group index, or 0 when every column is grouped or there
        // is no view.
        for (int c = 0; m_view && c < m_view->ColumnCount(); ++c) {
            if (m_view->Column(c)->GroupIndex() < 0)
                return c;
        }
        return 0;
    }

private:
    QPointer<TcxGridDBTableView> m_view;
};

// The strip above the headers where grouped columns are shown.
class TcxGridGroupByBox : public QWidget
{
public:
    explicit TcxGridGroupByBox(QWidget* parent) : QWidget(parent) {}

    void SetView(TcxGridDBTableView* view) { m_view = view; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ColorToRGB(clBtnShadow));
        const QList<TcxGridColumn*> grouped =
            m_view ? m_view->GroupedColumns() : QList<TcxGridColumn*>();
        painter.setPen(ColorToRGB(clBtnFace));
        if (grouped.isEmpty()) {
            painter.drawText(
                rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                SuiteText(QStringLiteral("Drag a column header here to group by that column")));
            return;
        }
        int left = 8;
        const QFontMetrics metrics = fontMetrics();
        for (int i = 0; i < grouped.size(); ++i) {
            const QString caption = grouped[i]->Caption();
            // Boxes run left to right 6 pixels apart, each sitting 4 pixels lower than the one
            // before it.
            const QRect box(left, 6 + i * 4, metrics.horizontalAdvance(caption) + 16,
                            metrics.height() + 6);
            painter.fillRect(box, ColorToRGB(clBtnFace));
            painter.setPen(ColorToRGB(clBtnShadow));
            painter.drawRect(box.adjusted(0, 0, -1, -1));
            painter.setPen(ColorToRGB(clBtnText));
            painter.drawText(box, Qt::AlignCenter, caption);
            left = box.right() + 6;
        }
    }

private:
    QPointer<TcxGridDBTableView> m_view;
};

// Column headers with a filter button at the right of each while column filtering is on.
class TcxGridHeader : public QHeaderView
{
public:
    TcxGridHeader(TcxGrid* grid, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), m_grid(grid)
    {
        setSectionsClickable(true);
    }

    std::function<void(int column, const QPoint& globalPos)> OnFilterButton;
    std::function<void(int column, const QPoint& globalPos)> OnMenu;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // save and restore keep the painter state the base section painting leaves from carrying
        // over into the arrow.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (!Filtering())
            return;
        const QRect button = FilterButton(rect);
        const bool filtered = IsFiltered(logicalIndex);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ColorToRGB(filtered ? clHighlight : clBtnShadow));
        const QPoint c = button.center();
        // A small downward triangle is drawn in the button, highlighted while a criterion filters
        // this column.
        const QPolygon arrow(
            {QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 4, c.y() - 1), QPoint(c.x(), c.y() + 3)});
        painter->drawPolygon(arrow);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const int column = logicalIndexAt(event->pos());
        if (Filtering() && column >= 0 && event->button() == Qt::LeftButton) {
            const QRect section(sectionViewportPosition(column), 0, sectionSize(column), height());
            // A press on the button opens the filter and returns, so the base header never
            // receives it.
            if (FilterButton(section).contains(event->pos()) && OnFilterButton) {
                OnFilterButton(column, event->globalPosition().toPoint());
                return;
            }
        }
        QHeaderView::mousePressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const int column = logicalIndexAt(event->pos());
        if (column >= 0 && OnMenu)
            OnMenu(column, event->globalPos());
    }

private:
    bool Filtering() const
    {
        return m_grid->ActiveView() && m_grid->ActiveView()->ColumnFiltering();
    }
    bool IsFiltered(int column) const
    {
        // This is reached only from paintSection after Filtering() has confirmed there is an
        // active view.
        const QList<TcxFilterCriterion>& filter = m_grid->ActiveView()->Filter();
        return std::any_of(filter.begin(), filter.end(),
                           [column](const TcxFilterCriterion& c) { return c.Column == column; });
    }
    static QRect FilterButton(const QRect& section)
    {
        // The button is a strip filterButtonWidth pixels wide at the section's right end, spanning
        // its full height.
        return QRect(section.right() - filterButtonWidth, section.top(), filterButtonWidth,
                     section.height());
    }

    TcxGrid* m_grid;
};

TcxGrid::TcxGrid(QWidget* parent)
    : TcxControl(parent), m_groupByBox(new TcxGridGroupByBox(this)), m_table(new QTableView(this)),
      m_model(new TcxGridRowsModel(this))
{
    auto* header = new TcxGridHeader(this, m_table);
    header->OnFilterButton = [this](int column, const QPoint& pos) {
        ShowHeaderFilter(column, pos);
    };
    header->OnMenu = [this](int column, const QPoint& pos) { ShowHeaderMenu(column, pos); };
    m_table->setHorizontalHeader(header);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's own editing is off; a double-click opens the suite's in-place editor instead.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(19);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu;
        BuildPopupMenu(menu);
        if (!menu.isEmpty())
            menu.exec(m_table->viewport()->mapToGlobal(pos));
    });
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A click on a group row toggles it; this rebuilds the rows, and ViewChanged then resets
        // the table.
        if (m_view && index.row() < int(m_view->ViewRows().size()) &&
            m_view->ViewRows()[index.row()].IsGroup)
            m_view->SetRowExpanded(index.row(), !m_view->ViewRows()[index.row()].Expanded);
    });
    connect(m_table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { ShowEdit(index.row(), index.column()); });
    SetBounds(0, 0, 250, 200);
}

TcxGrid::~TcxGrid()
{
    // The view's back pointer is cleared only if it still points here, since another grid may have
    // taken the view.
    if (m_view && m_view->m_control == this)
        m_view->m_control = nullptr;
}

void TcxGrid::SetActiveView(TcxGridDBTableView* view)
{
    // Any open editor is closed first, because its record and column belong to the old view.
    HideEdit();
    disconnect(m_viewChanged);
    if (m_view && m_view->m_control == this)
        m_view->m_control = nullptr;
    m_view = view;
    if (view) {
        view->m_control = this;
        m_viewChanged = connect(view, &TcxGridDBTableView::Changed, this, &TcxGrid::ViewChanged);
    }
    m_groupByBox->SetView(view);
    m_model->SetView(view);
    // ViewChanged applies hidden columns, widths, spans, layout and editor placement for the new
    // view.
    ViewChanged();
}

QList<int> TcxGrid::SelectedRecords() const
{
    QList<int> records;
    if (!m_view)
        return records;
    // Selected table rows map to record numbers; group rows are dropped and the result is sorted.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        const TcxGridViewRow& row = m_view->ViewRows().at(index.row());
        if (!row.IsGroup)
            records.append(row.Record);
    }
    std::sort(records.begin(), records.end());
    return records;
}

int TcxGrid::FocusedRowIndex() const
{
    return m_table->currentIndex().row();
}

void TcxGrid::SetFocusedRowIndex(int row)
{
    // The current cell stays in the edit column, or column 0 while m_editColumn is negative.
    m_table->setCurrentIndex(m_model->index(row, std::max(m_editColumn, 0)));
}

void TcxGrid::ShowEdit(int row, int column)
{
    HideEdit();
    if (!m_view || row < 0 || row >= int(m_view->ViewRows().size()) || column < 0 ||
        column >= m_view->ColumnCount())
        return;
    const TcxGridViewRow& viewRow = m_view->ViewRows()[row];
    const TcxCustomEditProperties* properties = m_view->Column(column)->Properties();
    if (viewRow.IsGroup || !properties)
        return;
    // The editor is made in-place inside the table's viewport; one that is not an
    // IcxInplaceEditValue is deleted straight away.
    TcxCustomEdit* editor = properties->CreateEditor(m_table->viewport(), true);
    auto* value = dynamic_cast<IcxInplaceEditValue*>(editor);
    if (!value) {
        delete editor;
        return;
    }
    m_editor = editor;
    m_editRecord = viewRow.Record;
    m_editColumn = column;
    // The dataset stands on the edited record, where an editor reads its other fields.
    TDataSource* source = m_view->DataController().DataSource();
    // Dataset record numbers count from 1 and view record indexes from 0, which is why 1 is added.
    if (TDataSet* dataSet = source ? source->DataSet() : nullptr; dataSet && dataSet->Active())
        dataSet->SetRecNo(viewRow.Record + 1);
    // Loading under a change-event lock keeps the load from counting as an edit. The guard unlocks
    // on every exit, including when SetEditValue throws.
    editor->LockChangeEvents(true);
    const auto unlock = qScopeGuard([editor] { editor->LockChangeEvents(false); });
    value->SetEditValue(m_view->DataController().Value(viewRow.Record, column));
    editor->OnEditValueChanged = [this](QObject*) { StoreEditValue(); };
    editor->OnKeyDown = [this](QObject* sender, int& key, Qt::KeyboardModifiers) {
        EditorKeyDown(sender, key);
    };
    // Autosize is turned off so the editor takes the cell's height rather than its font's.
    editor->SetAutoSize(false);
    // The editor is placed over its cell and that row is made current.
    PlaceEditor();
    editor->show();
    editor->setFocus();
}

TcxGridColumn* TcxGrid::EditingColumn() const
{
    // Null unless an editor is open and its column index still lies within the view.
    return m_editor && m_view && m_editColumn >= 0 && m_editColumn < m_view->ColumnCount()
               ? m_view->Column(m_editColumn)
               : nullptr;
}

bool TcxGrid::CanEditRecord() const
{
    const TcxGridColumn* column = EditingColumn();
    // Editing needs a bound field and a dataset that allows changes.
    if (!column || !column->Field())
        return false;
    const TDataSource* source = m_view->DataController().DataSource();
    const TDataSet* dataSet = source ? source->DataSet() : nullptr;
    return dataSet && dataSet->CanModify();
}

void TcxGrid::HideEdit()
{
    TcxCustomEdit* editor = m_editor;
    if (!editor)
        return;
    // m_editor is cleared before Reset and hide, so anything these calls set off sees no open
    // editor.
    m_editor = nullptr;
    editor->Reset();
    editor->hide();
    // The editor may be the one handling the key that ends its editing.
    editor->deleteLater();
}

void TcxGrid::PlaceEditor()
{
    if (!m_editor || !m_view)
        return;
    const std::vector<TcxGridViewRow>& rows = m_view->ViewRows();
    // Finds the edited record's detail row. If filtering, grouping or a collapse has removed it,
    // or its column is hidden, the editor is closed.
    const auto shown = std::find_if(rows.begin(), rows.end(), [this](const TcxGridViewRow& row) {
        return !row.IsGroup && row.Record == m_editRecord;
    });
    if (shown == rows.end() || m_table->isColumnHidden(m_editColumn)) {
        HideEdit();
        return;
    }
    const int row = int(shown - rows.begin());
    SetFocusedRowIndex(row);
    const QRect cell = m_table->visualRect(m_model->index(row, m_editColumn));
    // visualRect is in viewport coordinates, which match the editor's parent.
    m_editor->SetBounds(cell.x(), cell.y(), cell.width(), cell.height());
}

void TcxGrid::StoreEditValue()
{
    const auto* value = dynamic_cast<const IcxInplaceEditValue*>(m_editor.data());
    TDataSource* source = m_view ? m_view->DataController().DataSource() : nullptr;
    TDataSet* dataSet = source ? source->DataSet() : nullptr;
    TField* field = m_view && m_editColumn >= 0 ? m_view->Column(m_editColumn)->Field() : nullptr;
    if (!value || !dataSet || !field)
        return;
    // The dataset is moved to the edited record before the edit and post. Refresh then reloads all
    // records, and the Changed signal re-places the editor through ViewChanged.
    dataSet->SetRecNo(m_editRecord + 1);
    dataSet->Edit();
    field->SetValue(value->EditValue());
    dataSet->Post();
    m_view->DataController().Refresh();
}

int TcxGrid::NextRecordRow(int row) const
{
    const std::vector<TcxGridViewRow>& rows = m_view->ViewRows();
    // Group rows are skipped; -1 means no detail row follows.
    for (int next = row + 1; next < int(rows.size()); ++next) {
        if (!rows[next].IsGroup)
            return next;
    }
    return -1;
}

void TcxGrid::EditorKeyDown(QObject* editor, int& key)
{
    // Keys from an editor that is no longer the open one are left to it.
    if (editor != m_editor || !m_view)
        return;
    const bool tab = key == Qt::Key_Tab;
    // Escape closes the editor without posting its value.
    if (key == Qt::Key_Escape) {
        key = 0;
        HideEdit();
        return;
    }
    if (!tab && key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    key = 0;
    // Tab, Return and Enter post first, and posting can reload and rebuild rows before the next
    // cell is chosen.
    m_editor->PostEditValue();
    const int row = FocusedRowIndex();
    int column = m_editColumn;
    int next = row;
    if (tab) {
        // Tab moves to the next visible column; with columns 0 to 2 and column 2 hidden, Tab from
        // column 1 skips 2 and reaches 3, which equals ColumnCount. That wraps to the first shown
        // column of the next record row.
        do
            ++column;
        while (column < m_view->ColumnCount() && m_table->isColumnHidden(column));
    }
    // Return and Enter keep the column and move down to the next record row.
    if (!tab || column >= m_view->ColumnCount()) {
        next = NextRecordRow(row);
        if (tab)
            column = m_model->FirstShownColumn();
    }
    HideEdit();
    // On the last record row the editor just closes.
    if (next < 0)
        return;
    // m_editColumn is set before SetFocusedRowIndex so that the current cell lands in the new
    // column.
    m_editColumn = column;
    SetFocusedRowIndex(next);
    ShowEdit(next, column);
}

TcxGrid* GridOfEditor(const QWidget* editor)
{
    // Walks up from the editor's parent to the nearest grid; null when there is none.
    for (QWidget* parent = editor->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* grid = qobject_cast<TcxGrid*>(parent))
            return grid;
    }
    return nullptr;
}

void TcxGrid::AddPopupMenuOperation(TcxGridTablePopupMenuOperation* operation)
{
    m_operations.append(operation);
}

void TcxGrid::BuildPopupMenu(QMenu& menu)
{
    TcxGridDBTableView* view = m_view;
    if (!view)
        return;
    for (TcxGridTablePopupMenuOperation* operation : m_operations) {
        QAction* action = menu.addAction(operation->Caption());
        action->setEnabled(operation->Enabled(view));
        action->setCheckable(operation->Checked(view));
        action->setChecked(operation->Checked(view));
        // The view is held weakly, so an action triggered after the view is destroyed does
        // nothing.
        QPointer<TcxGridDBTableView> target = view;
        connect(action, &QAction::triggered, this, [this, operation, target] {
            if (!target)
                return;
            // A failure reaches the user as the application shows it, not the event loop.
            try {
                operation->Execute(target);
            } catch (const Exception& e) {
                QMessageBox::critical(this, QApplication::applicationName(), e.Message());
            } catch (const std::exception& e) {
                QMessageBox::critical(this, QApplication::applicationName(),
                                      QString::fromUtf8(e.what()));
            }
        });
    }
}

void TcxGrid::Resized()
{
    TcxControl::Resized();
    const bool box =
        m_view && m_view->GroupByBox() && !m_view->DataController().DataModeController().GridMode();
    // The box is two text lines plus 10 pixels high; when it is off or in grid mode it takes no
    // room and the table fills the control.
    const int boxHeight = box ? 2 * fontMetrics().height() + 10 : 0;
    m_groupByBox->setVisible(box);
    m_groupByBox->setGeometry(0, 0, width(), boxHeight);
    m_table->setGeometry(0, boxHeight, width(), height() - boxHeight);
}

void TcxGrid::showEvent(QShowEvent* event)
{
    TcxControl::showEvent(event);
    // Each show reloads from the dataset, which picks up changes made while the grid was hidden.
    if (m_view)
        m_view->DataController().Refresh();
}

void TcxGrid::ViewChanged()
{
    // The model reset discards the table's cached rows before spans and column states are applied
    // to the new rows.
    m_model->Reset();
    m_table->clearSpans();
    if (m_view) {
        for (int c = 0; c < m_view->ColumnCount(); ++c) {
            // Grouped columns are hidden because their values appear in the group rows, except in
            // grid mode, which has no groups.
            m_table->setColumnHidden(c,
                                     m_view->Column(c)->GroupIndex() >= 0 &&
                                         !m_view->DataController().DataModeController().GridMode());
            m_table->setColumnWidth(c, m_view->Column(c)->Width());
        }
        const int first = m_model->FirstShownColumn();
        for (int r = 0; r < int(m_view->ViewRows().size()); ++r) {
            // A group row spans from the first shown column to the last so its text has room; a
            // single column from first onwards needs no span.
            if (m_view->ViewRows()[r].IsGroup && m_view->ColumnCount() > first + 1)
                m_table->setSpan(r, first, 1, m_view->ColumnCount() - first);
        }
    }
    m_table->horizontalHeader()->viewport()->update();
    // Resized lays out the group-by box again, since the view change may show or hide it.
    Resized();
    m_groupByBox->update();
    // The editor follows its record to its new row, or closes if that row is gone.
    PlaceEditor();
}

void TcxGrid::ShowHeaderFilter(int column, const QPoint& globalPos)
{
    TcxGridDBTableView* view = m_view;
    // std::map keeps one value per distinct display text, sorted by that text; emplace keeps the
    // first value seen for each text.
    std::map<QString, Variant> values; // distinct texts, in order
    const TcxGridDataController& data = view->DataController();
    for (int record = 0; record < data.RecordCount(); ++record) {
        const Variant value = data.Value(record, column);
        values.emplace(view->Column(column)->DisplayText(value), value);
    }
    QMenu menu;
    QAction* all = menu.addAction(SuiteText(QStringLiteral("(All)")));
    // (All) removes this column's criteria and leaves those of other columns.
    connect(all, &QAction::triggered, this, [view, column] {
        QList<TcxFilterCriterion> filter = view->Filter();
        filter.removeIf([column](const TcxFilterCriterion& c) { return c.Column == column; });
        view->SetFilter(filter);
    });
    for (const auto& [text, value] : values) {
        QAction* action = menu.addAction(text);
        connect(action, &QAction::triggered, this, [view, column, value] {
            QList<TcxFilterCriterion> filter = view->Filter();
            filter.removeIf([column](const TcxFilterCriterion& c) { return c.Column == column; });
            // Picking a value replaces this column's criteria with one equality test, or with a
            // blank test for an empty value.
            filter.append(
                {column, value.IsEmpty() ? TcxFilterOperator::foBlank : TcxFilterOperator::foEqual,
                 value});
            view->SetFilter(filter);
        });
    }
    menu.exec(globalPos);
}

void TcxGrid::ShowHeaderMenu(int column, const QPoint& globalPos)
{
    TcxGridDBTableView* view = m_view;
    if (!view)
        return;
    QMenu menu;
    TcxGridColumn* target = view->Column(column);
    if (target->GroupIndex() < 0) {
        connect(menu.addAction(SuiteText(QStringLiteral("Group By This Field"))),
                &QAction::triggered, this,
                [view, target] { target->SetGroupIndex(int(view->GroupedColumns().size())); });
    } else {
        connect(menu.addAction(SuiteText(QStringLiteral("Remove from grouping"))),
                &QAction::triggered, this, [target] { target->SetGroupIndex(-1); });
    }
    QAction* box = menu.addAction(SuiteText(QStringLiteral("Group By Box")));
    box->setCheckable(true);
    box->setChecked(view->GroupByBox());
    connect(box, &QAction::triggered, this, [view](bool on) { view->SetGroupByBox(on); });
    menu.exec(globalPos);
}

// --- filter builder

void ShowFilterBuilder(TcxGridDBTableView* view)
{
    QDialog dialog(view->Control());
    dialog.setObjectName(QStringLiteral("FilterBuilder"));
    dialog.setWindowTitle(SuiteText(QStringLiteral("Filter builder")));
    auto* layout = new QVBoxLayout(&dialog);
    auto* conditions = new QTableWidget(0, 3, &dialog);
    conditions->setObjectName(QStringLiteral("Conditions"));
    conditions->horizontalHeader()->setStretchLastSection(true);
    conditions->verticalHeader()->hide();
    conditions->setHorizontalHeaderLabels({SuiteText(QStringLiteral("Column")),
                                           SuiteText(QStringLiteral("Condition")),
                                           SuiteText(QStringLiteral("Value"))});
    layout->addWidget(conditions);

    const auto addRow = [&](const TcxFilterCriterion& criterion) {
        const int row = conditions->rowCount();
        conditions->insertRow(row);
        auto* column = new QComboBox(conditions);
        for (int c = 0; c < view->ColumnCount(); ++c)
            column->addItem(view->Column(c)->Caption());
        // The combos list columns in view order and operators in enum order from 0 up to
        // foNonBlank, so a criterion's indexes select its entries directly.
        column->setCurrentIndex(criterion.Column);
        auto* op = new QComboBox(conditions);
        for (int o = 0; o <= int(TcxFilterOperator::foNonBlank); ++o)
            op->addItem(FilterOperatorText(TcxFilterOperator(o)));
        op->setCurrentIndex(int(criterion.Operator));
        auto* value = new QLineEdit(
            criterion.Value.IsEmpty() ? QString() : criterion.Value.AsString(), conditions);
        conditions->setCellWidget(row, 0, column);
        conditions->setCellWidget(row, 1, op);
        conditions->setCellWidget(row, 2, value);
    };
    for (const TcxFilterCriterion& criterion : view->Filter())
        addRow(criterion);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* add = buttons->addButton(SuiteText(QStringLiteral("Add condition")),
                                          QDialogButtonBox::ActionRole);
    QPushButton* remove =
        buttons->addButton(SuiteText(QStringLiteral("Remove")), QDialogButtonBox::ActionRole);
    QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
        // A new row starts as column 0 with foEqual and an empty value.
        addRow({0, TcxFilterOperator::foEqual, Variant()});
    });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [conditions] {
        // Removes the current row, or the last row when none is current.
        if (conditions->currentRow() >= 0)
            conditions->removeRow(conditions->currentRow());
        else if (conditions->rowCount() > 0)
            conditions->removeRow(conditions->rowCount() - 1);
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(520, 260);
    // Cancel leaves the view's filter untouched; only OK replaces it.
    if (dialog.exec() != QDialog::Accepted)
        return;

    QList<TcxFilterCriterion> filter;
    for (int row = 0; row < conditions->rowCount(); ++row) {
        // These are the widgets addRow placed in each column, so each cast matches its cell.
        const int column = static_cast<QComboBox*>(conditions->cellWidget(row, 0))->currentIndex();
        const auto op = TcxFilterOperator(
            static_cast<QComboBox*>(conditions->cellWidget(row, 1))->currentIndex());
        const QString text = static_cast<QLineEdit*>(conditions->cellWidget(row, 2))->text();
        // Numbers typed for a numeric column compare as numbers.
        Variant value(text);
        double number = 0;
        const TField* field = view->Column(column)->Field();
        // Text stays a string unless the column's field is numeric and the text parses.
        // CompareValues then treats 10 as greater than 9 rather than comparing them as text.
        if (field && field->IsNumeric() && TryTextToFloat(text, number))
            value = Variant(number);
        // Every row becomes a criterion, rows with empty text included, and the whole filter is
        // replaced, which rebuilds the rows.
        filter.append({column, op, value});
    }
    view->SetFilter(filter);
}

} // namespace kestrin
