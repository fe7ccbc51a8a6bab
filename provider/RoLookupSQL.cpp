/*
 * Builds the SQL for a lookup: either a text search over the source's search fields, or a
 * condition on the key value, merged into the source's own WHERE and ordered by the requested
 * order plus search and key fields. Build is the entry point. It calls BuildOrders, which fills
 * the main and field orders that OrderedSQL later joins, and then TextSearchSQL or KeyModeSQL,
 * which add parameters to the statement and locate lists as they write placeholders. KeyCondition
 * and KeyList share m_invalidKey, which is set when IsValueValidForKey rejects the value, so the
 * caller writes a condition that matches no row. Finalize takes the built SQL and passes parameter
 * values through the source's OnSQLFieldMapping handler.
 */
#include "provider/RoLookupSQL.h"

#include "platform/core/FormatSettings.h"
#include "provider/RoStrConst.h"

#include <QRegularExpression>

namespace kestrin {

namespace {

using RoStrConst::SKeyFieldNotFound;
using RoStrConst::SSearchValueTypeNotSupported;

// Compares case-insensitively, so "ACKEY" and "ackeyview" count as well.
bool IsDocumentKey(const QString& name)
{
    return name.compare(u"acKey", Qt::CaseInsensitive) == 0 ||
           name.compare(u"acKeyView", Qt::CaseInsensitive) == 0;
}

Variant Trimmed(const Variant& value, bool trim)
{
    // Only strings are trimmed, and only when asked; other types and untrimmed strings come back
    // as given.
    if (!trim || value.type() != Variant::Type::String)
        return value;
    QString text = value.AsString();
    // Only trailing blanks go, so "ab  " becomes "ab" while leading blanks stay.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return Variant(text);
}

// A date the user typed, in the user's formats; invalid when it does not read.
QDateTime ReadDateTime(const QString& text)
{
    const FormatSettings& formats = CurrentFormatSettings();
    // Date with long time is tried first, then date alone; the first format that reads wins.
    for (const QString& format :
         {formats.ShortDateFormat + QLatin1Char(' ') + formats.LongTimeFormat,
          formats.ShortDateFormat}) {
        // Surrounding blanks are ignored before parsing.
        QDateTime read = QDateTime::fromString(text.trimmed(), format);
        // The wall-clock date and time are kept and only marked UTC, so no zone shift is applied.
        if (read.isValid())
            return QDateTime(read.date(), read.time(), Qt::UTC);
    }
    return QDateTime();
}

} // namespace

int VariantTypeNumber(const Variant& value)
{
    // Maps each variant type to a fixed number, which is used in the unsupported-search-value
    // message.
    switch (value.type()) {
    case Variant::Type::Unassigned:
        return 0;
    case Variant::Type::Null:
        return 1;
    case Variant::Type::Integer:
        return 3;
    case Variant::Type::Float:
        return 5;
    case Variant::Type::Currency:
        return 6;
    case Variant::Type::DateTime:
        return 7;
    case Variant::Type::Boolean:
        return 11;
    case Variant::Type::Int64:
        return 20;
    case Variant::Type::String:
        return 258;
    case Variant::Type::Bytes:
        return 0x2011;
    }
    // Any type not listed falls back to 0, the same as Unassigned.
    return 0;
}

// Translates an SQL LIKE pattern into an anchored regular expression and tests the whole text. For
// example, "a[b-d]%" becomes "^a[b-d].*$".
bool MatchesLike(const QString& text, const QString& pattern)
{
    QString expression = QStringLiteral("^");
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%')) {
            expression += QStringLiteral(".*");
        } else if (c == QLatin1Char('_')) {
            expression += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // The search for "]" starts one past the first set character, so a "]" directly after
            // "[" counts as a member of the set.
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 2);
            // An unclosed "[" is matched as a literal bracket.
            if (close < 0) {
                expression += QRegularExpression::escape(QString(c));
                continue;
            }
            QString set = pattern.mid(i + 1, close - i - 1);
            // A lone "^" is a member and not a negation, so "[^]" matches "^".
            const bool negated = set.startsWith(QLatin1Char('^')) && set.size() > 1;
            if (negated)
                set.remove(0, 1);
            QString members;
            for (QChar m : set)
                members += m == QLatin1Char('-') ? QString(m) : QRegularExpression::escape(m);
            expression += QLatin1Char('[') + (negated ? QStringLiteral("^") : QString()) + members +
                          QLatin1Char(']');
            i = close;
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    expression += QLatin1Char('$');
    // Matching ignores case, and "." also matches line breaks, so "%" spans multi-line text.
    const QRegularExpression re(expression, QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(text).hasMatch();
}

TRoLookupSQL::TRoLookupSQL(TRoDataProviderOpenParams& params, TRoSQLDialect dialect,
                           bool useDocumentKeys, bool keySortDescending)
    : m_params(params), m_source(params.DataSource), m_dialect(dialect),
      m_useDocumentKeys(useDocumentKeys), m_keySortDescending(keySortDescending)
{
    // Field mappings are read once here; Finalize and OrderedSQL rely on them.
    GetFieldMappings(m_source, m_mapping);
}

QString TRoLookupSQL::SearchPattern(const TRoDataProviderOpenParams& params, TRoSQLDialect dialect)
{
    const Variant& value = params.SearchValue;
    // An empty value means no search; any other non-string value raises an error carrying its type
    // number.
    if (!value.IsEmpty() && value.type() != Variant::Type::String)
        throw ERoDataProviderError(
            SSearchValueTypeNotSupported.toString().arg(VariantTypeNumber(value)));
    QString text = value.IsEmpty() ? QString() : value.AsString();
    if (text.isEmpty())
        return text;
    bool wildcard = false;
    // With wildcards allowed the text is not escaped: "%", and "_" when UnderscoreWildcard is set,
    // keep their meaning.
    if (params.AllowWildcards) {
        wildcard = text.contains(QLatin1Char('%')) ||
                   (params.UnderscoreWildcard && text.contains(QLatin1Char('_')));
    } else if (dialect == sdSQLServer) {
        // "[" is replaced first; otherwise the brackets added for "_" and "%" would be wrapped
        // again. For example, "a_b" becomes "a[_]b".
        text.replace(QLatin1String("["), QLatin1String("[[]"));
        text.replace(QLatin1String("_"), QLatin1String("[_]"));
        text.replace(QLatin1String("%"), QLatin1String("[%]"));
    } else if (dialect == sdOracle) {
        // The escape character itself first, or a typed "\" would escape what follows it.
        static const QRegularExpression special(QStringLiteral("([\\\\%\\[\\]_])"));
        // Prefixes each special character with a backslash, so "50%" becomes "50\%"; the LIKE that
        // uses it declares "\" as its escape.
        text.replace(special, QStringLiteral("\\\\1"));
    }
    // Patterns with the user's own wildcards, and date texts, are used without added "%".
    if (wildcard || params.DataTypeHint == TRoDataTypeHint::dhDateTime)
        return text;
    // For example, "abc" becomes "abc%" when matching from the beginning and "%abc%" otherwise.
    if (params.MatchMode == TRoMatchMode::mmBeginning)
        return text + QLatin1Char('%');
    return QLatin1Char('%') + text + QLatin1Char('%');
}

void TRoLookupSQL::BuildOrders()
{
    m_mainOrder = m_params.OrderBy;
    // The direction comes from the last requested order item; it is ascending when none is given.
    m_descending = !m_mainOrder.Items.isEmpty() && m_mainOrder.Items.last().Descending;
    ClearOrderBy(m_fieldOrder);
    // The row of an exact value needs no order of its own.
    if (m_params.LookupMode == 2)
        return;
    // Search fields go into the field order and key fields into the main order; OrderedSQL later
    // appends the field order to the main one.
    for (const QString& field : SearchFieldNames(m_source))
        AddOrderBy(m_fieldOrder, field, m_descending, QString(), 2);
    for (const QString& field : KeyFieldNames(m_source))
        AddOrderBy(m_mainOrder, field, m_descending, QString(), 1);
    const bool oracle = m_dialect == sdOracle;
    SetKeyYearOrder(m_mainOrder, oracle, m_useDocumentKeys, m_keySortDescending);
    SetKeyYearOrder(m_fieldOrder, oracle, m_useDocumentKeys, m_keySortDescending);
    // Both orders are deduplicated, since the requested order may already name a search or key
    // field.
    RemoveDuplicateOrderBy(m_mainOrder);
    RemoveDuplicateOrderBy(m_fieldOrder);
}

QString TRoLookupSQL::KeyList(TRoParams& list, const QStringList& fields, bool trim)
{
    const Variant& value = m_params.SearchValue;
    QStringList parts;
    for (const QString& field : fields) {
        // With an empty value each field is tested for NULL and no parameter is added.
        if (value.IsEmpty()) {
            parts.append(QStringLiteral("(%1 IS NULL)").arg(field));
            continue;
        }
        // Named after the key column, so that document key values are expanded for it.
        const TRoParam& param = list.Add(KeyColumnOf(field).trimmed(), field,
                                         TRoGenericDataType::gdtUnknown, Trimmed(value, trim));
        parts.append(QStringLiteral("(%1 = :%2)").arg(field, param.Name));
    }
    // An invalid value discards every parameter added so far, not only those from this call, and
    // sets m_invalidKey so callers return a condition matching no row.
    if (!value.IsEmpty() && !IsValueValidForKey(value, m_source)) {
        list.Clear();
        m_invalidKey = true;
        return QString();
    }
    QString condition = parts.join(QLatin1String(" OR "));
    if (TDataSet* keyValues = m_params.KeyValuesDataSet) {
        const QStringList keys = KeyFieldNames(m_source);
        // Starts at the second key field: the first is the one being searched, and the others are
        // pinned to the values of the current row in KeyValuesDataSet.
        for (qsizetype i = 1; i < keys.size(); ++i) {
            TField* field = keyValues->FindField(keys[i]);
            if (!field)
                throw ERoDataProviderError(SKeyFieldNotFound.toString().arg(keys[i]));
            if (field->IsNull()) {
                condition += QStringLiteral(" AND %1 IS NULL").arg(keys[i]);
            } else {
                const TRoParam& param =
                    list.Add(keys[i], keys[i], TRoGenericDataType::gdtUnknown, field->Value());
                condition += QStringLiteral(" AND %1 = :%2").arg(keys[i], param.Name);
            }
        }
    }
    return condition;
}

QString TRoLookupSQL::KeyCondition(TRoParams& list, bool trim, bool descending, bool positionMode,
                                   QString& orderKey)
{
    orderKey.clear();
    m_invalidKey = false;
    const bool oracle = m_dialect == sdOracle;
    const QString plain = ResultFieldName(m_source, true);
    QString result = plain;
    if (m_useDocumentKeys && IsDocumentKey(result))
        result = KeyYearOrderExpression(result, oracle);
    // Outside Oracle, " + CHAR(0)" is appended to the compared value; key columns whose name
    // starts with "an" never get it.
    const QString suffix = oracle ? QString() : QStringLiteral(" + CHAR(0)");
    const Variant& value = m_params.SearchValue;
    // Position mode returns rows past the key in the sort direction: ">" ascending, "<"
    // descending.
    const QString comparison = descending ? QStringLiteral(" < ") : QStringLiteral(" > ");
    // Always false, so the statement returns no row.
    const QString noRow = QStringLiteral("1 = 2");
    TDataSet* keyValues = m_params.KeyValuesDataSet;
    // The rows from a value on: with a null value, those with any value.
    const auto notNull = [&](const QString& condition) {
        // Without a key-values data set a null value adds no condition, so every row qualifies.
        if (!keyValues)
            return QString();
        return QStringLiteral("(%1%2 IS NOT NULL)")
            .arg(condition.isEmpty() ? QString() : QStringLiteral("(%1) OR ").arg(condition),
                 result);
    };

    QString displayField;
    // First case: position by display value. The result is the exact key row or any row whose
    // display field lies past the display value of the key row, which a subquery over the source's
    // own FROM and WHERE looks up.
    if (positionMode && !m_source.DisplayValue.isEmpty() &&
        DisplayValueField(m_source, displayField)) {
        QString condition = KeyList(list, {result}, trim);
        orderKey = displayField;
        if (m_invalidKey)
            return noRow;
        if (value.IsEmpty())
            return notNull(condition);
        const TRoSQLParser parser(m_source.SQL, m_dialect);
        const QString own = parser.GetWhere();
        const QString wherePrefix =
            own.isEmpty() ? QString() : QStringLiteral("(%1) AND ").arg(own);
        if (!condition.startsWith(QLatin1Char('(')))
            condition = QLatin1Char('(') + condition + QLatin1Char(')');
        return QStringLiteral("(%1 OR (%2%3(SELECT %2%4 FROM %5 WHERE %6(%7 = :%8))))")
            .arg(condition, displayField, comparison, suffix, parser.FromClause(), wherePrefix,
                 result, list.Items(0).Name);
    }
    // Second case: exact lookup, or position when key values are given. With TextAsValue the value
    // is matched against each search field instead of the key.
    if (!positionMode || keyValues) {
        const QString condition = KeyList(
            list, m_params.TextAsValue ? SearchFieldNames(m_source) : QStringList{result}, trim);
        if (m_invalidKey)
            return noRow;
        if (!positionMode)
            return condition;
        if (value.IsEmpty())
            return notNull(condition);
        return QStringLiteral("(%1%2%3:%4%5)")
            .arg(condition.isEmpty() ? QString() : QStringLiteral("(%1) OR ").arg(condition),
                 result, comparison, list.Items(0).Name,
                 plain.startsWith(u"an", Qt::CaseInsensitive) ? QString() : suffix);
    }
    // Third case: position on the key alone. A null value gives no condition, so the whole set is
    // returned.
    if (value.IsEmpty())
        return QString();
    if (!IsValueValidForKey(value, m_source)) {
        m_invalidKey = true;
        return noRow;
    }
    const TRoParam& param =
        list.Add(plain, result, TRoGenericDataType::gdtUnknown, Trimmed(value, trim));
    // Gives the key row itself or any row past it; both placeholders refer to the same parameter.
    return QStringLiteral("((%1 = :%2) OR %1%3:%2%4)")
        .arg(result, param.Name, comparison,
             plain.startsWith(u"an", Qt::CaseInsensitive) ? QString() : suffix);
}

QString TRoLookupSQL::CombinedWhere(const QString& own, const QString& condition) const
{
    // An empty side yields the other unchanged.
    if (own.isEmpty())
        return condition;
    if (condition.isEmpty())
        return own;
    // Line breaks count as blanks when looking for the operators.
    const QString upper = SpacesForControlChars(own).toUpper();
    // A WHERE containing OR or AND is wrapped in parentheses so that the appended AND applies to
    // all of it. For example, "a = 1 OR b = 2" becomes "(a = 1 OR b = 2)  AND (cond)".
    const bool compound =
        upper.contains(QLatin1String(" OR ")) || upper.contains(QLatin1String(" AND "));
    return (compound ? QStringLiteral("(%1) ").arg(own) : own) + QStringLiteral(" AND (") +
           condition + QLatin1Char(')');
}

QString TRoLookupSQL::OrderedSQL(TRoSQLParser& parser)
{
    AddOrderByItems(m_mainOrder, m_fieldOrder);
    // Without any order item, the parser's SQL is returned as it is.
    QString sql = OrderByCount(m_mainOrder) == 0
                      ? parser.SQL
                      : parser.SetOrderBy(OrderByText(m_mainOrder, m_mapping, false), true);
    // SQL Server gets a hint to return the first rows quickly.
    if (m_dialect == sdSQLServer)
        sql += QStringLiteral(" option(fast 100)");
    return sql;
}

QString TRoLookupSQL::KeyModeSQL(TRoParamsEx& statement, TRoParamsEx& locate, bool trim)
{
    // LookupMode 1 positions around the key; other key modes look up the exact value.
    const bool around = m_params.LookupMode == 1;
    QString orderKey;
    const QString condition = KeyCondition(statement, trim, m_descending, around, orderKey);
    locate.Clear();
    if (around) {
        QString unused;
        // When positioning, the locate list is given a separate exact, ascending key match to find
        // the row within the result.
        KeyCondition(locate, trim, false, false, unused);
    } else {
        locate.Assign(statement);
    }
    // A display-value position sorts by the display field instead of the search fields, matching
    // the comparison in the condition.
    if (!orderKey.isEmpty()) {
        ClearOrderBy(m_fieldOrder);
        AddOrderBy(m_fieldOrder, orderKey, m_descending, QString(), 2);
    }
    TRoSQLParser parser(m_source.SQL, m_dialect);
    QString displayField;
    // With a display value, a helper column is 1 for the row holding the key and 2 for all others,
    // and it is added to the main order ascending.
    if (around && !m_source.DisplayValue.isEmpty() && DisplayValueField(m_source, displayField) &&
        locate.Count() > 0) {
        const TRoParam& key = locate.Items(0);
        const TRoParam& param = statement.Insert(0, QString(), key.FieldName,
                                                 TRoGenericDataType::gdtUnknown, key.Value);
        parser.SetSelectList(QStringLiteral("CASE WHEN %1 = :%2 THEN 1 ELSE 2 END RoKeyOrderHelper")
                                 .arg(key.FieldName, param.Name),
                             false, true);
        AddOrderBy(m_mainOrder, QStringLiteral("RoKeyOrderHelper"), false, QString(), 1);
    }
    parser.SetWhere(CombinedWhere(parser.GetWhere(), condition), true);
    return OrderedSQL(parser);
}

QString TRoLookupSQL::TextSearchSQL(TRoParamsEx& statement)
{
    QString pattern = SearchPattern(m_params, m_dialect);
    TRoSQLParser parser(m_source.SQL, m_dialect);
    QString condition;
    const QStringList fields = SearchFieldNames(m_source);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // An empty pattern adds no condition, so the source's own WHERE is used unchanged.
        if (pattern.isEmpty())
            continue;
        if (i > 0)
            condition += QLatin1String(" OR ");
        const QString& field = fields[i];
        // A date hint whose text has no "%" is first tried as an exact date within the range the
        // code accepts.
        if (m_params.DataTypeHint == TRoDataTypeHint::dhDateTime &&
            !pattern.contains(QLatin1Char('%'))) {
            const QDateTime date = ReadDateTime(pattern);
            if (date.isValid() && date >= QDateTime(QDate(1899, 12, 30), QTime(), Qt::UTC) &&
                date < QDateTime(QDate(2900, 12, 31), QTime(), Qt::UTC)) {
                const TRoParam& param =
                    statement.Add(QString(), field, TRoGenericDataType::gdtDateTime, date);
                condition += field + QStringLiteral(" = :") + param.Name;
                continue;
            }
            // Not a date after all: a text search from here on.
            m_params.DataTypeHint = TRoDataTypeHint::dhGeneric;
            pattern = SearchPattern(m_params, m_dialect);
            const TRoParam& param =
                statement.Add(QString(), field, TRoGenericDataType::gdtUnknown, pattern);
            condition += field + QStringLiteral(" LIKE :") + param.Name;
            if (m_dialect == sdOracle)
                condition += QStringLiteral(" escape '\\'");
        } else if (m_params.DataTypeHint == TRoDataTypeHint::dhDateTime) {
            // The column is rendered as YYYYMMDD digits, so hyphens typed in the pattern are
            // removed to let it match that form.
            pattern.remove(QLatin1Char('-'));
            const TRoParam& param =
                statement.Add(QString(), field, TRoGenericDataType::gdtUnknown, pattern);
            condition += parser.DateToCharExpr(field, QStringLiteral("YYYYMMDD")) +
                         QStringLiteral(" LIKE :") + param.Name;
        } else {
            // Each field compares with the pattern as the user gave it.
            QString fieldPattern = pattern;
            condition += statement.AddLikeCondition(field, QStringLiteral("LIKE"), ServerVersion,
                                                    m_dialect, fieldPattern);
        }
    }
    parser.SetWhere(CombinedWhere(parser.GetWhere(), condition), true);
    return OrderedSQL(parser);
}

