/*
 * Keeps lookup data source definitions as records whose lists are "|"-separated strings, and
 * edits, queries, registers and describes them. The list helpers near the top find items by
 * walking separators, and every column, field and mapping accessor reads or writes through them.
 * Registered records are copies held in one process-wide map keyed by the case-folded name. The
 * definition classes edit a record through setters that accept only single-line text and raise
 * Changed(). A column item holds none of its own values; it reads and writes item Index() of its
 * owner's five column lists, padding them first, and deleting a column removes its items so later
 * columns move up.
 */
#include "provider/RoDataSource.h"

#include "provider/RoCommon.h"
#include "provider/RoStrConst.h"

#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace kestrin {

namespace {

constexpr QChar ListSeparator = QLatin1Char('|');
// Used to pad the Widths list, in place of a width that does not parse, and as the width of a
// newly added column.
constexpr uint32_t DefaultColumnWidth = 100;

// A half-open range [start, end) of one item's text; end is the index of the following separator,
// or the list size for the last item, so the span never includes a separator.
struct Span
{
    qsizetype start;
    qsizetype end;
};

// Where item i lies in the list, or nothing when the list has fewer items.
std::optional<Span> ItemSpan(const QString& list, int i)
{
    // An empty list has no items even for i = 0, which matches ListItemCount returning 0 for it.
    if (list.isEmpty() || i < 0)
        return std::nullopt;
    qsizetype start = 0;
    // Skips i separators. For example, with "a|b|c" and i = 2, the separators at 1 and 3 move
    // start to 4; no separator follows, so the span is {4, 5}.
    for (int n = 0; n < i; ++n) {
        const qsizetype separator = list.indexOf(ListSeparator, start);
        if (separator < 0)
            return std::nullopt;
        start = separator + 1;
    }
    const qsizetype separator = list.indexOf(ListSeparator, start);
    return Span{start, separator < 0 ? list.size() : separator};
}

// Removes item i and its separator.
void DeleteListItem(QString& list, int i)
{
    const std::optional<Span> span = ItemSpan(list, i);
    if (!span)
        return;
    // For "a|b|c", deleting item 1 gives span {2, 3} and removes "b|", leaving "a|c". Deleting
    // item 2 gives {4, 5} at the end, so the text is truncated at 3 and the preceding separator
    // goes, leaving "a|b". A lone item empties the list.
    if (span->end < list.size())
        list.remove(span->start, span->end - span->start + 1);
    else if (span->start > 0)
        list.truncate(span->start - 1);
    else
        list.clear();
}

// The enumerator order gives the kind numbers 0..4 that ColumnListCount accepts.
enum class TRoColumnList { FieldNames, DisplayNames, Widths, DisplayFormats, NullValues };

// Returns a reference into columns, const or not to match the argument. The default branch serves
// FieldNames.
template <class Columns> auto& ColumnList(Columns& columns, TRoColumnList kind)
{
    switch (kind) {
    case TRoColumnList::DisplayNames:
        return columns.DisplayNames;
    case TRoColumnList::Widths:
        return columns.Widths;
    case TRoColumnList::DisplayFormats:
        return columns.DisplayFormats;
    case TRoColumnList::NullValues:
        return columns.NullValues;
    default:
        return columns.FieldNames;
    }
}

// The order in which lists are padded and in which a deleted column's items are removed.
constexpr TRoColumnList AllColumnLists[] = {TRoColumnList::FieldNames, TRoColumnList::DisplayNames,
                                            TRoColumnList::Widths, TRoColumnList::DisplayFormats,
                                            TRoColumnList::NullValues};

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A set as "[first, second]" in the order of names.
template <class Flag>
QString SetNames(QFlags<Flag> set,
                 std::initializer_list<std::pair<std::type_identity_t<Flag>, const char*>> names)
{
    // Flags come out in the order of names, not bit order; a set flag missing from names is left
    // out.
    QStringList present;
    for (const auto& [flag, name] : names) {
        if (set.testFlag(flag))
            present.append(QString::fromLatin1(name));
    }
    return QLatin1Char('[') + present.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The mapping of item i: the trimmed text before the first "=" and after it.
std::pair<QString, QString> Mapping(const TRoDataSourceInfo& info, int i)
{
    // The item is already trimmed. An item with no "=" gives the whole item as source and an empty
    // target.
    const QString item = ListItem(info.SQLFieldMappings, i);
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {item, QString()};
    return {item.left(equals).trimmed(), item.mid(equals + 1).trimmed()};
}

} // namespace

int ListItemCount(const QString& list)
{
    // Counts separators plus one, so "a|" has two items (the second empty) and " " has one.
    return list.isEmpty() ? 0 : int(list.count(ListSeparator)) + 1;
}

QString ListItem(const QString& list, int i)
{
    const std::optional<Span> span = ItemSpan(list, i);
    return span ? list.mid(span->start, span->end - span->start).trimmed() : QString();
}

void SetListItem(QString& list, int i, const QString& value)
{
    const std::optional<Span> span = ItemSpan(list, i);
    // Only the item's text is replaced and separators stay, so every other item keeps its index.
    // The value is stored untrimmed, and reads trim it.
    if (span)
        list.replace(span->start, span->end - span->start,
                     value.trimmed().isEmpty() ? QStringLiteral(" ") : value);
}

void EnsureColumnCount(TRoDataSourceColumns& columns, int n)
{
    for (TRoColumnList kind : AllColumnLists) {
        QString& list = ColumnList(columns, kind);
        // An empty list starts with the bare blank, because appending "|" plus blank to "" would
        // make two items. Padding an empty FieldNames to n = 3 gives " | | ".
        const QString blank = kind == TRoColumnList::Widths ? QString::number(DefaultColumnWidth)
                                                            : QStringLiteral(" ");
        int count = ListItemCount(list);
        if (count >= n)
            continue;
        if (count == 0) {
            list = blank;
            count = 1;
        }
        for (; count < n; ++count)
            list += ListSeparator + blank;
    }
}

int ColumnListCount(const TRoDataSourceColumns& columns, int kind)
{
    // Checks the range before the cast, so no invalid enumerator is built.
    if (kind < 0 || kind > 4)
        return 0;
    return ListItemCount(ColumnList(columns, TRoColumnList(kind)));
}

QString ColumnFieldName(const TRoDataSourceColumns& columns, int i)
{
    return ListItem(columns.FieldNames, i);
}

QString ColumnDisplayName(const TRoDataSourceColumns& columns, int i)
{
    return columns.DisplayNames.isEmpty() ? ColumnFieldName(columns, i)
                                          : ListItem(columns.DisplayNames, i);
}

uint32_t ColumnWidth(const TRoDataSourceColumns& columns, int i)
{
    bool ok = false;
    // Empty, blank and out-of-range items fail toInt and give the default. "-50" reads as 50.
    const int width = ListItem(columns.Widths, i).toInt(&ok);
    if (!ok)
        return DefaultColumnWidth;
    // In 64 bits: the absolute value of the most negative int does not fit in an int.
    return uint32_t(width < 0 ? -int64_t(width) : int64_t(width));
}

QString ColumnDisplayFormat(const TRoDataSourceColumns& columns, int i)
{
    return ListItem(columns.DisplayFormats, i);
}

QString ColumnNullValue(const TRoDataSourceColumns& columns, int i)
{
    return ListItem(columns.NullValues, i);
}

void SetColumnFieldName(TRoDataSourceColumns& columns, int i, const QString& value)
{
    SetListItem(columns.FieldNames, i, value);
}

void SetColumnDisplayName(TRoDataSourceColumns& columns, int i, const QString& value)
{
    SetListItem(columns.DisplayNames, i, value);
}

void SetColumnWidth(TRoDataSourceColumns& columns, int i, uint32_t value)
{
    SetListItem(columns.Widths, i, QString::number(value));
}

void SetColumnDisplayFormat(TRoDataSourceColumns& columns, int i, const QString& value)
{
    SetListItem(columns.DisplayFormats, i, value);
}

void SetColumnNullValue(TRoDataSourceColumns& columns, int i, const QString& value)
{
    SetListItem(columns.NullValues, i, value);
}

int IndexOfColumn(const TRoDataSourceColumns& columns, const QString& fieldName)
{
    const int count = ListItemCount(columns.FieldNames);
    // Compares the trimmed items, and the first match wins.
    for (int i = 0; i < count; ++i) {
        if (SameText(ColumnFieldName(columns, i), fieldName))
            return i;
    }
    return -1;
}

bool SameColumns(const TRoDataSourceColumns& a, const TRoDataSourceColumns& b)
{
    // Compares raw text, so "a|b" and "a | b" differ even though their items read the same.
    return a.FieldNames == b.FieldNames && a.DisplayNames == b.DisplayNames &&
           a.Widths == b.Widths && a.DisplayFormats == b.DisplayFormats &&
           a.NullValues == b.NullValues;
}

void ClearDataSourceInfo(TRoDataSourceInfo& info)
{
    // Resets every member to its default: the source returns to dsSQL, the dataset becomes null
    // and the events become empty.
    info = TRoDataSourceInfo();
}

bool SameDataSourceInfo(const TRoDataSourceInfo& a, const TRoDataSourceInfo& b)
{
    return a.Name == b.Name && a.SearchFields == b.SearchFields && a.KeyFields == b.KeyFields &&
           a.ResultField == b.ResultField && a.DisplayValue == b.DisplayValue &&
           a.Source == b.Source && a.SQL == b.SQL && a.DataSet == b.DataSet &&
           SameColumns(a.Columns, b.Columns) && a.HiddenButtons == b.HiddenButtons &&
           a.FreeEntryModes == b.FreeEntryModes &&
           SameEventCode(a.OnBeforeGridCellPaint, b.OnBeforeGridCellPaint);
}

bool HasNoRowSource(const TRoDataSourceInfo& info)
{
    // True only when the selected source lacks its own input. SQL holding only spaces is not empty
    // and so counts as present.
    return (info.Source == TRoDataSource::dsSQL && info.SQL.isEmpty()) ||
           (info.Source == TRoDataSource::dsDataSet && !info.DataSet);
}

void ValidateDataSourceInfo(const TRoDataSourceInfo& info)
{
    // fail throws, so the checks run in this order and the first one that fails decides the
    // message. The result check fails only when neither ResultField nor the first search item
    // yields a name after mapping, for example when SearchFields is " ".
    auto fail = [](QStringView message) { throw ERoDataSourceError(message.toString()); };
    if (info.Source == TRoDataSource::dsDataSet && !info.DataSet)
        fail(RoStrConst::SDataSourceNotLinked);
    if (info.Source == TRoDataSource::dsSQL && info.SQL.isEmpty())
        fail(RoStrConst::SDataSourceWithoutSQL);
    if (info.SearchFields.isEmpty())
        fail(RoStrConst::SDataSourceWithoutSearchField);
    if (ResultFieldName(info, true).isEmpty())
        fail(RoStrConst::SDataSourceWithoutResultField);
    if (info.Columns.FieldNames.isEmpty())
        fail(RoStrConst::SDataSourceWithoutColumns);
}

QString DescribeDataSourceInfo(const TRoDataSourceInfo& info)
{
    using enum TRoFreeEntryMode;
    using enum TRoLookupButton;
    // "''" stands for no dataset at all, and SUnnamedDataSet for a linked dataset without a name.
    QString dataSet = QStringLiteral("''");
    if (info.DataSet) {
        dataSet = info.DataSet->Name().isEmpty() ? RoStrConst::SUnnamedDataSet.toString()
                                                 : info.DataSet->Name();
    }
    // The ten arguments fill the description's placeholders in this order; the SQL is trimmed
    // first.
    return RoStrConst::SDataSourceDescription.toString().arg(
        info.Name, info.SearchFields, info.KeyFields, info.ResultField, info.DisplayValue,
        SetNames(info.FreeEntryModes, {{feUnbound, "feUnbound"}, {feBound, "feBound"}}),
        SetNames(info.HiddenButtons, {{btDropDown, "btDropDown"}, {btCustom, "btCustom"}}),
        info.Source == TRoDataSource::dsSQL ? QStringLiteral("dsSQL") : QStringLiteral("dsDataSet"),
        info.SQL.trimmed(), dataSet);
}

int SearchFieldCount(const TRoDataSourceInfo& info)
{
    return ListItemCount(info.SearchFields);
}

int KeyFieldCount(const TRoDataSourceInfo& info)
{
    return ListItemCount(info.KeyFields);
}

int MappingCount(const TRoDataSourceInfo& info)
{
    return ListItemCount(info.SQLFieldMappings);
}

QString SearchFieldName(const TRoDataSourceInfo& info, int i)
{
    return MappedFieldName(info, ListItem(info.SearchFields, i));
}

QString KeyFieldName(const TRoDataSourceInfo& info, int i)
{
    return MappedFieldName(info, ListItem(info.KeyFields, i));
}

QString MappedFieldName(const TRoDataSourceInfo& info, const QString& name)
{
    // A dataset source returns the name unchanged, whatever mappings are stored.
    if (info.Source == TRoDataSource::dsDataSet)
        return name;
    const int count = MappingCount(info);
    // This is a linear scan in which the first matching source wins. With
    // "ID=CUST_ID|Name=FULL_NAME", the name "id" gives "CUST_ID".
    for (int i = 0; i < count; ++i) {
        const auto [source, target] = Mapping(info, i);
        if (SameText(source, name))
            return target;
    }
    return name;
}

QString MappingSource(const TRoDataSourceInfo& info, int i)
{
    return Mapping(info, i).first;
}

QString MappingTarget(const TRoDataSourceInfo& info, int i)
{
    return Mapping(info, i).second;
}

bool IsSearchField(const TRoDataSourceInfo& info, const QString& name)
{
    const int count = SearchFieldCount(info);
    for (int i = 0; i < count; ++i) {
        // Compares against mapped names, so with the mapping "ID=CUST_ID" the name "CUST_ID"
        // matches and "ID" does not.
        if (SameText(SearchFieldName(info, i), name))
            return true;
    }
    return false;
}

QStringList SearchFieldNames(const TRoDataSourceInfo& info)
{
    QStringList names;
    const int count = SearchFieldCount(info);
    for (int i = 0; i < count; ++i)
        names.append(SearchFieldName(info, i));
    return names;
}

QStringList KeyFieldNames(const TRoDataSourceInfo& info)
{
    // The result field comes first even when KeyFields lacks it, and keys equal to it ignoring
    // case are skipped. ResultField "ID" with KeyFields "id|Code" gives ["ID", "Code"].
    const QString result = ResultFieldName(info, true);
    QStringList names{result};
    const int count = KeyFieldCount(info);
    for (int i = 0; i < count; ++i) {
        const QString key = KeyFieldName(info, i);
        if (!SameText(key, result))
            names.append(key);
    }
    return names;
}

QString ResultFieldName(const TRoDataSourceInfo& info, bool mapped)
{
    // mapped decides whether names pass through MappedFieldName. An empty ResultField falls back
    // to the first search item.
    auto map = [&](const QString& name) { return mapped ? MappedFieldName(info, name) : name; };
    QString result = map(info.ResultField);
    if (result.isEmpty() && !info.SearchFields.isEmpty())
        result = map(ListItem(info.SearchFields, 0));
    return result;
}

bool DisplayValueField(const TRoDataSourceInfo& info, QString& name)
{
    name.clear();
    const QString& display = info.DisplayValue;
    // Only a value that is a single bracketed name qualifies. For "[A] - [B]" the inner text "A] -
    // [B" holds "[" and is refused.
    if (!display.startsWith(QLatin1Char('[')) || !display.endsWith(QLatin1Char(']')))
        return false;
    const QString field = display.mid(1, display.size() - 2).trimmed();
    // "[]" names no field, though every statement "contains" the empty text.
    if (field.isEmpty() || field.contains(QLatin1Char('[')) || field.contains(QLatin1Char(' ')))
        return false;
    // This is a case-insensitive substring test on the whole statement, made with the unmapped
    // name; the mapping is applied only afterwards.
    if (info.Source == TRoDataSource::dsSQL && !info.SQL.toUpper().contains(field.toUpper()))
        return false;
    name = MappedFieldName(info, field);
    return true;
}

void GetFieldMappings(const TRoDataSourceInfo& info, StringList& list)
{
    // The list is cleared first. Entries are rebuilt from the trimmed parts, so the item "a = b"
    // becomes "a=b".
    list.Clear();
    const int count = MappingCount(info);
    for (int i = 0; i < count; ++i) {
        const auto [source, target] = Mapping(info, i);
        list.Add(source + QLatin1Char('=') + target);
    }
}

TRoSQLOrderBy DefaultOrderBy(const TRoDataSourceInfo& info)
{
    TRoSQLOrderBy orderBy;
    // Parses with sdUnspecified rather than a caller's dialect.
    TRoSQLParser(info.SQL, sdUnspecified).GetOrderByItems(orderBy);
    return orderBy;
}

QString SourceTableName(const TRoDataSourceInfo& info, int mode, TRoSQLDialect dialect)
{
    const TRoSQLParser parser(info.SQL, dialect);
    // The parser is built even for a mode that returns "".
    switch (mode) {
    case 0:
        return parser.FromClause();
    case 1:
        return parser.SingleTableName();
    default:
        return QString();
    }
}

QString RowCountSQL(const TRoDataSourceInfo& info, TRoSQLDialect dialect)
{
    return TRoSQLParser(info.SQL, dialect).CountSQL(false);
}

void AddSourceCondition(TRoDataSourceInfo& info, const QString& condition, TRoSQLDialect dialect)
{
    // Replaces the statement in the record with the parser's result.
    info.SQL = TRoSQLParser(info.SQL, dialect).AddWhere(condition, false);
}

namespace {

// Records are held apart from the index so that a record found stays where it is.
class TRoDataSourceList
{
public:
    // The reserved records go in first, so a later Register under either name takes the reserved
    // branch below.
    TRoDataSourceList()
    {
        Register(Reserved(SUnassignedDataSource));
        Register(Reserved(SCustomDataSource));
    }

