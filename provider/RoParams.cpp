/*
 * Collects the named parameters of a statement being built and hands them to a query. Insert and
 * Add give each parameter a name that no other in the list has, in any letter case, and turn
 * date-time values into dates no earlier than a floor. AddLikeCondition adds a pattern parameter
 * and returns the condition text that names it: a LIKE, or a REGEXP_LIKE on one Oracle version
 * range. ApplyToDataSet then matches the query's parameters to the collected ones by name,
 * expanding document keys once, and asks OnParamValueRequired for the names it lacks.
 */
#include "provider/RoParams.h"

#include "platform/core/Exceptions.h"
#include "platform/odbc/DADataSet.h"
#include "provider/RoCommon.h"
#include "provider/RoDataSource.h"
#include "provider/RoSQLParser.h"

#include <QStringList>

namespace kestrin {

namespace {

// The dialect number that AddLikeCondition and its helpers treat as Oracle.
constexpr uint8_t OracleDialect = 2;

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString TrimRight(QString text)
{
    qsizetype end = text.size();
    // Every character up to the blank in code, tabs and line ends included, counts as a trailing
    // blank.
    while (end > 0 && text.at(end - 1) <= QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

// Dates stay dates and texts are read in the user's format; anything else, and anything not
// after the floor, is the floor.
Variant DateParameterValue(const Variant& value)
{
    // A value equal to the floor fails the "after" test below and gives the floor itself.
    const QDateTime floor(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime date;
    // Only dates and texts are tried. A text that does not convert leaves date invalid, so it
    // falls to the floor, as do numbers and nulls.
    if (value.type() == Variant::Type::DateTime || value.type() == Variant::Type::String) {
        try {
            date = value.AsDateTime();
        } catch (const EConvertError&) {
        }
    }
    return date.isValid() && date > floor ? Variant(date) : Variant(floor);
}

bool RegularExpressionCase(const QString& serverVersion, uint8_t dialect, const QString& pattern)
{
    // The version texts are compared as strings, character by character. The pattern must also
    // have as many "(" as ")" and as many "[" as "]"; otherwise the plain LIKE is used.
    return dialect == OracleDialect && serverVersion >= QLatin1String("11.1.0.7.0") &&
           serverVersion < QLatin1String("11.2") &&
           pattern.count(QLatin1Char('(')) == pattern.count(QLatin1Char(')')) &&
           pattern.count(QLatin1Char('[')) == pattern.count(QLatin1Char(']'));
}

// Whether the pattern's last character is a "%" that no "\" escapes.
bool EndsWithWildcard(const QString& pattern)
{
    if (!pattern.endsWith(QLatin1Char('%')))
        return false;
    // Counts the backslashes just before the final "%". "ab\%" has one, so its "%" is literal and
    // the result is false; "ab\\%" has two (an escaped backslash), so the result is true.
    qsizetype escapes = 0;
    for (qsizetype i = pattern.size() - 2; i >= 0 && pattern.at(i) == QLatin1Char('\\'); --i)
        ++escapes;
    return escapes % 2 == 0;
}

// The LIKE pattern (escaped with "\") as a regular expression of the same meaning.
QString LikeToRegularExpression(const QString& pattern)
{
    static const QString metacharacters = QStringLiteral(".^$*+?()[]{}|\\");
    auto literal = [](QChar c) {
        return metacharacters.contains(c) ? QLatin1Char('\\') + QString(c) : QString(c);
    };
    QString expression;
    // Walks the pattern once: "\x" gives x literally, "_" any one character, "%" any run. So
    // "a.b_%" becomes "a\.b..*". A "\" at the very end has nothing to escape and is kept as a
    // literal backslash.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size())
            expression += literal(pattern.at(++i));
        else if (c == QLatin1Char('_'))
            expression += QLatin1Char('.');
        else if (c == QLatin1Char('%'))
            expression += QLatin1String(".*");
        else
            expression += literal(c);
    }
    return expression;
}

// An ERP document key value gets the full year in front, once.
void ResolveDocumentKey(TRoParam& param)
{
    // Only parameters named acKey or acKeyView, in any case, are changed. Resolved keeps a second
    // ApplyToDataSet from expanding the year again.
    const bool key = SameText(param.Name, QStringLiteral("acKey"));
    if (param.Resolved || !(key || SameText(param.Name, QStringLiteral("acKeyView"))))
        return;
    QString text = param.Value.AsString();
    // Only acKey values that contain "-" pass through HookConvertKey first; values of both names
    // then go through ExpandKeyYear.
    if (key && text.contains(QLatin1Char('-')))
        text = HookConvertKey(text);
    param.Value = ExpandKeyYear(text);
    param.Resolved = true;
}

// The value's own type: a statement's parameters keep their types by name from one text to
// the next, and a name may carry another kind of value now. Texts go as Unicode.
void SetQueryValue(TParam& target, const Variant& value)
{
    // Every value except a text sets the type to ftUnknown, so a text type left from an earlier
    // value under the same name does not remain.
    target.DataType =
        value.type() == Variant::Type::String ? TFieldType::ftWideString : TFieldType::ftUnknown;
    target.SetValue(value);
}

} // namespace

QString TRoParams::LastParamName() const
{
    return m_items.empty() ? QString() : m_items.back()->Name;
}

TRoParam* TRoParams::FindParam(const QString& name) const
{
    for (const auto& param : m_items) {
        if (SameText(param->Name, name))
            return param.get();
    }
    return nullptr;
}

QString TRoParams::UniqueParamName(const QString& base) const
{
    const QString stem = base.isEmpty() ? QStringLiteral("Param") : base;
    QString candidate = base.isEmpty() ? QStringLiteral("Param1") : base;
    // With "Key" taken, the loop tries "Key1", "Key2" and so on. With no base, "Param1" is tried
    // first and n = 1 tries it again, so the next try is "Param2".
    for (int n = 1; FindParam(candidate); ++n)
        candidate = stem + QString::number(n);
    return candidate;
}

TRoParam& TRoParams::Insert(int index, const QString& base, const QString& fieldName,
                            TRoGenericDataType dataType, const Variant& value)
{
    Q_ASSERT_X(index >= 0 && index <= Count(), "TRoParams::Insert", "index out of range");
    auto param = std::make_unique<TRoParam>();
    param->Name = UniqueParamName(base);
    param->FieldName = fieldName;
    param->DataType = dataType;
    // Only date-time parameters are normalised; other values are stored as given.
    param->Value = dataType == TRoGenericDataType::gdtDateTime ? DateParameterValue(value) : value;
    // The list owns the new parameter. The returned reference stays valid while the parameter is
    // in the list, because the vector holds pointers, not the parameters themselves.
    return **m_items.insert(m_items.begin() + index, std::move(param));
}

TRoParam& TRoParams::Add(const QString& base, const QString& fieldName, TRoGenericDataType dataType,
                         const Variant& value)
{
    return Insert(Count(), base, fieldName, dataType, value);
}

void TRoParams::Assign(const TRoParams& source)
{
    // Without this check, assigning a list to itself would clear it before copying.
    if (&source == this)
        return;
    Clear();
    // Each copy goes through Add, so names are made unique again, date-time values are normalised
    // again and Resolved starts false.
    for (const auto& param : source.m_items)
        Add(param->Name, param->FieldName, param->DataType, param->Value);
}

QString TRoParams::FieldNames() const
{
    QStringList names;
    for (const auto& param : m_items)
        names.append(param->FieldName);
    return names.join(QLatin1Char(';'));
}

std::vector<Variant> TRoParams::GetValues() const
{
    std::vector<Variant> values;
    for (const auto& param : m_items)
        values.push_back(param->Value);
    return values;
}

std::vector<Variant> TRoParams::GetTrimmedValues() const
{
    std::vector<Variant> values;
    for (const auto& param : m_items) {
        const Variant& value = param->Value;
        values.push_back(
            value.type() == Variant::Type::String ? Variant(TrimRight(value.AsString())) : value);
    }
    return values;
}

QString TRoParams::AddLikeCondition(const QString& fieldName, const QString& op,
                                    const QString& serverVersion, uint8_t dialect, QString& pattern)
{
    // In the plain case the pattern is bound as it is, for example "Name LIKE :Param1". Oracle
    // also gets " escape '\'", because the pattern's escapes use "\".
    if (!RegularExpressionCase(serverVersion, dialect, pattern)) {
        Add(QString(), fieldName, TRoGenericDataType::gdtUnknown, pattern);
        QString condition =
            fieldName + QLatin1Char(' ') + op + QLatin1String(" :") + LastParamName();
        if (dialect == OracleDialect)
            condition += QLatin1String(" escape '\\'");
        return condition;
    }

    const QString upper = op.trimmed().toUpper();
    // An op starting with "LIKE" gives the prefix " ", one starting with "NOT LIKE" gives " NOT ",
    // and any other op gives none.
    QString prefix = upper.startsWith(QLatin1String("LIKE"))       ? QStringLiteral(" ")
                     : upper.startsWith(QLatin1String("NOT LIKE")) ? QStringLiteral(" NOT ")
                                                                   : QString();
    prefix += QLatin1String("REGEXP_LIKE(");
    QString text = pattern;
    // Empty "[]" pairs are dropped. A leading "%" removes the "^" anchor and a trailing unescaped
    // "%" removes the "$" anchor; each is blanked and then trimmed away, together with any blanks
    // the pattern had at its ends.
    text.remove(QLatin1String("[]"));
    QString head = QStringLiteral("\\(?");
    QString tail = QStringLiteral("\\)?");
    if (!text.startsWith(QLatin1Char('%')))
        head.prepend(QLatin1Char('^'));
    else
        text[0] = QLatin1Char(' ');
    if (!EndsWithWildcard(text))
        tail += QLatin1Char('$');
    else
        text[text.size() - 1] = QLatin1Char(' ');
    // Example: "%ab_c%" becomes "ab.c" with neither anchor, giving " REGEXP_LIKE(Name, '\(?'||
    // :Param1||'\)?')"; "ab%" keeps only "^". The optional literal "(" and ")" let the value match
    // when wrapped in parentheses.
    const QString expression = LikeToRegularExpression(text.trimmed());
    Add(QString(), fieldName, TRoGenericDataType::gdtUnknown, expression);
    // The caller's pattern is replaced by the regular expression that was bound.
    pattern = expression;
    return prefix + fieldName + QLatin1String(", '") + head + QLatin1String("'|| :") +
           LastParamName() + QLatin1String("||'") + tail + QLatin1String("')");
}

QString TRoParams::LikeFilterText() const
{
    QStringList items;
    for (const auto& param : m_items) {
        QString value = param->Value.AsString();
        // Quotes are doubled, so it's becomes 'it''s'. Other characters, "%" and "_" included, go
        // into the filter unchanged.
        value.replace(QLatin1Char('\''), QLatin1String("''"));
        items.append(QStringLiteral("%1 %2 %3")
                         .arg(param->FieldName, QStringLiteral("LIKE"),
                              QLatin1Char('\'') + value + QLatin1Char('\'')));
    }
    return items.join(QLatin1String(" OR "));
}

void TRoParamsEx::ApplyToDataSet(TCustomDADataSet& dataSet, bool resolveKeys)
{
    QStringList unmatched;
    // Names are compared in any letter case; a query parameter that matches no collected name is
    // kept for the second pass.
    for (int i = 0; i < dataSet.Params.Count(); ++i) {
        TParam& target = dataSet.Params[i];
        bool matched = false;
        for (int j = 0; j < Count(); ++j) {
            TRoParam& param = Items(j);
            if (!SameText(param.Name, target.Name()))
                continue;
            matched = true;
            if (resolveKeys)
                ResolveDocumentKey(param);
            SetQueryValue(target, param.Value);
        }
        if (!matched)
            unmatched.append(target.Name());
    }
    // Unmatched names are filled after the loop. Without a handler, or when the handler leaves the
    // value alone, the parameter gets null.
    for (const QString& name : unmatched) {
        Variant value = Variant::Null();
        if (OnParamValueRequired)
            OnParamValueRequired(name, value);
        SetQueryValue(dataSet.ParamByName(name), value);
    }
}

bool IsIntegerValue(const Variant& value)
{
    // Empty is never an integer, and any numeric variant counts, a float too. A text counts only
    // if toInt reads it: "12" does, "1.5" and "12x" do not.
    if (value.IsEmpty())
        return false;
    if (value.IsNumeric())
        return true;
    if (value.type() != Variant::Type::String)
        return false;
    bool ok = false;
    value.AsString().toInt(&ok);
    return ok;
}

bool IsValueValidForKey(const Variant& value, const TRoDataSourceInfo& info)
{
    // A value that is not an integer is refused only when the result field's name starts with
    // "an", in any case.
    return IsIntegerValue(value) ||
           !ResultFieldName(info, true).startsWith(QLatin1String("an"), Qt::CaseInsensitive);
}

} // namespace kestrin