QString TRoLookupSQL::Build(TRoParamsEx& statement, TRoParamsEx& locate, bool trim)
{
    // Text search with no record limit returns the source SQL with a WHERE that matches nothing;
    // the order is cleared and no parameters are added.
    if (m_params.LookupMode == 0 && m_params.RecordLimit == 0) {
        TRoSQLParser parser(m_source.SQL, m_dialect);
        ClearOrderBy(m_mainOrder);
        return parser.SetWhere(QStringLiteral("1 = 2"), false);
    }
    BuildOrders();
    // Mode 0 is a text search; every other mode is a key lookup.
    if (m_params.LookupMode == 0)
        return TextSearchSQL(statement);
    return KeyModeSQL(statement, locate, trim);
}

QString TRoLookupSQL::Finalize(const QString& sql, TRoParamsEx& statement)
{
    const auto& mapping = m_source.OnSQLFieldMapping;
    // Document-key parameters go through the handler only when there are no field mappings and the
    // SQL mentions acDocType or document keys are in use.
    if (m_mapping.Count() == 0 && mapping) {
        const bool docType = sql.toLower().contains(QLatin1String("acdoctype"));
        for (int i = 0; i < statement.Count(); ++i) {
            TRoParam& param = statement.Items(i);
            if (!IsDocumentKey(param.FieldName) || !(docType || m_useDocumentKeys))
                continue;
            // Read before the handler runs, so that a trailing "%" can be restored after
            // HookConvertKeyView.
            const bool wildcardEnd = param.Value.AsString().endsWith(QLatin1Char('%'));
            mapping(QString(), param.FieldName, param.Value);
            if (param.FieldName.compare(u"acKeyView", Qt::CaseInsensitive) != 0)
                continue;
            QString text = param.Value.AsString();
            // Only values 13 to 17 characters long are converted.
            if (text.size() >= 13 && text.size() <= 17) {
                text = HookConvertKeyView(text);
                if (wildcardEnd)
                    text += QLatin1Char('%');
            }
            // A "-" is ensured after the first two characters; for example, "AB123" becomes
            // "AB-123".
            if (text.size() > 2 && text.at(2) != QLatin1Char('-'))
                text.insert(2, QLatin1Char('-'));
            param.Value = text;
        }
    }
    TRoSQLParser parser(sql, sdUnspecified);
    // For each key field that appears as a mapping value, that entry's name is added to the select
    // list; only the first matching entry is used.
    for (const QString& key : KeyFieldNames(m_source)) {
        for (int i = 0; i < m_mapping.Count(); ++i) {
            if (m_mapping.ValueFromIndex(i).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                parser.SetSelectList(m_mapping.Names(i).trimmed(), false, true);
                break;
            }
        }
    }
    // Each parameter whose field is a mapping value is passed to the handler under the mapped
    // name; the first match wins.
    if (mapping) {
        for (int p = 0; p < statement.Count(); ++p) {
            TRoParam& param = statement.Items(p);
            for (int i = 0; i < m_mapping.Count(); ++i) {
                if (m_mapping.ValueFromIndex(i).trimmed().compare(param.FieldName,
                                                                  Qt::CaseInsensitive) == 0) {
                    mapping(m_mapping.Names(i).trimmed(), param.FieldName, param.Value);
                    break;
                }
            }
        }
    }
    return parser.SQL;
}

} // namespace kestrin
