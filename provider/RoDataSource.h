#pragma once

#include "platform/core/Collection.h"
#include "platform/core/StringList.h"
#include "platform/core/Variant.h"
#include "platform/data/DataSet.h"
#include "provider/RoSQLParser.h"

#include <QFlags>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QObject;

namespace kestrin {

// Defined by the data provider and the lookup grid, which fire the paint event.
class IRoRecord;
struct TRoGridCellPaintInfo;

using TRoDataSourceName = QString;

enum class TRoDataSource : uint8_t { dsSQL, dsDataSet };

enum class TRoLookupButton : uint8_t { btDropDown = 0x1, btCustom = 0x2 };
using TRoLookupButtons = QFlags<TRoLookupButton>;

// Free entry while the editor is not bound to a data field (feUnbound) or while it is (feBound).
enum class TRoFreeEntryMode : uint8_t { feUnbound = 0x1, feBound = 0x2 };
using TRoFreeEntryModes = QFlags<TRoFreeEntryMode>;

using TRoBeforeGridCellPaintEvent = std::function<void(QObject* sender, const IRoRecord& aRecord,
                                                       TRoGridCellPaintInfo& aPaintInfo)>;
using TRoSQLFieldMappingEvent = std::function<void(
    const QString& aOriginalFieldName, const QString& aMappedFieldName, Variant& aValue)>;

// Whether two handlers run the same code, whatever object they were made for: a lambda's code
// is its closure type, a function's its address. Both empty counts as the same.
template <class Signature>
bool SameEventCode(const std::function<Signature>& a, const std::function<Signature>& b)
{
    if (!a || !b)
        return !a && !b;
    if (a.target_type() != b.target_type())
        return false;
    using Function = Signature*;
    const Function* fa = a.template target<Function>();
    return !fa || *fa == *b.template target<Function>();
}

// The grid columns of a data source: five parallel "|"-separated lists, one item per column.
struct TRoDataSourceColumns
{
    QString FieldNames;
    QString DisplayNames;
    QString Widths; // decimal pixels
    QString DisplayFormats;
    QString NullValues;
};

// Where a lookup's rows come from and how they are searched, identified, shown and valued.
// Lists are "|"-separated strings.
struct TRoDataSourceInfo
{
    TRoDataSourceName Name;
    QString SearchFields;
    QString KeyFields;
    QString ResultField;      // empty: the first search field
    QString DisplayValue;     // template with [field] names; empty: the first search field
    QString SQLFieldMappings; // source=target items
    TRoDataSource Source = TRoDataSource::dsSQL;
    QString SQL;
    QPointer<TDataSet> DataSet; // not owned
    TRoDataSourceColumns Columns;
    TRoLookupButtons HiddenButtons;
    TRoFreeEntryModes FreeEntryModes;
    TRoBeforeGridCellPaintEvent OnBeforeGridCellPaint;
    TRoSQLFieldMappingEvent OnSQLFieldMapping;
};

inline constexpr QStringView SUnassignedDataSource = u"Unassigned";
inline constexpr QStringView SCustomDataSource = u"Custom";

// "|"-separated lists. An empty text has no items; items read trimmed.
int ListItemCount(const QString& list);
// Empty when the list has fewer than i + 1 items.
QString ListItem(const QString& list, int i);
// Replaces item i; nothing when there is no such item. A blank value is stored as " " so that
// the item keeps its place.
void SetListItem(QString& list, int i, const QString& value);

// Pads every list with fewer than n items with blank items (widths with "100").
void EnsureColumnCount(TRoDataSourceColumns& columns, int n);
// kind 0..4 in field order; any other kind gives 0.
int ColumnListCount(const TRoDataSourceColumns& columns, int kind);
QString ColumnFieldName(const TRoDataSourceColumns& columns, int i);
// While the DisplayNames list is empty every column shows its field name; once it holds
// anything, item i is the caption even when blank.
QString ColumnDisplayName(const TRoDataSourceColumns& columns, int i);
// 100 for an item that is not a 32-bit integer; the absolute value of a negative one.
uint32_t ColumnWidth(const TRoDataSourceColumns& columns, int i);
QString ColumnDisplayFormat(const TRoDataSourceColumns& columns, int i);
QString ColumnNullValue(const TRoDataSourceColumns& columns, int i);
void SetColumnFieldName(TRoDataSourceColumns& columns, int i, const QString& value);
void SetColumnDisplayName(TRoDataSourceColumns& columns, int i, const QString& value);
void SetColumnWidth(TRoDataSourceColumns& columns, int i, uint32_t value);
void SetColumnDisplayFormat(TRoDataSourceColumns& columns, int i, const QString& value);
void SetColumnNullValue(TRoDataSourceColumns& columns, int i, const QString& value);
// First column whose field name equals name ignoring case, or -1.
int IndexOfColumn(const TRoDataSourceColumns& columns, const QString& fieldName);
bool SameColumns(const TRoDataSourceColumns& a, const TRoDataSourceColumns& b);

void ClearDataSourceInfo(TRoDataSourceInfo& info);
// SQLFieldMappings and OnSQLFieldMapping take no part; the paint event compares its code.
bool SameDataSourceInfo(const TRoDataSourceInfo& a, const TRoDataSourceInfo& b);
bool HasNoRowSource(const TRoDataSourceInfo& info);
// Raises ERoDataSourceError naming the first missing part.
void ValidateDataSourceInfo(const TRoDataSourceInfo& info);
QString DescribeDataSourceInfo(const TRoDataSourceInfo& info);

int SearchFieldCount(const TRoDataSourceInfo& info);
int KeyFieldCount(const TRoDataSourceInfo& info);
int MappingCount(const TRoDataSourceInfo& info);
// Item i mapped by MappedFieldName.
QString SearchFieldName(const TRoDataSourceInfo& info, int i);
QString KeyFieldName(const TRoDataSourceInfo& info, int i);
// The target of the first mapping whose source is name (ignoring case), else name; a dataset
// source maps nothing.
QString MappedFieldName(const TRoDataSourceInfo& info, const QString& name);
QString MappingSource(const TRoDataSourceInfo& info, int i);
QString MappingTarget(const TRoDataSourceInfo& info, int i);
bool IsSearchField(const TRoDataSourceInfo& info, const QString& name);
QStringList SearchFieldNames(const TRoDataSourceInfo& info);
// The result field first, then every other key field (mapped).
QStringList KeyFieldNames(const TRoDataSourceInfo& info);
QString ResultFieldName(const TRoDataSourceInfo& info, bool mapped);
// True when DisplayValue names one field in brackets (and, for SQL, the statement holds it);
// name receives that field mapped, or is emptied.
bool DisplayValueField(const TRoDataSourceInfo& info, QString& name);
// Lines source=target.
void GetFieldMappings(const TRoDataSourceInfo& info, StringList& list);

// The statement's own ORDER BY items.
TRoSQLOrderBy DefaultOrderBy(const TRoDataSourceInfo& info);
// mode 0: the statement's FROM clause; mode 1: its single table; any other mode: "".
QString SourceTableName(const TRoDataSourceInfo& info, int mode, TRoSQLDialect dialect);
// The statement counting its rows; raises ERoSQLError where the parser cannot build one.
QString RowCountSQL(const TRoDataSourceInfo& info, TRoSQLDialect dialect);
// Narrows the statement by condition.
void AddSourceCondition(TRoDataSourceInfo& info, const QString& condition, TRoSQLDialect dialect);

// The process-wide data source list, made on first use with "Unassigned" and "Custom".
// A record found by name stays where it is until it is unregistered or the list is cleared.
//
// Stores a copy under info.Name; a name already present (ignoring case) takes the new contents,
// except the reserved names, which raise ERoDataSourceError, as does an empty name.
void RegisterDataSource(const TRoDataSourceInfo& info);
// An empty or unknown name does nothing.
void UnregisterDataSource(const QString& name);
void ClearDataSources();
bool FindDataSource(const QString& name, TRoDataSourceInfo& info);
// The stored record, or nullptr.
const TRoDataSourceInfo* FindDataSourceRecord(const QString& name);

class TRoCustomDataSourceDef;
class TRoCustomDataSourceColumnDef;

// The column collection of a definition: item i is a view of item i of its five column lists.
class TRoCustomDataSourceColumnDefs : public TCollectionOf<TRoCustomDataSourceColumnDef>
{
public:
    explicit TRoCustomDataSourceColumnDefs(TRoCustomDataSourceDef& owner) : m_owner(owner) {}
    TRoCustomDataSourceDef& Owner() const { return m_owner; }

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override;
    void Notify(TCollectionItem& item, TCollectionNotification action) override;

private:
    TRoCustomDataSourceDef& m_owner;
};

class TRoCustomDataSourceColumnDef : public TCollectionItem
{
public:
    explicit TRoCustomDataSourceColumnDef(TRoCustomDataSourceColumnDefs& collection);

