/*
 * Keeps the lookup grid's sort columns as an ordered list and turns them into an SQL order. A
 * header click goes through HeaderClick, which picks the column's direction and edits the list
 * through Remove and Add. LoadDefault refills the list from the data source's default order.
 * OrderBy turns the entries into the provider's order items. Entries refer to grid columns by
 * index, so Renumber has to run whenever the columns move.
 */
#include "lookup/RoGridSortColumns.h"

namespace kestrin {

int IndexOfColumnField(const QStringList& columnFieldNames, const QString& name)
{
    // indexOf gives -1 when there is no dot, so mid(0) keeps the whole name; "t.Name" is compared
    // as "Name".
    const QString bare = name.mid(name.indexOf(QLatin1Char('.')) + 1);
    for (int i = 0; i < columnFieldNames.size(); ++i) {
        if (columnFieldNames[i].compare(bare, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TRoGridSortColumns::IndexOfColumn(int columnIndex) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].ColumnIndex == columnIndex)
            return i;
    }
    return -1;
}

void TRoGridSortColumns::Add(int columnIndex, const QString& fieldName, bool descending,
                             bool multiColumnSort)
{
    // A listed column is taken out and appended again, so repeating a column never makes a
    // duplicate entry.
    if (const int i = IndexOfColumn(columnIndex); i >= 0) {
        TRoGridSortColumn item = m_items.takeAt(i);
        item.Descending = descending;
        m_items.append(item);
    } else if (m_items.isEmpty() || multiColumnSort) {
        m_items.append(TRoGridSortColumn{columnIndex, fieldName, descending});
    }
}

void TRoGridSortColumns::Remove(int columnIndex)
{
    if (const int i = IndexOfColumn(columnIndex); i >= 0)
        m_items.removeAt(i);
}

void TRoGridSortColumns::KeepLast()
{
    if (m_items.size() > 1)
        m_items.remove(0, m_items.size() - 1);
}

void TRoGridSortColumns::Renumber(const std::vector<int>& newPosition)
{
    for (TRoGridSortColumn& item : m_items)
        item.ColumnIndex = newPosition.at(size_t(item.ColumnIndex));
}

void TRoGridSortColumns::LoadDefault(const TRoDataSourceInfo& info,
                                     const QStringList& columnFieldNames)
{
    m_items.clear();
    if (info.Source != TRoDataSource::dsSQL)
        return;
    for (const TRoSQLOrderByItem& item : DefaultOrderBy(info).Items) {
        const int column = IndexOfColumnField(columnFieldNames, item.Name);
        if (column >= 0)
            m_items.append(TRoGridSortColumn{column, columnFieldNames[column], item.Descending});
    }
    if (!m_items.isEmpty())
        return;
    const QString result = ResultFieldName(info, true);
    const int column = IndexOfColumnField(columnFieldNames, result);
    if (column >= 0 && IsSearchField(info, result))
        m_items.append(TRoGridSortColumn{column, columnFieldNames[column], false});
}

std::optional<bool> TRoGridSortColumns::HeaderClick(int column, Qt::KeyboardModifiers modifiers,
                                                    bool multiColumnSort,
                                                    const TRoDataSourceInfo& info,
                                                    const QStringList& columnFieldNames)
{
    if (modifiers & Qt::ControlModifier) {
        const bool hadEntries = !m_items.isEmpty();
        Remove(column);
        if (hadEntries && m_items.isEmpty())
            LoadDefault(info, columnFieldNames);
        return std::nullopt;
    }
    const bool shift = modifiers & Qt::ShiftModifier;
    const int listed = IndexOfColumn(column);
    bool descending = false;
    // A new column takes the last entry's direction. A Shift click on a listed column other than
    // the last keeps its direction and only moves it to the end. Any other click flips it: a plain
    // click on an ascending column returns true.
    if (listed < 0)
        descending = !m_items.isEmpty() && m_items.last().Descending;
    else if (shift && m_items.size() > 1 && listed != m_items.size() - 1)
        descending = m_items[listed].Descending;
    else
        descending = !m_items[listed].Descending;
    if (!shift)
        m_items.clear();
    // After the clear the list is empty, so Add appends even without multiColumnSort. value()
    // gives an empty name for a column beyond columnFieldNames.
    Add(column, columnFieldNames.value(column), descending, multiColumnSort);
    return descending;
}

TRoSQLOrderBy TRoGridSortColumns::OrderBy() const
{
    TRoSQLOrderBy orderBy;
    for (const TRoGridSortColumn& item : m_items)
        orderBy.Items.append(TRoSQLOrderByItem{item.FieldName, item.Descending, 1, {}});
    return orderBy;
}

} // namespace kestrin
