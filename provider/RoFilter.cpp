/*
 * Turns a stored filter text into SQL and back. Each criterion is written as "(field KEYWORD
 * (gdtType) value)", criteria are joined by " AND ", and a range puts its upper value after a
 * marker made of a control character followed by AND. CriterionValueText and CriterionText write
 * that form. SetFilterText splits it, ParseCriterion and ParseValue read each criterion back, and
 * CriterionCondition turns it into a WHERE condition whose values go into Params as named
 * parameters. ApplyToDataSource adds that condition and the fixed WHERE to a copy of the data
 * source's SQL, while FilterSettingsText and ReadFilterSettings pack the filter with its search
 * and grid fields into one comma text.
 */
#include "provider/RoFilter.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StringList.h"
#include "provider/RoStrConst.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <optional>

namespace kestrin {

namespace {

using enum TRoFilterOperator;
using enum TRoGenericDataType;

// The marker begins with a control character rather than a space, so the search for it in
// ParseCriterion does not match an ordinary "AND" in a value's text.
constexpr QChar kUpperBoundMark = QChar(8);
const QString kUpperBoundMarker = QString(kUpperBoundMark) + QStringLiteral("AND");

// A keyword's position here is used as its TRoFilterOperator value in both directions
// (OperatorOfKeyword and FilterOperatorKeyword), so this order must follow the enum's.
constexpr std::array<const char16_t*, 8> kKeywords = {u"=",    u"<>",      u"LIKE", u"STARTS",
                                                      u"ENDS", u"BETWEEN", u">=",   u"<="};

// As with kKeywords, a name's position is its TRoGenericDataType value, so the order must follow
// the enum's.
constexpr std::array<const char16_t*, 6> kTypeNames = {u"gdtUnknown", u"gdtBoolean",  u"gdtInteger",
                                                       u"gdtFloat",   u"gdtDateTime", u"gdtString"};

// The match is exact and case-sensitive; an unknown keyword gives nullopt, and the whole criterion
// is then skipped.
std::optional<TRoFilterOperator> OperatorOfKeyword(const QString& keyword)
{
    for (size_t i = 0; i < kKeywords.size(); ++i) {
        if (keyword == QStringView(kKeywords[i]))
            return TRoFilterOperator(i);
    }
    return std::nullopt;
}

std::optional<TRoGenericDataType> TypeOfName(const QString& name)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i) {
        if (name == QStringView(kTypeNames[i]))
            return TRoGenericDataType(i);
    }
    return std::nullopt;
}

// Field names go into the SQL text as they stand, and a stored filter can be edited outside the
// program: only plain or qualified names (with [bracketed] parts) are taken.
bool IsSqlName(const QString& name)
{
    // Each dot-separated part is either a letter or underscore followed by letters, digits or
    // underscores, or a bracketed name in which a closing bracket is doubled: dbo.[Order Date]
    // matches, while a;b does not. The pattern is static, so it is compiled once.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:[\p{L}_][\p{L}\p{N}_]*|\[(?:[^\]]|\]\])+\])(?:\.(?:[\p{L}_][\p{L}\p{N}_]*|\[(?:[^\]]|\]\])+\]))*$)"));
    return pattern.match(name).hasMatch();
}