    // Reading pads the owner's lists to this column.
    QString FieldName() const;
    void SetFieldName(const QString& value);
    QString DisplayName() const;
    void SetDisplayName(const QString& value);
    uint32_t Width() const;
    void SetWidth(uint32_t value);
    QString DisplayFormat() const;
    void SetDisplayFormat(const QString& value);
    QString NullValue() const;
    void SetNullValue(const QString& value);

    void Assign(const TCollectionItem& source) override;
    QString GetDisplayName() const;

private:
    TRoDataSourceColumns& Columns() const;
};

// What owns a collection of definitions: the lookup settings, which name the definition in use.
class IRoCustomDataSourceOwner
{
public:
    virtual ~IRoCustomDataSourceOwner() = default;
    virtual QString CustomDataSource() const = 0;
    // Stores the name as it stands, with no further effect.
    virtual void StoreCustomDataSource(const QString& name) = 0;
};

class TRoCustomDataSourceDefs : public TCollectionOf<TRoCustomDataSourceDef>
{
public:
    // owner may be nullptr (a collection of no lookup).
    explicit TRoCustomDataSourceDefs(IRoCustomDataSourceOwner* owner) : m_owner(owner) {}

    QStringList DataSourceNames() const;
    // Raises ERoError for a name no item has (ignoring case).
    TRoCustomDataSourceDef& FindDefinition(const QString& name) const;
    // True when an item has the name (ignoring case); name then takes the item's spelling.
    bool NormalizeDefinitionName(QString& name) const;

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override;
    // A new item without a name is called "DataSource" and the smallest free number.
    void Notify(TCollectionItem& item, TCollectionNotification action) override;
    // The owner's definition name takes the stored spelling, or is cleared once it is gone.
    void Update(TCollectionItem* item) override;

private:
    IRoCustomDataSourceOwner* m_owner;
};

// A data source definition of a lookup's own, edited through properties. Setting a text with a
// line break raises ERoError; a NUL cuts the text.
class TRoCustomDataSourceDef : public TCollectionItem
{
public:
    explicit TRoCustomDataSourceDef(TRoCustomDataSourceDefs& collection);