    void Register(const TRoDataSourceInfo& info)
    {
        if (info.Name.isEmpty())
            throw ERoDataSourceError(RoStrConst::SDataSourceMustBeNamed.toString());
        // Keys are case-folded, so "CUSTOMERS" and "customers" share one entry.
        auto found = m_records.find(Key(info.Name));
        if (found == m_records.end()) {
            m_records.emplace(Key(info.Name), std::make_unique<TRoDataSourceInfo>(info));
            return;
        }
        // Raises only while a reserved record is still present; once one has been unregistered,
        // its name registers through the not-found branch.
        if (SameText(info.Name, SUnassignedDataSource.toString()) ||
            SameText(info.Name, SCustomDataSource.toString()))
            throw ERoDataSourceError(RoStrConst::SDataSourceNameReserved.arg(info.Name));
        *found->second = info;
    }

    void Unregister(const QString& name) { m_records.erase(Key(name)); }
    // Removes the reserved records too. The constructor runs only once, so they do not come back.
    void Clear() { m_records.clear(); }

    const TRoDataSourceInfo* Find(const QString& name) const
    {
        const auto found = m_records.find(Key(name));
        return found == m_records.end() ? nullptr : found->second.get();
    }

private:
    static QString Key(const QString& name) { return name.toCaseFolded(); }

