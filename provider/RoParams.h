#pragma once

#include "platform/core/Variant.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

class TCustomDADataSet;
struct TRoDataSourceInfo;

enum class TRoGenericDataType : uint8_t {
    gdtUnknown,
    gdtBoolean,
    gdtInteger,
    gdtFloat,
    gdtDateTime,
    gdtString
};

// One named value of a statement being built, and the column it is compared with.
struct TRoParam
{
    QString Name; // unique in its list, any letter case
    QString FieldName;
    Variant Value;
    TRoGenericDataType DataType = TRoGenericDataType::gdtUnknown;
    // A document key value has been expanded to its full year.
    bool Resolved = false;
};

using TRoParamValueRequiredEvent = std::function<void(const QString& aParamName, Variant& aValue)>;

// The named parameters collected while a statement's text is built.
class TRoParams
{
public:
    TRoParams() = default;
    virtual ~TRoParams() = default;
    TRoParams(const TRoParams&) = delete;
    TRoParams& operator=(const TRoParams&) = delete;

    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    TRoParam& Items(int index) { return *m_items.at(size_t(index)); }
    const TRoParam& Items(int index) const { return *m_items.at(size_t(index)); }
    // The name of the last parameter; "" for an empty list.
    QString LastParamName() const;
    // The first parameter of the name in any letter case, or nullptr.
    TRoParam* FindParam(const QString& name) const;
    // base, or base followed by the smallest free number; "Param1", "Param2", ... for no base.
    QString UniqueParamName(const QString& base) const;

    // A new parameter named UniqueParamName(base) at index (0 to Count). A date-time parameter
    // keeps a date value and reads a text as a date in the user's format; what is not a date
    // after 1 January 1900 becomes 1 January 1900.
    TRoParam& Insert(int index, const QString& base, const QString& fieldName,
                     TRoGenericDataType dataType, const Variant& value);
    TRoParam& Add(const QString& base, const QString& fieldName, TRoGenericDataType dataType,
                  const Variant& value);
    // Copies of the source's parameters, not resolved.
    void Assign(const TRoParams& source);

    // The field names joined with ";".
    QString FieldNames() const;
    std::vector<Variant> GetValues() const;
    // As GetValues, with trailing blanks cut from texts.
    std::vector<Variant> GetTrimmedValues() const;

    // Adds a parameter for pattern and returns the condition comparing fieldName with it.
    // dialect 2 (Oracle) escapes with "\"; on Oracle 11.1.0.7 up to 11.2 a bracket-balanced
    // pattern becomes a regular expression, which pattern then receives.
    QString AddLikeCondition(const QString& fieldName, const QString& op,
                             const QString& serverVersion, uint8_t dialect, QString& pattern);
    // An in-memory dataset filter: field LIKE 'value' for every parameter, joined by OR.
    QString LikeFilterText() const;

private:
    std::vector<std::unique_ptr<TRoParam>> m_items;
};

class TRoParamsEx : public TRoParams
{
public:
    // Supplies the value of a query parameter no collected parameter names.
    TRoParamValueRequiredEvent OnParamValueRequired;

    // Gives the query's parameters the collected values (document keys "acKey" and "acKeyView"
    // expanded to their full year once, when resolveKeys is set) and asks OnParamValueRequired
    // for the rest. Errors of the query pass to the caller.
    void ApplyToDataSet(TCustomDADataSet& dataSet, bool resolveKeys);
};

// A number, or a text that reads as a 32-bit integer.
bool IsIntegerValue(const Variant& value);
// Whether value can be a key of the data source: an integer, or anything when the mapped
// result field is not an integer column (its name does not begin with "an").
bool IsValueValidForKey(const Variant& value, const TRoDataSourceInfo& info);

} // namespace kestrin