    // The definition as a record.
    const TRoDataSourceInfo& Info() const { return m_info; }

    TRoDataSourceName Name() const { return m_info.Name; }
    // Raises ERoError when another item has the name (ignoring case).
    void SetName(const TRoDataSourceName& value);
    QString SearchFields() const { return m_info.SearchFields; }
    // ";" separates items as well as "|".
    void SetSearchFields(const QString& value);
    QString KeyFields() const { return m_info.KeyFields; }
    void SetKeyFields(const QString& value);
    QString ResultField() const { return m_info.ResultField; }
    void SetResultField(const QString& value);
    QString DisplayValue() const { return m_info.DisplayValue; }
    void SetDisplayValue(const QString& value);
    TDataSet* DataSet() const { return m_info.DataSet; }
    void SetDataSet(TDataSet* value);
    QString SQL() const { return m_info.SQL; }
    void SetSQL(const QString& value);
    QString SQLFieldMappings() const { return m_info.SQLFieldMappings; }
    void SetSQLFieldMappings(const QString& value);
    TRoDataSource Source() const { return m_info.Source; }
    void SetSource(TRoDataSource value);
    TRoCustomDataSourceColumnDefs& Columns() { return m_columns; }
    const TRoCustomDataSourceColumnDefs& Columns() const { return m_columns; }
    TRoLookupButtons HiddenButtons() const { return m_info.HiddenButtons; }
    void SetHiddenButtons(TRoLookupButtons value);
    TRoFreeEntryModes FreeEntryModes() const { return m_info.FreeEntryModes; }
    void SetFreeEntryModes(TRoFreeEntryModes value);
    const TRoBeforeGridCellPaintEvent& OnBeforeGridCellPaint() const
    {
        return m_info.OnBeforeGridCellPaint;
    }
    void SetOnBeforeGridCellPaint(const TRoBeforeGridCellPaintEvent& value);
    const TRoSQLFieldMappingEvent& OnSQLFieldMapping() const { return m_info.OnSQLFieldMapping; }
    void SetOnSQLFieldMapping(const TRoSQLFieldMappingEvent& value);

    // Copies everything but the field mappings and the events.
    void Assign(const TCollectionItem& source) override;
    QString GetDisplayName() const;

private:
    friend class TRoCustomDataSourceColumnDef;
    friend class TRoCustomDataSourceColumnDefs;
    friend class TRoCustomDataSourceDefs;
    void SetText(QString& field, const QString& value, bool lists);

    TRoDataSourceInfo m_info;
    TRoCustomDataSourceColumnDefs m_columns;
};

} // namespace kestrin