    static TRoDataSourceInfo Reserved(QStringView name)
    {
        TRoDataSourceInfo info;
        info.Name = name.toString();
        return info;
    }

    // The key is the case-folded name, and the map owns each record.
    std::map<QString, std::unique_ptr<TRoDataSourceInfo>> m_records;
};

TRoDataSourceList& DataSourceList()
{
    // Built on the first call of any registry function below; nothing locks the later calls.
    static TRoDataSourceList list;
    return list;
}

} // namespace

void RegisterDataSource(const TRoDataSourceInfo& info)
{
    DataSourceList().Register(info);
}

void UnregisterDataSource(const QString& name)
{
    DataSourceList().Unregister(name);
}

void ClearDataSources()
{
    DataSourceList().Clear();
}

bool FindDataSource(const QString& name, TRoDataSourceInfo& info)
{
    const TRoDataSourceInfo* found = DataSourceList().Find(name);
    // info is left untouched when the name is not found.
    if (found)
        info = *found;
    return found != nullptr;
}

const TRoDataSourceInfo* FindDataSourceRecord(const QString& name)
{
    return DataSourceList().Find(name);
}

namespace {

// Stored texts are single lines: a NUL ends the text, a line break is refused.
QString CheckSingleLine(const QString& value)
{
    // "ab", NUL, newline, "cd" yields "ab": the newline lies past the NUL and is not checked.
    const qsizetype nul = value.indexOf(QChar(0));
    QString text = nul < 0 ? value : value.left(nul);
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        throw ERoError(RoStrConst::SStringValueWithCRLF.toString());
    return text;
}

template <class T> void Store(T& field, const T& value, TCollectionItem& item)
{
    // An equal value returns early, so Changed() fires only on a real change.
    if (field == value)
        return;
    field = value;
    item.Changed();
}

} // namespace

TRoCustomDataSourceColumnDef::TRoCustomDataSourceColumnDef(
    TRoCustomDataSourceColumnDefs& collection)
    : TCollectionItem(collection)
{}

TRoDataSourceColumns& TRoCustomDataSourceColumnDef::Columns() const
{
    // The collection is always of this type, because TRoCustomDataSourceColumnDefs::CreateItem
    // makes these items; friendship gives access to the owner's m_info.
    auto& columns = static_cast<TRoCustomDataSourceColumnDefs&>(Collection());
    TRoDataSourceColumns& lists = columns.Owner().m_info.Columns;
    // Getters pad as well, so reading column 2 of a definition with empty lists grows every list
    // to three items, and no Changed() is raised for that.
    EnsureColumnCount(lists, Index() + 1);
    return lists;
}

QString TRoCustomDataSourceColumnDef::FieldName() const
{
    return ColumnFieldName(Columns(), Index());
}

void TRoCustomDataSourceColumnDef::SetFieldName(const QString& value)
{
    // Only the field name and the null value pass through CheckSingleLine. Each setter raises
    // Changed() even when the value is the same.
    SetColumnFieldName(Columns(), Index(), CheckSingleLine(value));
    Changed();
}

QString TRoCustomDataSourceColumnDef::DisplayName() const
{
    return ColumnDisplayName(Columns(), Index());
}

void TRoCustomDataSourceColumnDef::SetDisplayName(const QString& value)
{
    SetColumnDisplayName(Columns(), Index(), value);
    Changed();
}

uint32_t TRoCustomDataSourceColumnDef::Width() const
{
    return ColumnWidth(Columns(), Index());
}

void TRoCustomDataSourceColumnDef::SetWidth(uint32_t value)
{
    SetColumnWidth(Columns(), Index(), value);
    Changed();
}

QString TRoCustomDataSourceColumnDef::DisplayFormat() const
{
    return ColumnDisplayFormat(Columns(), Index());
}

void TRoCustomDataSourceColumnDef::SetDisplayFormat(const QString& value)
{
    SetColumnDisplayFormat(Columns(), Index(), value);
    Changed();
}

QString TRoCustomDataSourceColumnDef::NullValue() const
{
    return ColumnNullValue(Columns(), Index());
}

void TRoCustomDataSourceColumnDef::SetNullValue(const QString& value)
{
    SetColumnNullValue(Columns(), Index(), CheckSingleLine(value));
    Changed();
}

void TRoCustomDataSourceColumnDef::Assign(const TCollectionItem& source)
{
    // Copies through the setters, so the target raises Changed() once per property, and the field
    // name and null value are checked again.
    const auto& column = static_cast<const TRoCustomDataSourceColumnDef&>(source);
    SetFieldName(column.FieldName());
    SetDisplayName(column.DisplayName());
    SetWidth(column.Width());
    SetDisplayFormat(column.DisplayFormat());
    SetNullValue(column.NullValue());
}

QString TRoCustomDataSourceColumnDef::GetDisplayName() const
{
    // Columns() pads DisplayNames, so ColumnDisplayName never falls back here. A blank caption
    // reads as "" and falls back to the field name, then to SUntitledColumn.
    QString name = DisplayName();
    if (name.isEmpty())
        name = FieldName();
    return name.isEmpty() ? RoStrConst::SUntitledColumn.toString() : name;
}

std::unique_ptr<TCollectionItem> TRoCustomDataSourceColumnDefs::CreateItem()
{
    return std::make_unique<TRoCustomDataSourceColumnDef>(*this);
}

void TRoCustomDataSourceColumnDefs::Notify(TCollectionItem& item, TCollectionNotification action)
{
    auto& column = static_cast<TRoCustomDataSourceColumnDef&>(item);
    // Writing the width through Columns() also pads every list up to the new column.
    if (action == TCollectionNotification::cnAdded) {
        column.SetWidth(DefaultColumnWidth);
        return;
    }
    // The columns after it move up, so its items leave the lists rather than stay behind.
    const int index = column.Index();
    for (TRoColumnList kind : AllColumnLists)
        DeleteListItem(ColumnList(m_owner.m_info.Columns, kind), index);
}

// The column collection refers back to this definition for its lists.
TRoCustomDataSourceDef::TRoCustomDataSourceDef(TRoCustomDataSourceDefs& collection)
    : TCollectionItem(collection), m_columns(*this)
{}

void TRoCustomDataSourceDef::SetText(QString& field, const QString& value, bool lists)
{
    QString text = CheckSingleLine(value);
    // Lets ";" separate items too: "ID;Name" is stored as "ID|Name".
    if (lists)
        text.replace(QLatin1Char(';'), ListSeparator);
    Store(field, text, *this);
}

void TRoCustomDataSourceDef::SetName(const TRoDataSourceName& value)
{
    if (value == m_info.Name)
        return;
    const auto& defs = static_cast<const TRoCustomDataSourceDefs&>(Collection());
    // An empty name skips the duplicate check, so several items may be unnamed. The name is not
    // passed through CheckSingleLine.
    for (int i = 0; !value.isEmpty() && i < defs.Count(); ++i) {
        if (&defs.Items(i) != this && SameText(defs.Items(i).Name(), value))
            throw ERoError(RoStrConst::SDataSourceNameExists.arg(value));
    }
    m_info.Name = value;
    Changed();
}

void TRoCustomDataSourceDef::SetSearchFields(const QString& value)
{
    SetText(m_info.SearchFields, value, true);
}

void TRoCustomDataSourceDef::SetKeyFields(const QString& value)
{
    SetText(m_info.KeyFields, value, true);
}

void TRoCustomDataSourceDef::SetResultField(const QString& value)
{
    SetText(m_info.ResultField, value, false);
}

void TRoCustomDataSourceDef::SetDisplayValue(const QString& value)
{
    SetText(m_info.DisplayValue, value, false);
}

void TRoCustomDataSourceDef::SetDataSet(TDataSet* value)
{
    if (m_info.DataSet == value)
        return;
    m_info.DataSet = value;
    Changed();
}

void TRoCustomDataSourceDef::SetSQL(const QString& value)
{
    SetText(m_info.SQL, value, false);
}

void TRoCustomDataSourceDef::SetSQLFieldMappings(const QString& value)
{
    SetText(m_info.SQLFieldMappings, value, true);
}

void TRoCustomDataSourceDef::SetSource(TRoDataSource value)
{
    Store(m_info.Source, value, *this);
}

void TRoCustomDataSourceDef::SetHiddenButtons(TRoLookupButtons value)
{
    Store(m_info.HiddenButtons, value, *this);
}

void TRoCustomDataSourceDef::SetFreeEntryModes(TRoFreeEntryModes value)
{
    Store(m_info.FreeEntryModes, value, *this);
}

void TRoCustomDataSourceDef::SetOnBeforeGridCellPaint(const TRoBeforeGridCellPaintEvent& value)
{
    // Handlers are compared by code. A new lambda of the same closure type counts as unchanged
    // whatever it captures, and it is not stored.
    if (SameEventCode(m_info.OnBeforeGridCellPaint, value))
        return;
    m_info.OnBeforeGridCellPaint = value;
    Changed();
}

void TRoCustomDataSourceDef::SetOnSQLFieldMapping(const TRoSQLFieldMappingEvent& value)
{
    if (SameEventCode(m_info.OnSQLFieldMapping, value))
        return;
    m_info.OnSQLFieldMapping = value;
    Changed();
}

void TRoCustomDataSourceDef::Assign(const TCollectionItem& source)
{
    // SetName runs first, so when another item already has the source's name it throws before
    // anything is copied. Source is set before SQL, and the columns copy through their
    // collection's Assign.
    const auto& def = static_cast<const TRoCustomDataSourceDef&>(source);
    SetName(def.Name());
    SetSearchFields(def.SearchFields());
    SetKeyFields(def.KeyFields());
    SetResultField(def.ResultField());
    SetDataSet(def.DataSet());
    SetDisplayValue(def.DisplayValue());
    SetSource(def.Source());
    SetSQL(def.SQL());
    m_columns.Assign(def.m_columns);
    SetHiddenButtons(def.HiddenButtons());
    SetFreeEntryModes(def.FreeEntryModes());
}

QString TRoCustomDataSourceDef::GetDisplayName() const
{
    return m_info.Name.isEmpty() ? RoStrConst::SUnnamedDataSource.toString() : m_info.Name;
}

QStringList TRoCustomDataSourceDefs::DataSourceNames() const
{
    QStringList names;
    for (int i = 0; i < Count(); ++i)
        names.append(Items(i).Name());
    return names;
}

TRoCustomDataSourceDef& TRoCustomDataSourceDefs::FindDefinition(const QString& name) const
{
    // The first match ignoring case wins, and a missing name throws rather than returning an empty
    // item.
    for (int i = 0; i < Count(); ++i) {
        if (SameText(Items(i).Name(), name))
            return Items(i);
    }
    throw ERoError(RoStrConst::SDataSourceNotDefined.arg(name));
}

bool TRoCustomDataSourceDefs::NormalizeDefinitionName(QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (SameText(Items(i).Name(), name)) {
            name = Items(i).Name();
            return true;
        }
    }
    return false;
}

