#pragma once

#include "provider/RoDataSource.h"
#include "provider/RoSQLParser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrin {

struct TRoGridSortColumn
{
    int ColumnIndex = -1;
    QString FieldName;
    bool Descending = false;

    bool operator==(const TRoGridSortColumn&) const = default;
};

// The first of columnFieldNames equal to name ignoring case, name taken without its qualifier
// (everything up to and including the first "."); -1 when none.
int IndexOfColumnField(const QStringList& columnFieldNames, const QString& name);

// The lookup grid's sort columns; list order is sort priority.
class TRoGridSortColumns
{
public:
    const QList<TRoGridSortColumn>& Items() const { return m_items; }
    int Count() const { return int(m_items.size()); }
    // Index of the column's entry, or -1.
    int IndexOfColumn(int columnIndex) const;
    void Clear() { m_items.clear(); }

    // A column already listed takes the direction and moves to the end; a new one is appended
    // only to an empty list or when several sort columns are allowed.
    void Add(int columnIndex, const QString& fieldName, bool descending, bool multiColumnSort);
    void Remove(int columnIndex);
    // Keeps only the last entry.
    void KeepLast();
    // The columns moved: entry columns become newPosition[old column].
    void Renumber(const std::vector<int>& newPosition);

    // The statement's own order where it names grid columns, else the result field ascending
    // when it is a search field shown in the grid. Only SQL sources have an order.
    void LoadDefault(const TRoDataSourceInfo& info, const QStringList& columnFieldNames);

    // A header click on column: Ctrl takes the column out (an emptied list falls back to the
    // default order), Shift adds it to the others, a plain click sorts by it alone. Returns the
    // new direction of the column, or nothing when it was taken out.
    std::optional<bool> HeaderClick(int column, Qt::KeyboardModifiers modifiers,
                                    bool multiColumnSort, const TRoDataSourceInfo& info,
                                    const QStringList& columnFieldNames);

    // One item per entry, in list order.
    TRoSQLOrderBy OrderBy() const;

private:
    QList<TRoGridSortColumn> m_items;
};

} // namespace kestrin