QDateTime DateOnly(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

// Reads a value in the form CriterionValueText writes it. Only the bare text NULL is a null of any
// type; a string holding NULL arrives quoted and stays a string. For booleans, only the exact text
// True counts as true.
Variant ParseValue(const QString& text, TRoGenericDataType type)
{
    if (text == QLatin1String("NULL"))
        return Variant::Null();
    switch (type) {
    case gdtBoolean:
        return text == QLatin1String("True");
    case gdtInteger:
        return Variant(text).AsInteger();
    case gdtFloat: {
        bool ok = false;
        const double value = QLocale::c().toDouble(text, &ok);
        if (!ok)
            throw EConvertError(
                QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return value;
    }
    case gdtDateTime: {
        // The quotes are stripped first. A value written at midnight carries only the date, so the
        // date-only form is tried second and gets a midnight time.
        const QString inner = text.mid(1, text.size() - 2);
        QDateTime value = QDateTime::fromString(inner, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!value.isValid())
            value = QDateTime(QDate::fromString(inner, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        if (!value.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(inner));
        return value;
    }
    case gdtString:
    case gdtUnknown:
        break;
    }
    // Strings and unknown types lose their first and last characters, which are the quotes.
    return text.mid(1, text.size() - 2);
}

// One parsed criterion. values holds one value, or two (lower, upper) when the range marker was
// found.
struct Criterion
{
    QString fieldName;
    TRoFilterOperator op = foEqual;
    TRoGenericDataType type = gdtUnknown;
    QList<Variant> values;
};

// "(field KEYWORD (gdtType) value)" or, for a range, "(... lower \bAND upper)".
std::optional<Criterion> ParseCriterion(const QString& line)
{
    // Drops the enclosing parentheses and splits the rest at its first two spaces. For "(Name LIKE
    // (gdtString) '%ab%')", the field is Name (ending at index 4), the keyword LIKE runs from
    // index 5 to 8, the type name lies between the "(" at 10 and the ")" at 20, and the values
    // start at 22.
    const QString text = line.mid(1, line.size() - 2);
    const qsizetype fieldEnd = text.indexOf(QLatin1Char(' '));
    if (fieldEnd < 0)
        return std::nullopt;
    Criterion criterion;
    criterion.fieldName = text.left(fieldEnd);
    const qsizetype keywordEnd = text.indexOf(QLatin1Char(' '), fieldEnd + 1);
    if (keywordEnd < 0)
        return std::nullopt;
    const auto op = OperatorOfKeyword(text.mid(fieldEnd + 1, keywordEnd - fieldEnd - 1));
    // The field name is checked because it goes into the SQL text itself, not as a parameter.
    if (!op || !IsSqlName(criterion.fieldName))
        return std::nullopt;
    criterion.op = *op;
    if (text.mid(keywordEnd + 1, 1) != QLatin1String("("))
        return std::nullopt;
    const qsizetype typeEnd = text.indexOf(QLatin1Char(')'), keywordEnd + 2);
    if (typeEnd < 0)
        return std::nullopt;
    const auto type = TypeOfName(text.mid(keywordEnd + 2, typeEnd - keywordEnd - 2));
    if (!type)
        return std::nullopt;
    criterion.type = *type;
    const QString values = text.mid(typeEnd + 2);
    // For "1 <marker> 5" the marker sits at index 2. left(1) gives 1, leaving out the space before
    // the marker, and mid(7) skips the marker's four characters and the space after them, giving
    // 5.
    const qsizetype marker = values.indexOf(kUpperBoundMarker);
    if (marker >= 0) {
        criterion.values << ParseValue(values.left(marker - 1), criterion.type)
                         << ParseValue(values.mid(marker + 5), criterion.type);
    } else {
        criterion.values << ParseValue(values, criterion.type);
    }
    return criterion;
}

// Without a parameter name the operator stands alone, as IS NULL does; otherwise the parameter
// follows as :name.
QString Comparison(const QString& field, const QString& op, const QString& paramName = {})
{
    return paramName.isEmpty() ? field + QLatin1Char(' ') + op
                               : field + QLatin1Char(' ') + op + QStringLiteral(" :") + paramName;
}

// The SQL of the criterion on line number line, adding its parameters; empty when it narrows
// nothing.
QString CriterionCondition(const Criterion& criterion, int line, TRoParams& params)
{
    const QString& field = criterion.fieldName;
    const Variant& value = criterion.values.first();
    // Parameter names carry the criterion's line number, so criteria on different lines get
    // different names, such as FilterParam3 for the third line. The name that params.Add returns
    // is the one put into the SQL.
    const auto addParam = [&](const QString& base, const Variant& paramValue) {
        return params.Add(base.arg(line), field, criterion.type, paramValue).Name;
    };
    switch (criterion.op) {
    case foEqual:
    case foNotEqual:
    case foContains:
    case foStartsWith:
    case foEndsWith: {
        // A null value is compared with NULL and adds no parameter: = and the LIKE operators
        // become IS NULL, and <> becomes IS NOT NULL.
        if (value.IsEmpty())
            return Comparison(field, criterion.op == foNotEqual ? QStringLiteral("IS NOT NULL")
                                                                : QStringLiteral("IS NULL"));
        const QString op = criterion.op == foEqual      ? QStringLiteral("=")
                           : criterion.op == foNotEqual ? QStringLiteral("<>")
                                                        : QStringLiteral("LIKE");
        return Comparison(field, op, addParam(QStringLiteral("FilterParam%1"), value));
    }
    case foGreaterOrEqual:
    case foLessOrEqual:
        // An open one-sided bound narrows nothing, so the criterion adds no SQL at all.
        if (value.IsEmpty())
            return {};
        return Comparison(
            field, criterion.op == foGreaterOrEqual ? QStringLiteral(">=") : QStringLiteral("<="),
            addParam(QStringLiteral("FilterParam%1"), value));
    case foBetween:
        break;
    }
    // A range that lacks its upper value counts as open above.
    const Variant upper = criterion.values.size() > 1 ? criterion.values[1] : Variant::Null();
    // For dates, open ends are filled with fixed early and late dates, so the SQL stays a BETWEEN
    // with two parameters.
    if (criterion.type == gdtDateTime) {
        const QString lowerName = addParam(QStringLiteral("FilterParamLo%1"),
                                           value.IsEmpty() ? DateOnly(1900, 1, 1) : value);
        const QString upperName = addParam(QStringLiteral("FilterParamHi%1"),
                                           upper.IsEmpty() ? DateOnly(2900, 12, 31) : upper);
        return Comparison(field, QStringLiteral("BETWEEN"), lowerName) + QStringLiteral(" AND :") +
               upperName;
    }
    // An open bound compares one side only: a stand-in bound would cut off larger numbers and
    // not compare with text at all.
    if (value.IsEmpty() && upper.IsEmpty())
        return {};
    // When only the lower bound is given, the result is field >= :FilterParamLoN.
    if (upper.IsEmpty())
        return Comparison(field, QStringLiteral(">="),
                          addParam(QStringLiteral("FilterParamLo%1"), value));
    if (value.IsEmpty())
        return Comparison(field, QStringLiteral("<="),
                          addParam(QStringLiteral("FilterParamHi%1"), upper));
    const QString lowerName = addParam(QStringLiteral("FilterParamLo%1"), value);
    const QString upperName = addParam(QStringLiteral("FilterParamHi%1"), upper);
    return Comparison(field, QStringLiteral("BETWEEN"), lowerName) + QStringLiteral(" AND :") +
           upperName;
}

} // namespace

// at() throws std::out_of_range for a value past the end of the table.
QString FilterOperatorKeyword(TRoFilterOperator op)
{
    return QString::fromUtf16(kKeywords.at(size_t(op)));
}

QString FilterOperatorCaption(TRoFilterOperator op)
{
    // Only the four word operators get a caption from RoStrConst; the others show their keyword.
    switch (op) {
    case foContains:
        return RoStrConst::SFilterContains.toString();
    case foStartsWith:
        return RoStrConst::SFilterStartsWith.toString();
    case foEndsWith:
        return RoStrConst::SFilterEndsWith.toString();
    case foBetween:
        return RoStrConst::SFilterBetween.toString();
    default:
        return FilterOperatorKeyword(op);
    }
}

QList<TRoFilterOperator> FilterOperatorsFor(TRoGenericDataType type)
{
    // Booleans and unknown types offer only = and <>. Only strings offer the LIKE-based operators.
    switch (type) {
    case gdtBoolean:
        return {foEqual, foNotEqual};
    case gdtString:
        return {foEqual,    foNotEqual, foContains,       foStartsWith,
                foEndsWith, foBetween,  foGreaterOrEqual, foLessOrEqual};
    case gdtInteger:
    case gdtFloat:
    case gdtDateTime:
        return {foEqual, foNotEqual, foBetween, foGreaterOrEqual, foLessOrEqual};
    case gdtUnknown:
        break;
    }
    return {foEqual, foNotEqual};
}

QString GenericDataTypeName(TRoGenericDataType type)
{
    return QString::fromUtf16(kTypeNames.at(size_t(type)));
}

QString CriterionValueText(TRoGenericDataType type, TRoFilterOperator op, const Variant& value)
{
    // Writes a value in the form ParseValue reads back. Booleans are always written as True or
    // False, never as NULL.
    switch (type) {
    case gdtBoolean:
        return value.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case gdtInteger:
        return value.IsEmpty() ? QStringLiteral("NULL") : QString::number(value.AsInt64());
    case gdtFloat:
        return value.IsEmpty() ? QStringLiteral("NULL")
                               : QLocale::c().toString(value.AsFloat(), 'g', 15);
    case gdtDateTime: {
        if (value.IsEmpty())
            return QStringLiteral("NULL");
        const QDateTime when = value.AsDateTime();
        // A midnight time is written as the date alone, which ParseValue reads back as that date
        // at midnight.
        const QString format = when.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                          : QStringLiteral("yyyy-MM-dd HH:mm:ss");
        return QLatin1Char('\'') + when.toString(format) + QLatin1Char('\'');
    }
    case gdtString:
    case gdtUnknown:
        break;
    }
    // Percent signs in the value are removed, then the wildcards the operator needs are added: abc
    // becomes '%abc%' for contains, 'abc%' for starts with and '%abc' for ends with.
    QString text = value.AsString().remove(QLatin1Char('%'));
    if (op == foContains || op == foEndsWith)
        text.prepend(QLatin1Char('%'));
    if (op == foContains || op == foStartsWith)
        text.append(QLatin1Char('%'));
    // An empty range bound is written as NULL, so ParseValue reads it as open and
    // CriterionCondition leaves that side out.
    if (op == foBetween && text.isEmpty())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString CriterionText(const QString& fieldName, TRoFilterOperator op, TRoGenericDataType type,
                      const QString& valueText, const QString& upperValueText)
{
    // The multi-argument arg fills all four places in one pass, so a percent sign followed by a
    // digit in the field or value text is not replaced again. The enclosing parentheses that
    // ParseCriterion strips are not added here.
    QString text =
        QStringLiteral("%1 %2 (%3) %4")
            .arg(fieldName, FilterOperatorKeyword(op), GenericDataTypeName(type), valueText);
    // The marker gets one space on each side, which ParseCriterion's offsets (marker - 1 and
    // marker + 5) rely on.
    if (op == foBetween)
        text += QLatin1Char(' ') + kUpperBoundMarker + QLatin1Char(' ') + upperValueText;
    return text;
}

TRoFilter::TRoFilter(const QString& filterText, const QString& orderText)
{
    // With no callback given, only Condition and Params are built.
    SetFilterText(filterText, true);
    ParseOrderBy(OrderBy, orderText);
}

void TRoFilter::Assign(const TRoFilter* source)
{
    // A null source or self-assignment does nothing. Params is copied through its own Assign.
    if (!source || source == this)
        return;
    DataSource = source->DataSource;
    Condition = source->Condition;
    Params.Assign(source->Params);
    OrderBy = source->OrderBy;
    SearchValue = source->SearchValue;
    CaretAtEnd = source->CaretAtEnd;
    FilterText = source->FilterText;
    FixedWhere = source->FixedWhere;
    ValueDataSet = source->ValueDataSet;
    ChosenSearchField = source->ChosenSearchField;
    ChosenSearchValue = source->ChosenSearchValue;
    StoredFields = source->StoredFields;
}

std::unique_ptr<TRoFilter> TRoFilter::Clone(const TRoFilter& source)
{
    auto filter = std::make_unique<TRoFilter>();
    filter->Assign(&source);
    return filter;
}

void TRoFilter::SetFilterText(const QString& text, bool buildSQL,
                              const TRoFilterCriterionEvent& callback, QObject* form)
{
    // The stored text, condition and parameters are replaced only when building SQL. Otherwise the
    // text is walked just for the callback, and the filter stays as it was.
    if (buildSQL) {
        FilterText = text;
        Condition.clear();
        Params.Clear();
    }
    // Line breaks inside values are kept aside while the text is split into criteria.
    QString lines = text;
    // Carriage returns and line feeds are swapped for other control characters, so that only the
    // newlines put in for ") AND (" split the text. Each line gets them back before it is parsed.
    lines.replace(QLatin1Char('\r'), QChar(12)).replace(QLatin1Char('\n'), QChar(11));
    lines.replace(QStringLiteral(") AND ("), QStringLiteral(")\n("));
    const QStringList criteria = lines.split(QLatin1Char('\n'));
    // The index i+1 names the parameters, so a blank or unreadable line still uses up its number.
    // Lines that fail to parse are skipped without notice.
    for (int i = 0; i < criteria.size(); ++i) {
        QString line = criteria[i].trimmed();
        if (line.isEmpty())
            continue;
        line.replace(QChar(12), QLatin1Char('\r')).replace(QChar(11), QLatin1Char('\n'));
        const std::optional<Criterion> criterion = ParseCriterion(line);
        if (!criterion)
            continue;
        if (buildSQL) {
            const QString condition = CriterionCondition(*criterion, i + 1, Params);
            if (!condition.isEmpty()) {
                if (!Condition.isEmpty())
                    Condition += QStringLiteral(" AND ");
                Condition += condition;
            }
        }
        // The callback hears only of criteria whose field is a column of the data source, and it
        // gets that column's display name.
        const int column = IndexOfColumn(DataSource.Columns, criterion->fieldName);
        if (callback && column >= 0) {
            callback(form, criterion->fieldName, ColumnDisplayName(DataSource.Columns, column),
                     criterion->values, criterion->type, criterion->op);
        }
    }
}

TRoDataSourceInfo TRoFilter::ApplyToDataSource(TRoParams& params, bool inactive) const
{
    // Works on a copy, so the filter itself is unchanged. When inactive, the SQL and params are
    // left as they were and only the stored fields are added.
    TRoDataSourceInfo info = DataSource;
    if (!inactive) {
        TRoSQLParser parser(info.SQL, sdUnspecified);
        if (!FixedWhere.SQL.isEmpty() && FixedWhere.Active)
            parser.AddWhere(FixedWhere.SQL, true);
        if (!Condition.isEmpty())
            parser.AddWhere(Condition, true);
        info.SQL = parser.SQL;
        // params is replaced by the filter's own parameters before the stored fields are added.
        params.Assign(Params);
    }
    // A list that already holds a stored field keeps it: applying again adds no second copy.
    for (const TStoredField& field : StoredFields) {
        // Names that contain FilterParam are left to Params, which already carries them.
        if (!field.Name.contains(QLatin1String("FilterParam")) && !params.FindParam(field.Name))
            params.Add(field.Name, field.Name, gdtUnknown, field.Value);
    }
    info.Name = SCustomDataSource.toString();
    info.FreeEntryModes = TRoFreeEntryMode::feUnbound;
    return info;
}

QString FilterSettingsText(const TRoFilterSettings& settings)
{
    // Written as a comma text of Name=Value lines, the form ReadFilterSettings reads back.
    StringList lines;
    lines.Add(QStringLiteral("Filter=") + settings.Filter);
    lines.Add(QStringLiteral("SearchField=") + settings.SearchField);
    lines.Add(QStringLiteral("Grid fields=") + settings.GridFields);
    return lines.CommaText();
}

TRoFilterSettings ReadFilterSettings(const QString& text)
{
    StringList lines;
    lines.SetCommaText(text);
    TRoFilterSettings settings;
    // Text with neither a Filter nor a SearchField entry is taken whole as an old-style filter; a
    // Grid fields entry alone does not make it new style.
    if (lines.IndexOfName(QStringLiteral("Filter")) < 0 &&
        lines.IndexOfName(QStringLiteral("SearchField")) < 0) {
        settings.Filter = text;
        settings.OldStyle = true;
        return settings;
    }
    settings.Filter = lines.Value(QStringLiteral("Filter"));
    settings.SearchField = lines.Value(QStringLiteral("SearchField"));
    settings.GridFields = lines.Value(QStringLiteral("Grid fields"));
    return settings;
}

} // namespace kestrin