std::unique_ptr<TCollectionItem> TRoCustomDataSourceDefs::CreateItem()
{
    return std::make_unique<TRoCustomDataSourceDef>(*this);
}

void TRoCustomDataSourceDefs::Notify(TCollectionItem& item, TCollectionNotification action)
{
    auto& def = static_cast<TRoCustomDataSourceDef&>(item);
    // Only an added item with a blank name gets a generated name. It is assigned straight to
    // m_info, bypassing SetName and Changed().
    if (action != TCollectionNotification::cnAdded || !def.Name().trimmed().isEmpty())
        return;
    const QStringList names = DataSourceNames();
    int n = 1;
    // Taken ignoring case: with "DataSource1" and "datasource2" present, the new item becomes
    // "DataSource3".
    while (names.contains(QStringLiteral("DataSource%1").arg(n), Qt::CaseInsensitive))
        ++n;
    def.m_info.Name = QStringLiteral("DataSource%1").arg(n);
}

void TRoCustomDataSourceDefs::Update(TCollectionItem*)
{
    // A collection with no owner has no name in use to keep in step.
    if (!m_owner)
        return;
    const QString current = m_owner->CustomDataSource();
    QString name = current;
    // An owner holding "customers" with an item named "Customers" stores "Customers". A name that
    // no item has is cleared, and the store is skipped whenever nothing would change.
    if (NormalizeDefinitionName(name)) {
        if (name != current)
            m_owner->StoreCustomDataSource(name);
    } else if (!current.isEmpty()) {
        m_owner->StoreCustomDataSource(QString());
    }
}

} // namespace kestrin
