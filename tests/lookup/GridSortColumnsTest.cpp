#include "lookup/RoGridSortColumns.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

const QStringList columns{QStringLiteral("acKey"), QStringLiteral("acName"),
                          QStringLiteral("anQty")};

TRoDataSourceInfo SqlSource(const QString& sql)
{
    TRoDataSourceInfo info;
    info.Name = QStringLiteral("Items");
    info.SearchFields = QStringLiteral("acKey|acName");
    info.SQL = sql;
    return info;
}

using Items = QList<TRoGridSortColumn>;

TRoGridSortColumn Item(int column, bool descending)
{
    return TRoGridSortColumn{column, columns[column], descending};
}

TEST(GridSortColumnsTest, HeaderClicksEditTheListByTheirModifiers)
{
    const Qt::KeyboardModifiers none;
    struct Case
    {
        Items before;
        int column;
        Qt::KeyboardModifiers modifiers;
        bool multi;
        Items after;
        std::optional<bool> direction;
    };
    const Case cases[] = {
        // A new column takes the last entry's direction; a plain click sorts by it alone.
        {{}, 1, none, true, {Item(1, false)}, false},
        {{Item(0, true)}, 1, none, true, {Item(1, true)}, true},
        // A listed column turns round.
        {{Item(1, false)}, 1, none, true, {Item(1, true)}, true},
        // Shift adds to the others; a listed column that is not last keeps its direction and
        // moves to the end, the last one turns round.
        {{Item(0, false)}, 2, Qt::ShiftModifier, true, {Item(0, false), Item(2, false)}, false},
        {{Item(0, true), Item(2, false)},
         0,
         Qt::ShiftModifier,
         true,
         {Item(2, false), Item(0, true)},
         true},
        {{Item(0, true), Item(2, false)},
         2,
         Qt::ShiftModifier,
         true,
         {Item(0, true), Item(2, true)},
         true},
        // A lone entry turns round under Shift as well.
        {{Item(0, false)}, 0, Qt::ShiftModifier, true, {Item(0, true)}, true},
        // Without multi-column sort a new column under Shift is not appended.
        {{Item(0, false)}, 2, Qt::ShiftModifier, false, {Item(0, false)}, false},
        // Ctrl takes a column out; other entries stay.
        {{Item(0, false), Item(2, true)}, 0, Qt::ControlModifier, true, {Item(2, true)}, {}},
        {{}, 0, Qt::ControlModifier, true, {}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        TRoGridSortColumns list;
        for (const TRoGridSortColumn& item : c.before)
            list.Add(item.ColumnIndex, item.FieldName, item.Descending, true);
        const std::optional<bool> direction =
            list.HeaderClick(c.column, c.modifiers, c.multi, SqlSource({}), columns);
        EXPECT_EQ(list.Items(), c.after);
        EXPECT_EQ(direction, c.direction);
    }
}

TEST(GridSortColumnsTest, CtrlClickOnTheOnlyColumnReloadsTheStatementsOrder)
{
    TRoGridSortColumns list;
    list.Add(1, columns[1], false, true);
    const auto info =
        SqlSource(QStringLiteral("select acKey, acName, anQty from tHE_Item i order by i.anQty "
                                 "desc, acMissing, i.acKey"));
    EXPECT_EQ(list.HeaderClick(1, Qt::ControlModifier, true, info, columns), std::nullopt);
    // Qualified names find their columns; names the grid does not show are left out.
    EXPECT_EQ(list.Items(), (Items{Item(2, true), Item(0, false)}));
    const TRoSQLOrderBy orderBy = list.OrderBy();
    ASSERT_EQ(orderBy.Items.size(), 2);
    EXPECT_EQ(orderBy.Items[0].Name, QStringLiteral("anQty"));
    EXPECT_TRUE(orderBy.Items[0].Descending);
    EXPECT_EQ(orderBy.Items[1].Name, QStringLiteral("acKey"));
}

TEST(GridSortColumnsTest, DefaultOrderFallsBackToTheResultFieldWhenItIsSearchedAndShown)
{
    struct Case
    {
        QString resultField;
        TRoDataSource source;
        Items expected;
    };
    const Case cases[] = {
        {QString(), TRoDataSource::dsSQL, {Item(0, false)}}, // the first search field
        {QStringLiteral("acName"), TRoDataSource::dsSQL, {Item(1, false)}},
        {QStringLiteral("anQty"), TRoDataSource::dsSQL, {}}, // not a search field
        {QString(), TRoDataSource::dsDataSet, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto info = SqlSource(QStringLiteral("select acKey, acName, anQty from tHE_Item"));
        info.ResultField = cases[i].resultField;
        info.Source = cases[i].source;
        TRoGridSortColumns list;
        list.Add(2, columns[2], true, true);
        list.LoadDefault(info, columns);
        EXPECT_EQ(list.Items(), cases[i].expected);
    }
}

TEST(GridSortColumnsTest, SwitchingMultiColumnSortOffKeepsTheLastEntry)
{
    TRoGridSortColumns list;
    list.Add(0, columns[0], false, true);
    list.Add(2, columns[2], true, true);
    list.Add(1, columns[1], false, true);
    list.KeepLast();
    EXPECT_EQ(list.Items(), (Items{Item(1, false)}));
}

TEST(GridSortColumnsTest, ColumnFieldIsFoundWithoutItsQualifierIgnoringCase)
{
    EXPECT_EQ(IndexOfColumnField(columns, QStringLiteral("i.ACNAME")), 1);
    EXPECT_EQ(IndexOfColumnField(columns, QStringLiteral("dbo.i.anQty")), -1);
    EXPECT_EQ(IndexOfColumnField(columns, QStringLiteral("anQty")), 2);
    EXPECT_EQ(IndexOfColumnField(columns, QStringLiteral("acMissing")), -1);
}

} // namespace
} // namespace kestrin
