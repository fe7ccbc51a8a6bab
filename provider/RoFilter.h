#pragma once

#include "provider/RoDataSource.h"
#include "provider/RoParams.h"
#include "provider/RoSQLParser.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace kestrin {

class TDataSet;

// A criterion's operator; the number is what criterion panels and stored filter texts hold.
enum class TRoFilterOperator : uint8_t {
    foEqual,
    foNotEqual,
    foContains,
    foStartsWith,
    foEndsWith,
    foBetween,
    foGreaterOrEqual,
    foLessOrEqual
};

// The operator's keyword in the filter text ("=", "LIKE", "STARTS", ...).
QString FilterOperatorKeyword(TRoFilterOperator op);
// The operator as the dialog shows it ("vsebuje", "od-do", ...).
QString FilterOperatorCaption(TRoFilterOperator op);
// The operators offered for a column of the type.
QList<TRoFilterOperator> FilterOperatorsFor(TRoGenericDataType type);

// The value name of a type as the filter text writes it ("gdtString").
QString GenericDataTypeName(TRoGenericDataType type);

// One value of a criterion as its panel writes it into the filter text; an unassigned or null
// value stands for an empty editor.
QString CriterionValueText(TRoGenericDataType type, TRoFilterOperator op, const Variant& value);
// One criterion: "field KEYWORD (gdtType) value", for BETWEEN followed by " \bAND upper".
QString CriterionText(const QString& fieldName, TRoFilterOperator op, TRoGenericDataType type,
                      const QString& valueText, const QString& upperValueText = {});

// A WHERE segment the application supplies and the user switches on and off.
struct TRoFixedWhere
{
    QString SQL;
    QString Caption;
    bool Active = false;
};

// An extra parameter value handed to the filtered lookup.
struct TStoredField
{
    QString Name;
    Variant Value;
};

// Told of every parsed criterion whose field is a column of the data source.
using TRoFilterCriterionEvent = std::function<void(
    QObject* form, const QString& fieldName, const QString& caption, const QList<Variant>& values,
    TRoGenericDataType type, TRoFilterOperator op)>;

// The model of the filter dialog: its criteria as one text, the SQL condition and parameters
// made of it, the fixed segment, the order and the value picked. The criteria text is the
// filter's stored form; stored texts are UTF-8, here held decoded.
class TRoFilter
{
public:
    explicit TRoFilter(const QString& filterText = {}, const QString& orderText = {});
    TRoFilter(const TRoFilter&) = delete;
    TRoFilter& operator=(const TRoFilter&) = delete;

    // Nothing for a null source.
    void Assign(const TRoFilter* source);
    static std::unique_ptr<TRoFilter> Clone(const TRoFilter& source);

    // Parses text. With buildSQL the text becomes FilterText and Condition and Params are made
    // anew from it. Criteria that do not parse, or whose field is not an SQL name, are skipped;
    // a number that does not read raises EConvertError.
    void SetFilterText(const QString& text, bool buildSQL,
                       const TRoFilterCriterionEvent& callback = {}, QObject* form = nullptr);

    // The data source narrowed by the fixed segment and the condition (unless inactive), named
    // "Custom" and open to free entry while unbound; params receives the filter's parameters and
    // the stored fields it does not hold yet.
    TRoDataSourceInfo ApplyToDataSource(TRoParams& params, bool inactive) const;

    QPointer<TDataSet> ValueDataSet;
    TRoDataSourceInfo DataSource;
    QString Condition;
    TRoParams Params;
    TRoSQLOrderBy OrderBy;
    Variant SearchValue;
    bool CaretAtEnd = false;
    QString ChosenSearchField;
    QString ChosenSearchValue;
    QString FilterText;
    TRoFixedWhere FixedWhere;
    QList<TStoredField> StoredFields;
};

// The dialog's stored settings: the filter text, the caption of the chosen search field and the
// grid layout ("field,position,width" triples in column order).
struct TRoFilterSettings
{
    QString Filter;
    QString SearchField;
    QString GridFields;
    // Neither a "Filter" nor a "SearchField" line: the text of an older version, which was the
    // filter text alone (now in Filter).
    bool OldStyle = false;
};

QString FilterSettingsText(const TRoFilterSettings& settings);
TRoFilterSettings ReadFilterSettings(const QString& text);

} // namespace kestrin
