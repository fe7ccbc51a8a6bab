/*
 * Translates parsed T-SQL statements and expressions into SQLite SQL text and a list of bound
 * parameters, and works out the T-SQL type of every value on the way. Select, Values, Condition,
 * Update and Delete each build a SqliteQuery and then move the parameters gathered so far into it.
 * Translate switches on the expression kind and returns a Fragment, which holds the SQL, the type,
 * whether it can be null and flags about collation and updatability. Column names are resolved
 * through a chain of Scopes whose Sources FromSql and MakeSource build. The type helpers (Higher,
 * Wider, ArithmeticType, Coerced) choose result types and decide when a value is wrapped in
 * ks_convert, so that SQLite stores and compares values alike.
 */
#include "sandbox/tsql/SqlTranslator.h"

#include "sandbox/storage/Database.h"
#include "sandbox/tsql/Decimal.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlFunctions.h"
#include "sandbox/tsql/SqlParser.h"
#include "sandbox/tsql/UniqueIdentifier.h"

namespace kestrin::sandbox {

namespace {

// Doubles each embedded double quote and wraps the result in double quotes, as SQLite identifiers
// need; a"b becomes "a""b".
QString Quoted(const QString& identifier)
{
    QString quoted = identifier;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The single-quote counterpart, for SQL text literals: O'Brien becomes 'O''Brien' and day becomes
// 'day'.
QString QuotedText(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Columns built here are not null unless the caller passes nullable.
ColumnInfo SystemColumn(const char* name, SqlType type, bool nullable = false)
{
    ColumnInfo column;
    column.name = QLatin1String(name);
    column.type = type;
    column.nullable = nullable;
    return column;
}

SqlType NVarChar(int length)
{
    return SqlType::Text(TypeKind::NVarChar, length, &Collation::Default());
}

// Each of the three views is a function-local static built on its first use, so the returned
// pointers stay valid for the rest of the program. The name match ignores case, and any other name
// gives nullptr.
const TableInfo* SystemView(const QString& name)
{
    static const TableInfo databases = [] {
        TableInfo table;
        table.name = QStringLiteral("databases");
        // sqliteName is what FromSql writes after FROM. readOnly makes Update and Delete refuse
        // the table with 259, and makes Column mark its values as neither updatable nor collated.
        table.sqliteName = QStringLiteral("ks_catalog.databases");
        table.readOnly = true;
        SqlType sid = SqlType::Of(TypeKind::VarBinary);
        sid.length = 85;
        table.columns = {SystemColumn("name", SqlType::Sysname()),
                         SystemColumn("database_id", SqlType::Of(TypeKind::Int)),
                         SystemColumn("owner_sid", sid, true),
                         SystemColumn("collation_name", SqlType::Sysname(), true),
                         SystemColumn("create_date", SqlType::Of(TypeKind::DateTime)),
                         SystemColumn("state", SqlType::Of(TypeKind::TinyInt), true),
                         SystemColumn("state_desc", NVarChar(60), true),
                         SystemColumn("compatibility_level", SqlType::Of(TypeKind::TinyInt)),
                         SystemColumn("is_read_only", SqlType::Of(TypeKind::Bit), true)};
        return table;
    }();
    static const TableInfo objects = [] {
        TableInfo table;
        table.name = QStringLiteral("objects");
        table.sqliteName = QStringLiteral("ks_sys_objects");
        table.readOnly = true;
        table.columns = {
            SystemColumn("name", SqlType::Sysname()),
            SystemColumn("object_id", SqlType::Of(TypeKind::Int)),
            SystemColumn("type", SqlType::Text(TypeKind::Char, 2, &Collation::Default()), true),
            SystemColumn("type_desc", NVarChar(60), true),
            SystemColumn("create_date", SqlType::Of(TypeKind::DateTime)),
            SystemColumn("schema_id", SqlType::Of(TypeKind::Int))};
        return table;
    }();
    static const TableInfo tables = [] {
        TableInfo table;
        table.name = QStringLiteral("tables");
        table.sqliteName = QStringLiteral("ks_sys_tables");
        table.readOnly = true;
        table.columns = {SystemColumn("name", SqlType::Sysname()),
                         SystemColumn("object_id", SqlType::Of(TypeKind::Int)),
                         SystemColumn("create_date", SqlType::Of(TypeKind::DateTime)),
                         SystemColumn("schema_id", SqlType::Of(TypeKind::Int))};
        return table;
    }();
    // Lower-casing once lets all three comparisons ignore case, so SYS.Objects finds the objects
    // view.
    const QString lower = name.toLower();
    if (lower == QLatin1String("databases")) {
        return &databases;
    }
    if (lower == QLatin1String("objects")) {
        return &objects;
    }
    if (lower == QLatin1String("tables")) {
        return &tables;
    }
    return nullptr;
}

bool IsDefaultSchema(const QString& schema)
{
    // Both a missing schema and dbo, in any case, count as the default schema; every other schema
    // is reported as an invalid object by the callers.
    return schema.isEmpty() || schema.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0;
}

// Text or binary of a given length, clamped to the type's limit (or max).
SqlType Resized(SqlType type, int64_t length)
{
    // The length cap is 4000 for Unicode text and 8000 for the rest. For example, nvarchar lengths
    // 3000 + 3000 = 6000 exceed 4000 and give nvarchar(max), while varchar 10 + 20 gives
    // varchar(30). A length of 0 or less becomes 1.
    const int limit = type.IsUnicode() ? 4000 : 8000;
    if (type.IsMax() || length > limit) {
        type.length = SqlType::kMax;
    } else {
        type.length = int(std::max<int64_t>(1, length));
    }
    return type;
}

// The decimal type that holds every value of a number type.
SqlType DecimalTypeOf(const SqlType& type)
{
    // The precision covers each integer type's range, e.g. int fits in decimal(10,0) and money in
    // decimal(19,4). Kinds not listed, bigint among them, get decimal(19,0).
    switch (type.kind) {
    case TypeKind::Decimal:
        return type;
    case TypeKind::Bit:
        return SqlType::Decimal(1, 0);
    case TypeKind::TinyInt:
        return SqlType::Decimal(3, 0);
    case TypeKind::SmallInt:
        return SqlType::Decimal(5, 0);
    case TypeKind::Int:
        return SqlType::Decimal(10, 0);
    case TypeKind::Money:
        return SqlType::Decimal(19, 4);
    default:
        return SqlType::Decimal(19, 0);
    }
}

SqlType Higher(const SqlType& a, const SqlType& b)
{
    // On equal precedence the first argument wins. Only a decimal result built from two numeric
    // types has its precision and scale recomputed; any other result is returned as it stands.
    const SqlType& higher = Precedence(a.kind) >= Precedence(b.kind) ? a : b;
    if (higher.kind != TypeKind::Decimal || !a.IsNumeric() || !b.IsNumeric()) {
        return higher;
    }
    // Room for the integer digits and the scale of both, as CASE and UNION give.
    const SqlType x = DecimalTypeOf(a);
    const SqlType y = DecimalTypeOf(b);
    // For example, decimal(5,2) against int: x is (5,2) and y is (10,0). The integer digits are
    // max(3, 10) = 10 and the scale is 2, so the result is decimal(12,2) while that stays under
    // the maximum precision.
    const int integer = std::max(x.precision - x.scale, y.precision - y.scale);
    const int scale = std::min(std::max(x.scale, y.scale), Decimal::kMaxPrecision - integer);
    return SqlType::Decimal(std::min(integer + scale, Decimal::kMaxPrecision), scale);
}

// The type that holds values of both: the higher one, as long as the longer of the two.
SqlType Wider(const SqlType& a, const SqlType& b)
{
    SqlType type = Higher(a, b);
    // Only bounded text and binary results get a new length. A side that is not text or binary
    // counts as 30 characters, and a max side makes the result max. If the higher type is
    // nvarchar(25) and the other side is varchar(40), the result is nvarchar(40).
    if ((type.IsText() || type.IsBinary()) && !type.IsMax()) {
        const bool unbounded = a.IsMax() || b.IsMax();
        const int longest = std::max((a.IsText() || a.IsBinary()) ? a.length : 30,
                                     (b.IsText() || b.IsBinary()) ? b.length : 30);
        type.length = unbounded ? SqlType::kMax : longest;
    }
    return type;
}

enum class Category { Number, Text, Binary, Temporal, UniqueIdentifier };

Category CategoryOf(const SqlType& type)
{
    // The order of the tests matters: uniqueidentifier comes first, and anything that is not a
    // number, text or binary falls into Temporal.
    if (type.IsUniqueIdentifier()) {
        return Category::UniqueIdentifier;
    }
    if (type.IsNumeric()) {
        return Category::Number;
    }
    if (type.IsText()) {
        return Category::Text;
    }
    if (type.IsBinary()) {
        return Category::Binary;
    }
    return Category::Temporal;
}

// Whether SQLite holds values of `from` differently from values of `to`.
bool NeedsConversion(const SqlType& from, const SqlType& to)
{
    // A conversion is needed in three cases: the categories differ; one side is decimal and the
    // other is not, since decimals are held differently from other numbers; or the target is
    // temporal of another kind, such as date into datetime.
    return CategoryOf(from) != CategoryOf(to) ||
           (from.kind == TypeKind::Decimal) != (to.kind == TypeKind::Decimal) ||
           (to.IsTemporal() && from.kind != to.kind);
}

SqlType ArithmeticType(const QString& op, const SqlType& a, const SqlType& b)
{
    // The operand of higher precedence gives the type, and bit arithmetic yields int. Only a
    // decimal result goes on to the precision rules below; the other kinds are returned unchanged.
    SqlType result = Precedence(a.kind) >= Precedence(b.kind) ? a : b;
    if (result.kind == TypeKind::Bit) {
        result = SqlType::Of(TypeKind::Int);
    }
    if (result.kind != TypeKind::Decimal) {
        return result;
    }
    const SqlType left = DecimalTypeOf(a);
    const SqlType right = DecimalTypeOf(b);
    const int p1 = left.precision;
    const int s1 = left.scale;
    const int p2 = right.precision;
    const int s2 = right.scale;
    constexpr int kMax = Decimal::kMaxPrecision;
    if (op == QLatin1String("*") || op == QLatin1String("/")) {
        // For multiplication, decimal(5,2) * decimal(4,1) gives precision 5+4+1 = 10 and scale 2+1
        // = 3, so the result is decimal(10,3).
        int precision = p1 + p2 + 1;
        int scale = s1 + s2;
        if (op == QLatin1String("/")) {
            // For division, decimal(5,2) / decimal(4,1) gives scale max(6, 2+4+1) = 7 and
            // precision 5-2+1+7 = 11, so the result is decimal(11,7).
            scale = std::max(6, s1 + p2 + 1);
            precision = p1 - s1 + s2 + scale;
        }
        if (precision > kMax) {
            // The integer digits are kept; the scale gives way, down to 6 digits.
            const int integer = precision - scale;
            // When there are 32 or more integer digits, the scale is capped at 6 even though the
            // precision is then cut to the maximum.
            scale = integer < 32 ? std::min(scale, kMax - integer) : std::min(scale, 6);
            precision = kMax;
        }
        return SqlType::Decimal(precision, scale);
    }
    if (op == QLatin1String("%")) {
        // Modulo keeps the larger scale and the smaller integer part: decimal(10,2) % decimal(5,3)
        // has scale 3 and integer digits min(8, 2) = 2, so the result is decimal(5,3).
        const int scale = std::max(s1, s2);
        return SqlType::Decimal(std::min(std::min(p1 - s1, p2 - s2) + scale, kMax), scale);
    }
    // Addition and subtraction add one digit for a carry: decimal(5,2) + decimal(7,0) has integer
    // digits max(3, 7) = 7 and scale 2, so the result is decimal(10,2).
    const int integer = std::max(p1 - s1, p2 - s2);
    int scale = std::max(s1, s2);
    const int precision = scale + integer + 1;
    if (precision > kMax) {
        // Clamping at zero keeps the scale from going negative when the integer digits alone fill
        // the maximum precision.
        scale = std::max(0, std::min(scale, kMax - integer));
        return SqlType::Decimal(kMax, scale);
    }
    return SqlType::Decimal(precision, scale);
}

// 8117, with the operand's type and the operator as the server names them.
SqlError InvalidOperand(const SqlType& type, const QString& op)
{
    // Maps each operator symbol to the word the server uses in message 8117. An operator missing
    // from the table is shown as its own symbol.
    static const QHash<QString, QString> kNames = {
        {QStringLiteral("+"), QStringLiteral("add")},
        {QStringLiteral("-"), QStringLiteral("subtract")},
        {QStringLiteral("*"), QStringLiteral("multiply")},
        {QStringLiteral("/"), QStringLiteral("divide")},
        {QStringLiteral("%"), QStringLiteral("modulo")},
        {QStringLiteral("&"), QStringLiteral("boolean AND")},
        {QStringLiteral("|"), QStringLiteral("boolean OR")},
        {QStringLiteral("^"), QStringLiteral("boolean XOR")}};
    // Decimal is reported as numeric. For other types only the part of Name() before any '(' is
    // kept, so the length does not appear in the message.
    const QString name = type.kind == TypeKind::Decimal
                             ? QStringLiteral("numeric")
                             : type.Name().section(QLatin1Char('('), 0, 0);
    return SqlError(8117, 16,
                    QStringLiteral("Operand data type %1 is invalid for %2 operator.")
                        .arg(name, kNames.value(op, op)));
}

bool IsCondition(ExprKind kind)
{
    // These are the kinds that yield a boolean. CoreSql rejects them as select items, and
    // TranslateCondition accepts nothing else for WHERE, HAVING, ON, AND, OR and NOT.
    switch (kind) {
    case ExprKind::Compare:
    case ExprKind::And:
    case ExprKind::Or:
    case ExprKind::Not:
    case ExprKind::Like:
    case ExprKind::IsNull:
    case ExprKind::In:
    case ExprKind::Between:
    case ExprKind::Exists:
        return true;
    default:
        return false;
    }
}

} // namespace

SqlTranslator::SqlTranslator(Database& database, TranslationContext context)
    : m_database(database), m_context(std::move(context))
{}

// Appends the value and returns its 1-based numbered placeholder, so the third value bound gives
// "?3". LikeSeekRange relies on this numbering to read a bound value back from its placeholder
// text.
QString SqlTranslator::Bind(const SqlValue& value)
{
    m_parameters.push_back(value);
    return QStringLiteral("?%1").arg(m_parameters.size());
}

QString SqlTranslator::NewAlias()
{
    // m_aliases only ever grows, so the aliases s0, s1 and so on stay distinct across nested
    // subqueries, derived tables and the passes that SelectSql makes over a union.
    return QStringLiteral("s%1").arg(m_aliases++);
}

QString SqlTranslator::Store(const QString& sql, const SqlType& from, const SqlType& to)
{
    // The target type's code is written before the source type's code, the reverse of the order
    // Converted uses.
    return QStringLiteral("ks_store(%1, '%2', '%3')").arg(sql, TypeCode(to), TypeCode(from));
}

QString SqlTranslator::Converted(const Fragment& fragment, const SqlType& to, int style)
{
    // A negative style means none was given and is sent as SQL NULL; CONVERT's style number is
    // passed through as an integer.
    return QStringLiteral("ks_convert(%1, '%2', '%3', %4)")
        .arg(fragment.sql, TypeCode(fragment.type), TypeCode(to),
             style < 0 ? QStringLiteral("NULL") : QString::number(style));
}

const TableInfo& SqlTranslator::ResolveTable(const QStringList& name)
{
    const QString written = name.join(QLatin1Char('.'));
    // A three-part name that names another database is refused, so otherdb.dbo.t is unsupported.
    // otherdb.sys.databases is let through, and so is a name whose first part is empty.
    if (name.size() == 3 && !name[0].isEmpty() &&
        name[0].compare(m_database.Name(), Qt::CaseInsensitive) != 0 &&
        !(name[1].compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0 &&
          name[2].compare(QLatin1String("databases"), Qt::CaseInsensitive) == 0)) {
        throw SqlError::Unsupported(written, QStringLiteral("queries across databases"));
    }
    // The schema is the part just before the table name, and an empty string when the name has
    // only one part.
    const QString schema = name.size() >= 2 ? name[name.size() - 2] : QString();
    if (schema.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0) {
        if (const TableInfo* view = SystemView(name.last())) {
            return *view;
        }
        throw SqlError::InvalidObject(written);
    }
    if (!IsDefaultSchema(schema)) {
        throw SqlError::InvalidObject(written);
    }
    // Refresh runs before FindTable, so the lookup works on the database as Refresh leaves it. The
    // returned reference is kept by pointer in Source.table.
    m_database.Refresh();
    const TableInfo* table = m_database.FindTable(name.last());
    if (!table) {
        throw SqlError::InvalidObject(written);
    }
    return *table;
}

SqlTranslator::Source SqlTranslator::MakeSource(const TableRef& ref)
{
    // A derived table is translated with no parent scope, so its query cannot refer to columns of
    // the outer query. Its SQL, in parentheses, becomes the sqliteName that FromSql writes after
    // FROM.
    Source source;
    source.sqlAlias = NewAlias();
    if (ref.derived) {
        auto derived = std::make_shared<TableInfo>();
        std::vector<ResultColumn> columns;
        derived->sqliteName = QLatin1Char('(') +
                              SelectSql(*ref.derived, nullptr, columns, nullptr) + QLatin1Char(')');
        for (const ResultColumn& column : columns) {
            // Every column of a derived table needs a name (8155). An unaliased expression such as
            // COUNT(*) has none; a plain column reference keeps the column's name.
            if (column.name.isEmpty()) {
                throw SqlError(8155, 16,
                               QStringLiteral("No column name was specified for column of '%1'.")
                                   .arg(ref.alias));
            }
            ColumnInfo info;
            info.name = column.name;
            info.type = column.type;
            info.nullable = column.nullable;
            derived->columns.push_back(info);
        }
        derived->name = ref.alias;
        derived->readOnly = true;
        // The Source owns the derived TableInfo through the shared_ptr, so source.table, a raw
        // pointer to it, stays valid while the Source lives.
        source.derived = derived;
        source.table = derived.get();
        source.name = ref.alias;
        return source;
    }
    source.table = &ResolveTable(ref.name);
    // Column qualifiers are matched against this name: the alias if there is one, otherwise the
    // table's last name part.
    source.name = ref.alias.isEmpty() ? ref.name.last() : ref.alias;
    return source;
}

QString SqlTranslator::FromSql(const std::vector<TableRef>& from, Scope& scope)
{
    // Each TableRef becomes "sqliteName AS alias". The First join kind starts the SQL, and each
    // later one appends its join keyword.
    QString sql;
    for (const TableRef& ref : from) {
        Source source = MakeSource(ref);
        const QString table = source.table->sqliteName + QStringLiteral(" AS ") + source.sqlAlias;
        switch (ref.join) {
        case JoinKind::First:
            sql = table;
            break;
        case JoinKind::Cross:
            sql += QStringLiteral(" CROSS JOIN ") + table;
            break;
        case JoinKind::Inner:
            sql += QStringLiteral(" JOIN ") + table;
            break;
        case JoinKind::Left:
            sql += QStringLiteral(" LEFT JOIN ") + table;
            // Only the right-hand table of a LEFT JOIN may produce nulls. For a RIGHT JOIN it is
            // every table joined before it, so FROM a RIGHT JOIN b makes a's columns nullable.
            source.nullable = true;
            break;
        case JoinKind::Right:
            sql += QStringLiteral(" RIGHT JOIN ") + table;
            for (Source& earlier : scope.sources) {
                earlier.nullable = true;
            }
            break;
        }
        // The source joins the scope before ON is translated, so the ON condition can use this
        // table as well as the earlier ones.
        scope.sources.push_back(std::move(source));
        if (ref.on) {
            sql += QStringLiteral(" ON ") + TranslateCondition(*ref.on, scope).sql;
        }
    }
    return sql;
}

SqliteQuery SqlTranslator::Select(const SelectStatement& select)
{
    SqliteQuery query;
    // The assignment list runs parallel to the result columns and holds the variable each item
    // assigns, or an empty string.
    query.sql = SelectSql(select, nullptr, query.columns, &query.assignVariables);
    query.parameters = std::move(m_parameters);
    return query;
}

QString SqlTranslator::SelectSql(const SelectStatement& select, const Scope* parent,
                                 std::vector<ResultColumn>& columns,
                                 std::vector<QString>* assignments)
{
    // Without UNION, the SQL is the query core followed by ORDER BY and LIMIT.
    Scope scope;
    QString sql = CoreSql(select, parent, columns, assignments, scope);
    if (!select.unionNext) {
        return sql + OrderSql(select, columns, scope);
    }
    if (select.top) {
        throw SqlError::Unsupported(QStringLiteral("TOP"), QStringLiteral("TOP in a UNION"));
    }
    // A union: ORDER BY and TOP of the first part were kept for the whole result.
    for (const SelectStatement* part = select.unionNext.get(); part; part = part->unionNext.get()) {
        Scope partScope;
        std::vector<ResultColumn> own;
        CoreSql(*part, parent, own, nullptr, partScope);
        // Every part must have the same number of columns as the first one, or the union fails
        // with 205.
        if (own.size() != columns.size()) {
            throw SqlError(205, 16,
                           QStringLiteral("All queries combined using a UNION, INTERSECT or "
                                          "EXCEPT operator must have an equal number of "
                                          "expressions in their target lists."));
        }
        for (size_t i = 0; i < columns.size(); ++i) {
            columns[i].type = Wider(columns[i].type, own[i].type);
            columns[i].nullable = columns[i].nullable || own[i].nullable;
            // A union's result columns can never be written back, so they are marked not
            // updatable.
            columns[i].updatable = false;
        }
        if (part->top || !part->orderBy.empty()) {
            throw SqlError::Unsupported(QStringLiteral("UNION"),
                                        QStringLiteral("TOP or ORDER BY inside a UNION"));
        }
    }
    // Once more, with each value in the column's type, so that SQLite compares them alike.
    scope = Scope();
    std::vector<ResultColumn> ignored;
    // Passing the widened columns makes CoreSql convert each item to the type at its position, so
    // every part yields values of the same storage type.
    sql = CoreSql(select, parent, ignored, nullptr, scope, &columns);
    const SelectStatement* part = &select;
    while (part->unionNext) {
        sql += part->unionAll ? QStringLiteral(" UNION ALL ") : QStringLiteral(" UNION ");
        part = part->unionNext.get();
        Scope partScope;
        ignored.clear();
        sql += CoreSql(*part, parent, ignored, nullptr, partScope, &columns);
    }
    return sql + OrderSql(select, columns, scope);
}

QString SqlTranslator::CoreSql(const SelectStatement& select, const Scope* parent,
                               std::vector<ResultColumn>& columns,
                               std::vector<QString>* assignments, Scope& scope,
                               const std::vector<ResultColumn>* unionColumns)
{
    scope.parent = parent;
    // FROM is translated first, so that the select items, WHERE, GROUP BY and HAVING can resolve
    // names against its sources.
    const QString from = select.from.empty() ? QString() : FromSql(select.from, scope);
    QStringList items;
    for (const SelectItem& item : select.items) {
        // An item without an expression is * or qualifier.*. It expands to every column of every
        // matching source, in FROM order.
        if (!item.expr) {
            bool matched = false;
            for (const Source& source : scope.sources) {
                if (!item.starQualifier.isEmpty() &&
                    source.name.compare(item.starQualifier, Qt::CaseInsensitive) != 0) {
                    continue;
                }
                matched = true;
                for (const ColumnInfo& column : source.table->columns) {
                    items << source.sqlAlias + QLatin1Char('.') + Quoted(column.name);
                    // A column from a star can be written back only when its table is not
                    // read-only. The row's nullability includes the outer-join flag of its source.
                    columns.push_back({column.name, column.type, column.nullable || source.nullable,
                                       !source.table->readOnly, column.identity});
                    if (assignments) {
                        // An empty entry keeps the assignment list aligned with the columns.
                        assignments->push_back(QString());
                    }
                }
            }
            if (!matched) {
                // An unqualified * with no FROM gives 263; a qualifier that matches no source
                // gives 4104.
                if (item.starQualifier.isEmpty()) {
                    throw SqlError(263, 16, QStringLiteral("Must specify table to select from."));
                }
                throw SqlError(4104, 16,
                               QStringLiteral("The multi-part identifier \"%1\" could not be "
                                              "bound.")
                                   .arg(item.starQualifier));
            }
            continue;
        }
        if (IsCondition(item.expr->kind)) {
            // A condition such as a = b cannot be a select item. The error names the expression's
            // operator, or "=" when it has no name.
            throw SqlError::SyntaxNear(item.expr->name.isEmpty() ? QStringLiteral("=")
                                                                 : item.expr->name);
        }
        Fragment fragment = Translate(*item.expr, scope);
        // columns.size() is this item's position in the select list, which picks the union column
        // it must match. NULL as written is left unconverted.
        if (unionColumns && columns.size() < unionColumns->size() && !fragment.nullLiteral &&
            NeedsConversion(fragment.type, (*unionColumns)[columns.size()].type)) {
            fragment.sql = Converted(fragment, (*unionColumns)[columns.size()].type);
        }
        QString name = item.alias;
        // Only a plain column reference keeps a name without an alias. Other unaliased expressions
        // stay unnamed, which MakeSource rejects inside a derived table.
        if (name.isEmpty() && item.expr->kind == ExprKind::Column && fragment.column) {
            name = fragment.column->name;
        }
        // Named, so that derived tables and ORDER BY can refer to the column in SQLite too.
        items << (name.isEmpty() ? fragment.sql
                                 : fragment.sql + QStringLiteral(" AS ") + Quoted(name));
        // Only Column sets updatable, and it sets column with it. The && therefore reads
        // fragment.column->identity only for a plain column of a writable table, and an alias
        // makes the item not updatable.
        columns.push_back({name, fragment.type, fragment.nullable,
                           fragment.updatable && item.alias.isEmpty(),
                           fragment.updatable && fragment.column->identity});
        if (assignments) {
            assignments->push_back(item.assignVariable);
        }
    }
    QString sql = QStringLiteral("SELECT ");
    if (select.distinct) {
        sql += QStringLiteral("DISTINCT ");
    }
    sql += items.join(QStringLiteral(", "));
    if (!from.isEmpty()) {
        sql += QStringLiteral(" FROM ") + from;
    }
    if (select.where) {
        // WHERE and HAVING go through TranslateCondition, so a non-boolean expression there raises
        // 4145.
        sql += QStringLiteral(" WHERE ") + TranslateCondition(*select.where, scope).sql;
    }
    if (!select.groupBy.empty()) {
        QStringList groups;
        for (const ExprPtr& group : select.groupBy) {
            // GROUP BY expressions are translated in the same scope as the select list.
            groups << Translate(*group, scope).sql;
        }
        sql += QStringLiteral(" GROUP BY ") + groups.join(QStringLiteral(", "));
    }
    if (select.having) {
        sql += QStringLiteral(" HAVING ") + TranslateCondition(*select.having, scope).sql;
    }
    return sql;
}

QString SqlTranslator::OrderSql(const SelectStatement& select,
                                const std::vector<ResultColumn>& columns, const Scope& scope)
{
    QString sql;
    // An integer literal is a position. A single-part name that matches a select-list name is
    // turned into that item's position. Any other expression is translated as it stands, which a
    // UNION does not allow (104).
    if (!select.orderBy.empty()) {
        QStringList orders;
        for (const OrderItem& order : select.orderBy) {
            QString term;
            const Expr& expr = *order.expr;
            if (expr.kind == ExprKind::Literal && std::holds_alternative<int64_t>(expr.literal)) {
                const int64_t ordinal = std::get<int64_t>(expr.literal);
                // With three columns, ORDER BY 2 stays "2", while ORDER BY 0 or ORDER BY 4 raises
                // 108.
                if (ordinal < 1 || ordinal > int64_t(columns.size())) {
                    throw SqlError(108, 16,
                                   QStringLiteral("The ORDER BY position number %1 is out of "
                                                  "range of the number of items in the select "
                                                  "list.")
                                       .arg(ordinal));
                }
                term = QString::number(ordinal);
            } else if (expr.kind == ExprKind::Column && expr.parts.size() == 1 &&
                       std::any_of(columns.begin(), columns.end(), [&](const ResultColumn& c) {
                           return c.name.compare(expr.name, Qt::CaseInsensitive) == 0;
                       })) {
                // A select-list alias; SQLite resolves it the same way.
                int ordinal = 0;
                // The first select item with that name wins, so SELECT a AS x, b AS x ... ORDER BY
                // x sorts by position 1.
                for (size_t i = 0; i < columns.size(); ++i) {
                    if (columns[i].name.compare(expr.name, Qt::CaseInsensitive) == 0) {
                        ordinal = int(i + 1);
                        break;
                    }
                }
                term = QString::number(ordinal);
            } else if (select.unionNext) {
                throw SqlError(104, 16,
                               QStringLiteral("ORDER BY items must appear in the select list if "
                                              "the statement contains a UNION, INTERSECT or "
                                              "EXCEPT operator."));
            } else {
                const Fragment fragment = Translate(expr, scope);
                term = fragment.sql;
                // Text that does not come from a column sorts under the database's default
                // collation, the same rule Comparison uses.
                if (fragment.type.IsText() && !fragment.collated) {
                    term +=
                        QStringLiteral(" COLLATE ") + Quoted(m_database.DefaultCollation().Name());
                }
            }
            orders << term + (order.descending ? QStringLiteral(" DESC") : QString());
        }
        sql += QStringLiteral(" ORDER BY ") + orders.join(QStringLiteral(", "));
    }
    // TOP comes after ORDER BY as SQLite's LIMIT, so the rows are sorted before they are cut.
    if (select.top) {
        const Fragment top = Translate(*select.top, scope);
        sql += QStringLiteral(" LIMIT ") + top.sql;
    }
    return sql;
}

SqliteQuery SqlTranslator::Values(const std::vector<const Expr*>& values)
{
    SqliteQuery query;
    QStringList items;
    // An empty scope means no column can be named here. A bare name raises 207 unless it is
    // CURRENT_TIMESTAMP or one of the user names.
    const Scope scope;
    for (const Expr* value : values) {
        const Fragment fragment = Translate(*value, scope);
        items << fragment.sql;
        // The values are unnamed and cannot be updated; only their types and nullability are
        // reported.
        query.columns.push_back({QString(), fragment.type, fragment.nullable, false, false});
    }
    query.sql = QStringLiteral("SELECT ") + items.join(QStringLiteral(", "));
    query.parameters = std::move(m_parameters);
    return query;
}

SqliteQuery SqlTranslator::Condition(const Expr& condition)
{
    SqliteQuery query;
    const Scope scope;
    // The CASE turns the condition into 1 or 0. A condition that is unknown because of a NULL
    // falls to ELSE and gives 0, never NULL.
    query.sql = QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END")
                    .arg(TranslateCondition(condition, scope).sql);
    query.columns.push_back({QString(), SqlType::Of(TypeKind::Int), false, false, false});
    query.parameters = std::move(m_parameters);
    return query;
}

SqliteQuery SqlTranslator::Update(const UpdateStatement& update, const TableInfo& table)
{
    // Catalog views and derived tables are read-only, and writing to them gives 259. The table is
    // supplied by the caller, not looked up here.
    if (table.readOnly) {
        throw SqlError(259, 16,
                       QStringLiteral("Ad hoc updates to system catalogs are not allowed."));
    }
    Scope scope;
    Source source;
    // With an alias, WHERE and SET expressions must use the alias to qualify columns, because
    // Column matches qualifiers against this name.
    source.name = update.alias.isEmpty() ? update.table.last() : update.alias;
    source.sqlAlias = NewAlias();
    source.table = &table;
    scope.sources.push_back(source);
    QStringList sets;
    for (const Assignment& assignment : update.assignments) {
        const ColumnInfo* column = table.Find(assignment.column);
        if (!column) {
            // A SET column must exist in the table (207), and an identity column cannot be set
            // (8102).
            throw SqlError::InvalidColumn(assignment.column);
        }
        if (column->identity) {
            throw SqlError(8102, 16,
                           QStringLiteral("Cannot update identity column '%1'.").arg(column->name));
        }
        const Fragment value = Translate(*assignment.value, scope);
        // The target is the bare quoted column name, which SQLite's SET needs. ks_store converts
        // the value from its own type to the column's type.
        sets << Quoted(column->name) + QStringLiteral(" = ") +
                    Store(value.sql, value.type, column->type);
    }
    const QString sql =
        QStringLiteral("UPDATE %1 AS %2 SET %3")
            .arg(table.sqliteName, source.sqlAlias, sets.join(QStringLiteral(", "))) +
        RowFilter(update.where.get(), update.top.get(), scope);
    SqliteQuery query;
    query.sql = sql;
    query.parameters = std::move(m_parameters);
    return query;
}

SqliteQuery SqlTranslator::Delete(const DeleteStatement& deletion, const TableInfo& table)
{
    if (table.readOnly) {
        throw SqlError(259, 16,
                       QStringLiteral("Ad hoc updates to system catalogs are not allowed."));
    }
    Scope scope;
    Source source;
    // A DELETE statement gives no alias here, so qualifiers must use the table's own last name
    // part.
    source.name = deletion.table.last();
    source.sqlAlias = NewAlias();
    source.table = &table;
    scope.sources.push_back(source);
    const QString sql =
        QStringLiteral("DELETE FROM %1 AS %2").arg(table.sqliteName, source.sqlAlias) +
        RowFilter(deletion.where.get(), deletion.top.get(), scope);
    SqliteQuery query;
    query.sql = sql;
    query.parameters = std::move(m_parameters);
    return query;
}

QString SqlTranslator::RowFilter(const Expr* where, const Expr* top, const Scope& scope)
{
    // Update and Delete each put their single target source first in the scope.
    const Source& source = scope.sources.front();
    const QString condition = where ? TranslateCondition(*where, scope).sql : QString();
    if (!top) {
        return condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
    }
    // The inner query reuses the alias, so the condition reads the same there; its row choice
    // without ORDER BY is the storage order, as on the server.
    QString choose = QStringLiteral("SELECT %1.rowid FROM %2 AS %1")
                         .arg(source.sqlAlias, source.table->sqliteName);
    if (!condition.isEmpty()) {
        choose += QStringLiteral(" WHERE ") + condition;
    }
    choose += QStringLiteral(" LIMIT ") + Translate(*top, scope).sql;
    return QStringLiteral(" WHERE %1.rowid IN (%2)").arg(source.sqlAlias, choose);
}

SqlTranslator::Fragment SqlTranslator::TranslateCondition(const Expr& expr, const Scope& scope)
{
    // Anything that is not a boolean kind raises 4145. The message quotes the expression's source
    // text, or its name when there is none.
    if (!IsCondition(expr.kind)) {
        throw SqlError(4145, 15,
                       QStringLiteral("An expression of non-boolean type specified in a context "
                                      "where a condition is expected, near '%1'.")
                           .arg(expr.source.isEmpty() ? expr.name : expr.source));
    }
    return Translate(expr, scope);
}

SqlTranslator::Fragment SqlTranslator::DecimalIfAny(Fragment value,
                                                    const std::vector<Fragment>& others)
{
    // Used by IN and BETWEEN. When any other operand is decimal, an integer-typed value is
    // converted to the decimal that holds it, so an int column becomes decimal(10,0) and matches
    // decimal items in the way they are stored. Float, real and NULL as written are left alone.
    const bool anyDecimal = std::any_of(others.begin(), others.end(), [](const Fragment& other) {
        return other.type.kind == TypeKind::Decimal;
    });
    if (anyDecimal && value.type.IsNumeric() && value.type.kind != TypeKind::Decimal &&
        value.type.kind != TypeKind::Float && value.type.kind != TypeKind::Real &&
        !value.nullLiteral) {
        value.type = DecimalTypeOf(value.type);
        value.sql = Converted(value, value.type);
    }
    return value;
}

std::pair<QString, QString> SqlTranslator::Coerced(const Fragment& left, const Fragment& right)
{
    // NULL as written compares the same in any type, so neither side is converted.
    if (left.nullLiteral || right.nullLiteral) {
        return {left.sql, right.sql};
    }
    const Category a = CategoryOf(left.type);
    const Category b = CategoryOf(right.type);
    if (a == b) {
        const bool leftDecimal = left.type.kind == TypeKind::Decimal;
        // For a decimal against a non-decimal number, Higher decides the target. If it is decimal,
        // the other side becomes its DecimalTypeOf, so int becomes decimal(10,0); otherwise the
        // decimal side is converted to that higher type.
        if (a == Category::Number && leftDecimal != (right.type.kind == TypeKind::Decimal)) {
            // Decimals are stored as bytes: the other side becomes one, or both floats.
            const Fragment& decimal = leftDecimal ? left : right;
            const Fragment& other = leftDecimal ? right : left;
            const SqlType higher = Higher(left.type, right.type);
            const QString decimalSql =
                higher.kind == TypeKind::Decimal ? decimal.sql : Converted(decimal, higher);
            const QString otherSql = higher.kind == TypeKind::Decimal
                                         ? Converted(other, DecimalTypeOf(other.type))
                                         : other.sql;
            return leftDecimal ? std::pair{decimalSql, otherSql} : std::pair{otherSql, decimalSql};
        }
        // Temporal values of different kinds, such as date against datetime, are both brought to
        // the higher kind; a side already of that kind is left as is.
        if (a == Category::Temporal && left.type.kind != right.type.kind) {
            const SqlType target = Higher(left.type, right.type);
            return {left.type.kind == target.kind ? left.sql : Converted(left, target),
                    right.type.kind == target.kind ? right.sql : Converted(right, target)};
        }
        return {left.sql, right.sql};
    }
    // The side of lower precedence is converted to the other's type, as on the server.
    if (Precedence(left.type.kind) >= Precedence(right.type.kind)) {
        SqlType target = left.type;
        // A text target is widened to max, so converting the other value into it cannot cut the
        // value short.
        if (target.IsText()) {
            target.length = SqlType::kMax;
        }
        return {left.sql, Converted(right, target)};
    }
    SqlType target = right.type;
    if (target.IsText()) {
        target.length = SqlType::kMax;
    }
    return {Converted(left, target), right.sql};
}

QString SqlTranslator::LikeSeekRange(const Fragment& value, const Fragment& pattern,
                                     const QString& escape)
{
    // Code-page text holds no combining mark and no U+FFFF, the only things that could follow
    // the prefix and still sort outside the range.
    if (!value.column || !value.collated || !value.type.IsText() || value.type.IsUnicode()) {
        return QString();
    }
    // A value the translation bound (a literal or a variable), as ks_like will read it.
    const auto boundText = [this](const QString& sql) -> std::optional<QString> {
        bool number = false;
        // Only a "?N" placeholder that is in range counts. A column, a function call or an inlined
        // number gives nullopt, and so does a bound value that is not a string.
        const qsizetype index = sql.startsWith(QLatin1Char('?')) ? sql.mid(1).toInt(&number) : 0;
        if (!number || index < 1 || index > qsizetype(m_parameters.size())) {
            return std::nullopt;
        }
        const auto* text = std::get_if<QString>(&m_parameters[size_t(index - 1)]);
        return text ? std::optional<QString>(*text) : std::nullopt;
    };
    const std::optional<QString> text = boundText(pattern.sql);
    if (!text) {
        return QString();
    }
    QChar escapeCharacter;
    // The escape is the text "NULL" when LIKE has no ESCAPE clause; otherwise it must be a bound
    // string of exactly one character.
    if (escape != QLatin1String("NULL")) {
        // A wrong escape is ks_like's error to raise, on the rows it reads.
        const std::optional<QString> escapeText = boundText(escape);
        if (!escapeText || escapeText->size() != 1) {
            return QString();
        }
        escapeCharacter = escapeText->front();
    }
    // If LikeSeekPrefix returns abc, the range becomes col >= ?n AND col < ?m, where ?n is bound
    // to abc and ?m to abc followed by U+FFFF. An empty prefix would give no bound, so no range is
    // added.
    const QString prefix = LikeSeekPrefix(*text, escapeCharacter);
    if (prefix.isEmpty()) {
        return QString();
    }
    const QString low = Bind(prefix);
    const QString high = Bind(prefix + QChar(0xFFFF));
    return QStringLiteral("%1 >= %2 AND %1 < %3").arg(value.sql, low, high);
}

SqlTranslator::Fragment SqlTranslator::Comparison(const QString& op, const Fragment& left,
                                                  const Fragment& right)
{
    // Both sides go through Coerced first, so that SQLite compares values held in the same form.
    auto [a, b] = Coerced(left, right);
    QString sql = a + QLatin1Char(' ') + op + QLatin1Char(' ') + b;
    // Text compares under the database's collation unless a column brings its own.
    if (left.type.IsText() && right.type.IsText() && !left.collated && !right.collated) {
        sql += QStringLiteral(" COLLATE ") + Quoted(m_database.DefaultCollation().Name());
    }
    Fragment result;
    // The parentheses keep the comparison whole when AND, OR or NOT are placed around it.
    result.sql = QLatin1Char('(') + sql + QLatin1Char(')');
    result.type = SqlType::Of(TypeKind::Bit);
    result.boolean = true;
    return result;
}

SqlTranslator::Fragment SqlTranslator::Translate(const Expr& expr, const Scope& scope)
{
    Fragment result;
    switch (expr.kind) {
    case ExprKind::Literal: {
        result.type = expr.literalType;
        // Integers and floats are written into the SQL text itself, while strings and other
        // literals are bound as parameters.
        result.nullable = IsNull(expr.literal);
        result.nullLiteral = IsNull(expr.literal);
        if (IsNull(expr.literal)) {
            result.sql = QStringLiteral("NULL");
        } else if (const auto* integer = std::get_if<int64_t>(&expr.literal)) {
            result.sql = QString::number(*integer);
        } else if (const auto* real = std::get_if<double>(&expr.literal)) {
            // Seventeen significant digits are enough for the double to read back exactly. ".0" is
            // added when there is neither a point nor an exponent, so 3.0 prints as "3" and is
            // sent as "3.0", which SQLite reads as a real, not an integer.
            result.sql = QString::number(*real, 'g', 17);
            if (!result.sql.contains(QLatin1Char('.')) && !result.sql.contains(QLatin1Char('e'))) {
                result.sql += QStringLiteral(".0");
            }
        } else if (const auto* text = std::get_if<QString>(&expr.literal)) {
            QString value = *text;
            if (!result.type.IsUnicode()) {
                // A varchar literal is text of the database's code page.
                const CodePage& page = m_database.DefaultCollation().Page();
                result.type.collation = &m_database.DefaultCollation();
                // Characters the code page cannot hold are replaced by what an encode and decode
                // through that page gives back, so the literal holds only what a varchar of that
                // collation can store.
                if (!page.CanEncode(value)) {
                    value = page.Decode(page.Encode(value));
                }
            } else {
                result.type.collation = &m_database.DefaultCollation();
            }
            result.sql = Bind(value);
        } else {
            result.sql = Bind(expr.literal);
        }
        return result;
    }
    case ExprKind::Column:
        return Column(expr, scope);
    case ExprKind::Variable: {
        // The arguments of an inlined user function come before session variables, so a parameter
        // name hides a variable of the same name. Names are lower-cased, so the lookup ignores
        // case.
        const auto argument = m_functionArguments.constFind(expr.name.toLower());
        if (argument != m_functionArguments.constEnd()) {
            return argument.value();
        }
        const auto variable = m_context.variables->constFind(expr.name.toLower());
        if (variable == m_context.variables->constEnd()) {
            throw SqlError(
                137, 15, QStringLiteral("Must declare the scalar variable \"%1\".").arg(expr.name));
        }
        result.type = variable->type;
        // The variable's current value is bound when the statement is translated, so the SQL holds
        // that value and not a reference to the variable.
        result.sql = Bind(variable->value);
        return result;
    }
    case ExprKind::Global:
        return SessionConstant(expr.name);
    case ExprKind::Function:
        return Function(expr, scope);
    case ExprKind::Unary: {
        const Fragment operand = Translate(*expr.args[0], scope);
        // Text and binary operands give 8117 for a unary operator. The message calls every
        // operator other than ~ "minus".
        if (operand.type.IsText() || operand.type.IsBinary()) {
            throw SqlError(8117, 16,
                           QStringLiteral("Operand data type %1 is invalid for %2 operator.")
                               .arg(operand.type.Name().section(QLatin1Char('('), 0, 0),
                                    expr.name == QLatin1String("~") ? QStringLiteral("~")
                                                                    : QStringLiteral("minus")));
        }
        result.type = operand.type;
        result.nullable = operand.nullable;
        // A decimal is negated through ks_decimal_unary, and ~ on a decimal gives 8117. Any other
        // operand is written as the operator followed by the operand, in parentheses.
        if (operand.type.kind == TypeKind::Decimal && expr.name == QLatin1String("-")) {
            result.sql = QStringLiteral("ks_decimal_unary('-', %1)").arg(operand.sql);
        } else if (operand.type.kind == TypeKind::Decimal && expr.name == QLatin1String("~")) {
            throw SqlError(8117, 16,
                           QStringLiteral("Operand data type numeric is invalid for ~ operator."));
        } else {
            result.sql = QStringLiteral("(%1%2)").arg(expr.name, operand.sql);
        }
        return result;
    }
    case ExprKind::Binary:
        return Arithmetic(expr, scope);
    case ExprKind::Compare:
        return Comparison(expr.name, Translate(*expr.args[0], scope),
                          Translate(*expr.args[1], scope));
    case ExprKind::And:
    case ExprKind::Or:
        // Both operands must be conditions. The expression's name, AND or OR, is written into the
        // SQL as the keyword.
        result.sql = QStringLiteral("(%1 %2 %3)")
                         .arg(TranslateCondition(*expr.args[0], scope).sql, expr.name,
                              TranslateCondition(*expr.args[1], scope).sql);
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    case ExprKind::Not:
        result.sql = QStringLiteral("(NOT %1)").arg(TranslateCondition(*expr.args[0], scope).sql);
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    case ExprKind::IsNull:
        // IS NULL takes any expression, not only a condition; negated gives IS NOT NULL.
        result.sql = QStringLiteral("(%1 IS %2NULL)")
                         .arg(Translate(*expr.args[0], scope).sql,
                              expr.negated ? QStringLiteral("NOT ") : QString());
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    case ExprKind::Like: {
        Fragment value = Translate(*expr.args[0], scope);
        // Dates and uniqueidentifiers are matched by their text form, as nvarchar(max).
        if (value.type.IsTemporal() || value.type.IsUniqueIdentifier()) {
            value.sql = Converted(value, SqlType::Text(TypeKind::NVarChar, SqlType::kMax, nullptr));
        }
        const Fragment pattern = Translate(*expr.args[1], scope);
        const QString escape =
            expr.args.size() > 2 ? Translate(*expr.args[2], scope).sql : QStringLiteral("NULL");
        // The match ignores case unless the value is text whose collation is case sensitive; a
        // value with no collation also matches without regard to case.
        const bool caseInsensitive = !value.type.IsText() || !value.type.collation ||
                                     value.type.collation->CaseInsensitive();
        result.sql =
            QStringLiteral("(%1ks_like(%2, %3, %4, %5))")
                .arg(expr.negated ? QStringLiteral("NOT ") : QString(), value.sql, pattern.sql,
                     escape, caseInsensitive ? QStringLiteral("1") : QStringLiteral("0"));
        // Only a plain LIKE gets the range. NOT LIKE keeps rows outside the range, so adding it
        // there would drop rows that should match.
        if (!expr.negated) {
            // Every match lies in the range, so the condition stays what LIKE alone says.
            const QString range = LikeSeekRange(value, pattern, escape);
            if (!range.isEmpty()) {
                result.sql = QStringLiteral("(%1 AND %2)").arg(range, result.sql);
            }
        }
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    }
    case ExprKind::In: {
        Fragment value = Translate(*expr.args[0], scope);
        std::vector<Fragment> items;
        for (size_t i = 1; i < expr.args.size(); ++i) {
            items.push_back(Translate(*expr.args[i], scope));
        }
        // The items are translated before the value is given a decimal type, because DecimalIfAny
        // needs their types.
        value = DecimalIfAny(value, items);
        QString list;
        if (expr.subquery) {
            std::vector<ResultColumn> columns;
            // The subquery is given this scope as its parent, so it may refer to the outer query's
            // columns. It must return exactly one column (116).
            list = SelectSql(*expr.subquery, &scope, columns, nullptr);
            if (columns.size() != 1) {
                throw SqlError(116, 16,
                               QStringLiteral("Only one expression can be specified in the select "
                                              "list when the subquery is not introduced with "
                                              "EXISTS."));
            }
        } else {
            QStringList sqlItems;
            for (const Fragment& item : items) {
                // Only the item's side of each coerced pair is used; the value's SQL is never
                // converted by Coerced here.
                sqlItems << Coerced(value, item).second;
            }
            list = sqlItems.join(QStringLiteral(", "));
        }
        QString sql = value.sql;
        // A text value that does not come from a column gets the database's default collation.
        if (value.type.IsText() && !value.collated) {
            sql += QStringLiteral(" COLLATE ") + Quoted(m_database.DefaultCollation().Name());
        }
        result.sql = QStringLiteral("(%1 %2IN (%3))")
                         .arg(sql, expr.negated ? QStringLiteral("NOT ") : QString(), list);
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    }
    case ExprKind::Between: {
        const Fragment low = Translate(*expr.args[1], scope);
        const Fragment high = Translate(*expr.args[2], scope);
        // The bounds are translated first so that DecimalIfAny can look at their types. Each bound
        // is then coerced against the value on its own, and the value's SQL comes from the pair
        // made with the low bound.
        const Fragment value = DecimalIfAny(Translate(*expr.args[0], scope), {low, high});
        const auto [a, b] = Coerced(value, low);
        const QString c = Coerced(value, high).second;
        result.sql = QStringLiteral("(%1 %2BETWEEN %3 AND %4)")
                         .arg(a, expr.negated ? QStringLiteral("NOT ") : QString(), b, c);
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    }
    case ExprKind::Case:
        return Case(expr, scope);
    case ExprKind::Cast:
        return Cast(expr, scope);
    case ExprKind::Subquery: {
        std::vector<ResultColumn> columns;
        // A scalar subquery also sees the outer scope. It must have one column (116), and its type
        // becomes the fragment's type.
        const QString sql = SelectSql(*expr.subquery, &scope, columns, nullptr);
        if (columns.size() != 1) {
            throw SqlError(116, 16,
                           QStringLiteral("Only one expression can be specified in the select list "
                                          "when the subquery is not introduced with EXISTS."));
        }
        result.sql = QLatin1Char('(') + sql + QLatin1Char(')');
        result.type = columns[0].type;
        return result;
    }
    case ExprKind::Exists: {
        std::vector<ResultColumn> columns;
        // EXISTS takes any number of columns, so the column count is not checked.
        result.sql = QStringLiteral("(EXISTS (%1))")
                         .arg(SelectSql(*expr.subquery, &scope, columns, nullptr));
        result.type = SqlType::Of(TypeKind::Bit);
        result.boolean = true;
        return result;
    }
    }
    return result;
}

SqlTranslator::Fragment SqlTranslator::Column(const Expr& expr, const Scope& scope)
{
    const QString& name = expr.name;
    // The qualifier is every part except the last, so dbo.t.x gives [dbo, t] and x gives an empty
    // list.
    const QStringList qualifier = expr.parts.mid(0, expr.parts.size() - 1);
    // Scopes are searched from the innermost out and the first scope with a match wins, so an
    // inner table hides an outer column of the same name.
    for (const Scope* current = &scope; current; current = current->parent) {
        const Source* found = nullptr;
        const ColumnInfo* column = nullptr;
        for (const Source& source : current->sources) {
            if (!qualifier.isEmpty()) {
                if (source.name.compare(qualifier.last(), Qt::CaseInsensitive) != 0) {
                    continue;
                }
                // If the qualifier also has a schema, it must be the default schema or sys for the
                // source to match.
                if (qualifier.size() >= 2 && !IsDefaultSchema(qualifier[qualifier.size() - 2]) &&
                    qualifier[qualifier.size() - 2].compare(QLatin1String("sys"),
                                                            Qt::CaseInsensitive) != 0) {
                    continue;
                }
            }
            const ColumnInfo* candidate = source.table->Find(name);
            if (!candidate) {
                continue;
            }
            // Two sources of the same scope that both hold the column make the name ambiguous; an
            // outer scope never makes it ambiguous.
            if (found) {
                throw SqlError::AmbiguousColumn(name);
            }
            found = &source;
            column = candidate;
        }
        if (found) {
            Fragment result;
            result.sql = found->sqlAlias + QLatin1Char('.') + Quoted(column->name);
            result.type = column->type;
            result.nullable = column->nullable || found->nullable;
            result.column = column;
            // Both flags come from readOnly, so columns of catalog views and derived tables are
            // neither updatable nor treated as collated. Comparisons then add the default
            // collation to them.
            result.updatable = !found->table->readOnly;
            // Catalog views and derived tables do not carry the server's collation in SQLite.
            result.collated = !found->table->readOnly;
            return result;
        }
    }
    // Unqualified names that no source holds may still be the niladic functions:
    // CURRENT_TIMESTAMP, and the user names that become SUSER_SNAME. Anything else gives 207, and
    // a qualified name gives 4104.
    if (qualifier.isEmpty()) {
        const QString upper = name.toUpper();
        if (upper == QLatin1String("CURRENT_TIMESTAMP")) {
            Fragment now;
            now.sql = QStringLiteral("ks_getdate()");
            now.type = SqlType::Of(TypeKind::DateTime);
            now.nullable = false;
            return now;
        }
        if (upper == QLatin1String("CURRENT_USER") || upper == QLatin1String("SYSTEM_USER") ||
            upper == QLatin1String("SESSION_USER") || upper == QLatin1String("USER")) {
            return SessionConstant(QStringLiteral("SUSER_SNAME"));
        }
        throw SqlError::InvalidColumn(name);
    }
    throw SqlError(4104, 16,
                   QStringLiteral("The multi-part identifier \"%1\" could not be bound.")
                       .arg(expr.parts.join(QLatin1Char('.'))));
}

SqlTranslator::Fragment SqlTranslator::SessionConstant(const QString& name)
{
    // A name the session cannot look up is reported as unsupported.
    const std::optional<TypedValue> value = m_context.session.Lookup(name);
    if (!value) {
        throw SqlError::Unsupported(name, QStringLiteral("%1").arg(name));
    }
    Fragment result;
    result.type = value->type;
    result.nullable = IsNull(value->value);
    // An integer is written into the SQL directly; any other value, NULL included, is bound. The
    // fragment can be null when the current value is null.
    if (const auto* integer = std::get_if<int64_t>(&value->value)) {
        result.sql = QString::number(*integer);
    } else {
        result.sql = Bind(value->value);
    }
    return result;
}

SqlTranslator::Fragment SqlTranslator::Arithmetic(const Expr& expr, const Scope& scope)
{
    Fragment left = Translate(*expr.args[0], scope);
    Fragment right = Translate(*expr.args[1], scope);
    // NULL as written takes the type of the other operand.
    if (left.nullLiteral) {
        left.type = right.type;
    }
    if (right.nullLiteral) {
        right.type = left.type;
    }
    Fragment result;
    result.nullable = left.nullable || right.nullable;
    const QString& op = expr.name;
    const bool text = left.type.IsText() && right.type.IsText();
    const bool binary = left.type.IsBinary() && right.type.IsBinary();
    // + between two text values, or between two binary values, joins them; the result gets the
    // higher type and the default collation when it has none.
    if (op == QLatin1String("+") && (text || binary)) {
        result.type = Higher(left.type, right.type);
        if (result.type.IsText() && !result.type.collation) {
            result.type.collation = &m_database.DefaultCollation();
        }
        // A max side counts as 2^30, which pushes the sum over the limit so that Resized gives
        // max. varchar(10) + varchar(20) gives varchar(30), and varchar(5000) + varchar(5000)
        // gives varchar(max).
        const int64_t a = left.type.IsMax() ? 1 << 30 : left.type.length;
        const int64_t b = right.type.IsMax() ? 1 << 30 : right.type.length;
        result.type = Resized(result.type, a + b);
        if (binary) {
            // SQLite's || yields text, so the result is cast back to BLOB.
            result.sql = QStringLiteral("CAST((%1 || %2) AS BLOB)").arg(left.sql, right.sql);
        } else {
            result.sql = QStringLiteral("(%1 || %2)").arg(left.sql, right.sql);
        }
        return result;
    }
    if (left.type.IsUniqueIdentifier() || right.type.IsUniqueIdentifier()) {
        throw InvalidOperand(SqlType::Of(TypeKind::UniqueIdentifier), op);
    }
    if (left.type.IsTemporal() || right.type.IsTemporal()) {
        if (op == QLatin1String("+") || op == QLatin1String("-")) {
            const Fragment& date = left.type.IsTemporal() ? left : right;
            const Fragment& days = left.type.IsTemporal() ? right : left;
            // Only date + number, number + date and date - number are allowed; the check &date ==
            // &left makes sure that for - the date comes first. GETDATE() - 1 becomes
            // ks_dateadd('day', -1, ...). Date - date and number - date give 8117.
            if (days.type.IsNumeric() && (op == QLatin1String("+") || &date == &left)) {
                result.type = date.type;
                result.sql = QStringLiteral("ks_dateadd('day', %1%2, %3)")
                                 .arg(op == QLatin1String("-") ? QStringLiteral("-") : QString(),
                                      days.sql, date.sql);
                return result;
            }
        }
        throw InvalidOperand(left.type.IsTemporal() ? left.type : right.type, op);
    }
    // Mixed text and numbers: the text side converts to the number's type (245 if it cannot).
    if (CategoryOf(left.type) != CategoryOf(right.type)) {
        const auto [a, b] = Coerced(left, right);
        left.sql = a;
        right.sql = b;
        if (left.type.IsText()) {
            left.type = right.type;
        }
        if (right.type.IsText()) {
            right.type = left.type;
        }
    } else if (text || binary) {
        // Text or binary on both sides with any operator other than + gives 8117, as in 'a' - 'b'.
        throw InvalidOperand(left.type, op);
    }
    result.type = ArithmeticType(op, left.type, right.type);
    const bool decimalOperand =
        left.type.kind == TypeKind::Decimal || right.type.kind == TypeKind::Decimal;
    // Bitwise operators refuse a decimal operand, even when the result type would not be decimal.
    if (decimalOperand &&
        (op == QLatin1String("&") || op == QLatin1String("|") || op == QLatin1String("^"))) {
        throw InvalidOperand(SqlType::Of(TypeKind::Decimal), op);
    }
    if (result.type.kind == TypeKind::Decimal) {
        // Non-decimal operands are converted to the decimal that holds them, and NULL as written
        // is passed unchanged. The result type's code goes to ks_decimal as its fourth argument.
        const auto decimal = [&](const Fragment& operand) {
            return operand.type.kind == TypeKind::Decimal || operand.nullLiteral
                       ? operand.sql
                       : Converted(operand, DecimalTypeOf(operand.type));
        };
        result.sql = QStringLiteral("ks_decimal('%1', %2, %3, '%4')")
                         .arg(op, decimal(left), decimal(right), TypeCode(result.type));
        return result;
    }
    // A decimal in a float expression is a float to SQLite.
    for (Fragment* operand : {&left, &right}) {
        if (operand->type.kind == TypeKind::Decimal && !operand->nullLiteral) {
            operand->sql = Converted(*operand, result.type);
        }
    }
    if (op == QLatin1String("/")) {
        result.sql = QStringLiteral("ks_divide(%1, %2)").arg(left.sql, right.sql);
    } else if (op == QLatin1String("%")) {
        result.sql = QStringLiteral("ks_modulo(%1, %2)").arg(left.sql, right.sql);
    } else if (op == QLatin1String("^")) {
        // SQLite has no XOR operator, so it is built from OR minus AND: 6 ^ 3 gives (7) - (2) = 5.
        result.sql = QStringLiteral("((%1 | %2) - (%1 & %2))").arg(left.sql, right.sql);
    } else {
        result.sql = QStringLiteral("(%1 %2 %3)").arg(left.sql, op, right.sql);
        // Integer results of +, -, *, & and | pass through ks_integer with the result type's code;
        // / and % go to ks_divide and ks_modulo instead.
        if (result.type.IsInteger()) {
            result.sql =
                QStringLiteral("ks_integer(%1, '%2')").arg(result.sql, TypeCode(result.type));
        }
    }
    return result;
}

SqlTranslator::Fragment SqlTranslator::Case(const Expr& expr, const Scope& scope)
{
    Fragment result;
    QString sql = QStringLiteral("CASE");
    size_t i = 0;
    std::optional<Fragment> operand;
    // The arguments are laid out as an optional operand, then WHEN/THEN pairs, then an optional
    // ELSE, which comes last.
    if (expr.hasOperand) {
        operand = Translate(*expr.args[i++], scope);
    }
    const size_t pairsEnd = expr.args.size() - (expr.hasElse ? 1 : 0);
    std::vector<Fragment> results;
    QStringList whens;
    // The loop steps through the WHEN/THEN pairs two arguments at a time and stops before the ELSE
    // argument.
    for (; i + 1 < pairsEnd + 1 && i < pairsEnd; i += 2) {
        QString when;
        if (operand) {
            // In a simple CASE, each WHEN is compared with the operand through Comparison, so the
            // operand's SQL is repeated in every WHEN.
            when = Comparison(QStringLiteral("="), *operand, Translate(*expr.args[i], scope)).sql;
        } else {
            when = TranslateCondition(*expr.args[i], scope).sql;
        }
        whens << when;
        results.push_back(Translate(*expr.args[i + 1], scope));
    }
    if (expr.hasElse) {
        results.push_back(Translate(*expr.args.back(), scope));
    }
    // Results that are NULL as written do not count. If every result is NULL, the type stays int.
    SqlType type = SqlType::Of(TypeKind::Int);
    bool typed = false;
    for (const Fragment& fragment : results) {
        if (!fragment.nullLiteral) {
            type = typed ? Higher(type, fragment.type) : fragment.type;
            typed = true;
        }
    }
    int64_t length = 0;
    // The length is the longest of all text and binary results, counting max as 2^30. THEN 'ab'
    // ELSE a varchar(50) column gives varchar(50).
    for (const Fragment& fragment : results) {
        if (fragment.type.IsText() || fragment.type.IsBinary()) {
            length =
                std::max<int64_t>(length, fragment.type.IsMax() ? 1 << 30 : fragment.type.length);
        }
    }
    if (type.IsText() || type.IsBinary()) {
        type = Resized(type, length);
    }
    for (qsizetype k = 0; k < whens.size(); ++k) {
        // whens and results share indexes; the ELSE result, if any, is the last element of
        // results.
        const Fragment& value = results[size_t(k)];
        const bool convert = !value.nullLiteral && NeedsConversion(value.type, type);
        sql += QStringLiteral(" WHEN %1 THEN %2")
                   .arg(whens[k], convert ? Converted(value, type) : value.sql);
    }
    if (expr.hasElse) {
        const Fragment& value = results.back();
        const bool convert = !value.nullLiteral && NeedsConversion(value.type, type);
        sql += QStringLiteral(" ELSE ") + (convert ? Converted(value, type) : value.sql);
    }
    sql += QStringLiteral(" END");
    result.sql = QLatin1Char('(') + sql + QLatin1Char(')');
    result.type = type;
    return result;
}

SqlTranslator::Fragment SqlTranslator::Cast(const Expr& expr, const Scope& scope)
{
    const Fragment value = Translate(*expr.args[0], scope);
    int style = -1;
    if (expr.args.size() > 1) {
        const Expr& styleExpr = *expr.args[1];
        // The CONVERT style must be an integer literal, because it is written into the ks_convert
        // call when the statement is translated.
        if (styleExpr.kind != ExprKind::Literal ||
            !std::holds_alternative<int64_t>(styleExpr.literal)) {
            throw SqlError::Unsupported(QStringLiteral("CONVERT"),
                                        QStringLiteral("CONVERT styles that are not constants"));
        }
        style = int(std::get<int64_t>(styleExpr.literal));
    }
    Fragment result;
    result.type = expr.castType;
    // A text target keeps the source's collation when the source is text with one, and otherwise
    // takes the database default.
    if (result.type.IsText()) {
        result.type.collation = value.type.IsText() && value.type.collation
                                    ? value.type.collation
                                    : &m_database.DefaultCollation();
    }
    result.nullable = value.nullable;
    result.sql = Converted(value, result.type, style);
    return result;
}

SqlTranslator::Fragment SqlTranslator::UserFunction(const Expr& expr, const Scope& scope)
{
    const QStringList& name = expr.parts;
    const QString written = name.join(QLatin1Char('.'));
    const QString schema = name.size() >= 2 ? name[name.size() - 2] : QString();
    // Only functions in the default schema are searched. An unknown one-part name gives 195; a
    // longer one gives 4121.
    m_database.Refresh();
    const RoutineInfo* function =
        IsDefaultSchema(schema) ? m_database.FindRoutine(name.last(), false) : nullptr;
    if (!function) {
        if (name.size() == 1) {
            throw SqlError(195, 15,
                           QStringLiteral("'%1' is not a recognized built-in function name.")
                               .arg(name.last()));
        }
        throw SqlError(4121, 16,
                       QStringLiteral("Cannot find either column \"%1\" or the user-defined "
                                      "function or aggregate \"%2\", or the name is ambiguous.")
                           .arg(name.first(), written));
    }
    // Each nested inline raises m_inlineDepth by one, so a function that calls itself stops with
    // 217 at the seventeenth level.
    if (m_inlineDepth > 16) {
        throw SqlError(217, 16,
                       QStringLiteral("Maximum stored procedure, function, trigger, or view "
                                      "nesting level exceeded (limit 32)."));
    }
    // The parameter list is stored as text and parsed again on each call. More arguments than
    // parameters gives 8144; fewer gives 313.
    SqlParser parameterParser(function->parametersSql);
    const std::vector<ParameterDefinition> parameters = parameterParser.ParseParameterList();
    if (expr.args.size() > parameters.size()) {
        throw SqlError(8144, 16,
                       QStringLiteral("Procedure or function %1 has too many arguments specified.")
                           .arg(function->name));
    }
    QHash<QString, Fragment> arguments;
    for (size_t i = 0; i < parameters.size(); ++i) {
        Fragment argument;
        if (i < expr.args.size()) {
            argument = Translate(*expr.args[i], scope);
        } else {
            throw SqlError(313, 16,
                           QStringLiteral("An insufficient number of arguments were supplied for "
                                          "the procedure or function %1.")
                               .arg(function->name));
        }
        Fragment converted;
        converted.type = parameters[i].type;
        // Each argument is converted to its parameter's type. Its SQL is then pasted wherever the
        // body names the parameter, once for each use.
        converted.sql = Converted(argument, parameters[i].type);
        arguments.insert(parameters[i].name.toLower(), converted);
    }
    // The body is translated with an empty scope, so it sees its own parameters but none of the
    // caller's columns.
    SqlParser bodyParser(function->body);
    const ExprPtr body = bodyParser.ParseStandaloneExpression();
    // The caller's arguments are saved and put back on both the normal and the exception path, so
    // a nested call sees only its own arguments and the caller gets its own back.
    const QHash<QString, Fragment> saved = std::exchange(m_functionArguments, arguments);
    ++m_inlineDepth;
    Fragment value;
    try {
        value = Translate(*body, Scope());
    } catch (...) {
        m_functionArguments = saved;
        --m_inlineDepth;
        throw;
    }
    m_functionArguments = saved;
    --m_inlineDepth;
    Fragment result;
    result.type = function->returnType;
    // The body's value is converted to the declared return type, and the fragment carries that
    // type.
    result.sql = Converted(value, function->returnType);
    return result;
}

SqlTranslator::Fragment SqlTranslator::Function(const Expr& expr, const Scope& scope)
{
    // A schema-qualified name is always a user function. Built-ins are matched by their upper-case
    // spellings, and any name not matched falls to UserFunction at the end.
    if (expr.parts.size() > 1) {
        return UserFunction(expr, scope);
    }
    const QString& name = expr.name;
    // Gives 174 with "n" or "low to high" arguments, e.g. "The left function requires 2
    // argument(s)."
    const auto argumentCount = [&](size_t low, size_t high) {
        if (expr.args.size() < low || expr.args.size() > high) {
            throw SqlError(174, 15,
                           QStringLiteral("The %1 function requires %2 argument(s).")
                               .arg(name.toLower())
                               .arg(low == high ? QString::number(low)
                                                : QStringLiteral("%1 to %2").arg(low).arg(high)));
        }
    };
    // Each call translates the argument again, and binds its parameters again.
    const auto arg = [&](size_t index) { return Translate(*expr.args[index], scope); };
    // The result is "1", meaning case-insensitive, unless the text has a collation that is case
    // sensitive.
    const auto caseFlag = [&](const Fragment& text) {
        return (!text.type.collation || text.type.collation->CaseInsensitive())
                   ? QStringLiteral("1")
                   : QStringLiteral("0");
    };
    const auto textResult = [&](const Fragment& source, int64_t length) {
        // A non-text source gives nvarchar(4000) before resizing. A missing collation is filled
        // with the database default.
        SqlType type = source.type.IsText() ? source.type : NVarChar(4000);
        if (!type.collation) {
            type.collation = &m_database.DefaultCollation();
        }
        return Resized(type, length);
    };
    // A date part may be written as a bare word (DAY) or as a string ('day'); any computed value
    // is unsupported.
    const auto constantText = [&](size_t index) -> QString {
        const Expr& argument = *expr.args[index];
        if (argument.kind == ExprKind::Column && argument.parts.size() == 1) {
            return argument.name;
        }
        if (argument.kind == ExprKind::Literal &&
            std::holds_alternative<QString>(argument.literal)) {
            return std::get<QString>(argument.literal);
        }
        throw SqlError::Unsupported(name, QStringLiteral("%1 with a computed date part").arg(name));
    };
    Fragment result;
    result.type = SqlType::Of(TypeKind::Int);
    // Aggregates
    if (name == QLatin1String("COUNT") || name == QLatin1String("COUNT_BIG")) {
        result.type =
            SqlType::Of(name == QLatin1String("COUNT") ? TypeKind::Int : TypeKind::BigInt);
        result.nullable = false;
        // COUNT(*) counts rows. COUNT(expr) counts non-null values, and with DISTINCT only
        // distinct ones.
        if (expr.star) {
            result.sql = QStringLiteral("count(*)");
        } else {
            argumentCount(1, 1);
            result.sql =
                QStringLiteral("count(%1%2)")
                    .arg(expr.distinct ? QStringLiteral("DISTINCT ") : QString(), arg(0).sql);
        }
        return result;
    }
    if (name == QLatin1String("SUM") || name == QLatin1String("AVG") ||
        name == QLatin1String("MIN") || name == QLatin1String("MAX")) {
        argumentCount(1, 1);
        const Fragment value = arg(0);
        const QString distinct = expr.distinct ? QStringLiteral("DISTINCT ") : QString();
        result.type = value.type;
        if (name == QLatin1String("SUM") || name == QLatin1String("AVG")) {
            // SUM and AVG take only numbers (8117). tinyint, smallint and bit add up as int, and a
            // decimal sum is decimal(38, s) with the input's scale.
            if (!value.type.IsNumeric()) {
                throw SqlError(
                    8117, 16,
                    QStringLiteral("Operand data type %1 is invalid for %2 operator.")
                        .arg(value.type.Name().section(QLatin1Char('('), 0, 0), name.toLower()));
            }
            if (value.type.kind == TypeKind::TinyInt || value.type.kind == TypeKind::SmallInt ||
                value.type.kind == TypeKind::Bit) {
                result.type = SqlType::Of(TypeKind::Int);
            }
            if (value.type.kind == TypeKind::Decimal) {
                result.type = SqlType::Decimal(38, value.type.scale);
            }
        }
        if (value.type.kind == TypeKind::Decimal && name == QLatin1String("SUM")) {
            result.sql = QStringLiteral("ks_decimal_sum(%1%2)").arg(distinct, value.sql);
        } else if (value.type.kind == TypeKind::Decimal && name == QLatin1String("AVG")) {
            // A decimal AVG keeps at least 6 decimal places and is cut to the result type.
            result.type.scale = std::max(value.type.scale, 6);
            result.sql = QStringLiteral("ks_decimal_truncate(ks_decimal_avg(%1%2), '%3')")
                             .arg(distinct, value.sql, TypeCode(result.type));
        } else if (name == QLatin1String("AVG") && value.type.IsInteger()) {
            // SQLite's avg returns a real, and the cast truncates it toward zero: the average of 1
            // and 2 is 1.5, which gives 1.
            result.sql = QStringLiteral("CAST(avg(%1%2) AS INTEGER)").arg(distinct, value.sql);
        } else if (name == QLatin1String("SUM")) {
            result.sql = QStringLiteral("sum(%1%2)").arg(distinct, value.sql);
        } else {
            // MIN and MAX map to SQLite's min and max and keep the input's type.
            result.sql = QStringLiteral("%1(%2%3)").arg(name.toLower(), distinct, value.sql);
        }
        return result;
    }
    if (name == QLatin1String("LEN")) {
        argumentCount(1, 1);
        Fragment value = arg(0);
        if (value.type.kind == TypeKind::Decimal) {
            value.sql = Converted(value, NVarChar(4000));
        }
        // LEN leaves out trailing spaces, so 'ab  ' gives 2, while binary values count every byte.
        // Decimals are turned into text first so that their digits are counted.
        result.sql = value.type.IsBinary()
                         ? QStringLiteral("length(%1)").arg(value.sql)
                         : QStringLiteral("length(rtrim(%1, ' '))").arg(value.sql);
        return result;
    }
    if (name == QLatin1String("DATALENGTH")) {
        argumentCount(1, 1);
        const Fragment value = arg(0);
        result.type = SqlType::Of(value.type.IsMax() ? TypeKind::BigInt : TypeKind::Int);
        // Unicode text counts two bytes per character. Other values have a fixed size by kind;
        // kinds not listed count 8 bytes, and a NULL value gives NULL.
        if (value.type.IsUnicode()) {
            result.sql = QStringLiteral("(2 * length(%1))").arg(value.sql);
        } else if (value.type.IsText() || value.type.IsBinary()) {
            result.sql = QStringLiteral("length(%1)").arg(value.sql);
        } else {
            int size = 8;
            switch (value.type.kind) {
            case TypeKind::Bit:
            case TypeKind::TinyInt:
                size = 1;
                break;
            case TypeKind::SmallInt:
                size = 2;
                break;
            case TypeKind::Int:
            case TypeKind::Real:
            case TypeKind::SmallDateTime:
                size = 4;
                break;
            case TypeKind::Date:
                size = 3;
                break;
            case TypeKind::Decimal:
                size = DecimalWireSize(value.type.precision);
                break;
            case TypeKind::UniqueIdentifier:
                size = UniqueIdentifier::kSize;
                break;
            default:
                break;
            }
            result.sql = QStringLiteral("(CASE WHEN %1 IS NULL THEN NULL ELSE %2 END)")
                             .arg(value.sql)
                             .arg(size);
        }
        return result;
    }
    if (name == QLatin1String("LEFT") || name == QLatin1String("RIGHT")) {
        argumentCount(2, 2);
        Fragment value = arg(0);
        if (!value.type.IsText() && !value.type.IsBinary()) {
            value.sql = Converted(value, NVarChar(4000));
            value.type = SqlType::Text(TypeKind::VarChar, 8000, &m_database.DefaultCollation());
        }
        const Fragment count = arg(1);
        const Expr& countExpr = *expr.args[1];
        // The result length is the smaller of the value's length and a literal count, so LEFT(col,
        // 3) on a varchar(50) is varchar(3). A count that is not a literal keeps the full length.
        int64_t length = value.type.IsMax() ? 1 << 30 : value.type.length;
        if (countExpr.kind == ExprKind::Literal &&
            std::holds_alternative<int64_t>(countExpr.literal)) {
            length = std::min(length, std::get<int64_t>(countExpr.literal));
        }
        result.type =
            value.type.IsBinary() ? Resized(value.type, length) : textResult(value, length);
        result.sql = name == QLatin1String("LEFT")
                         ? QStringLiteral("substr(%1, 1, %2)").arg(value.sql, count.sql)
                         : QStringLiteral("ks_right(%1, %2)").arg(value.sql, count.sql);
        return result;
    }
    if (name == QLatin1String("SUBSTRING")) {
        argumentCount(3, 3);
        const Fragment value = arg(0);
        result.type = value.type.IsBinary()
                          ? value.type
                          : textResult(value, value.type.IsMax() ? 1 << 30 : value.type.length);
        result.sql = QStringLiteral("substr(%1, %2, %3)").arg(value.sql, arg(1).sql, arg(2).sql);
        return result;
    }
    if (name == QLatin1String("UPPER") || name == QLatin1String("LOWER") ||
        name == QLatin1String("REVERSE") || name == QLatin1String("LTRIM") ||
        name == QLatin1String("RTRIM") || name == QLatin1String("TRIM")) {
        argumentCount(1, 1);
        const Fragment value = arg(0);
        result.type = textResult(value, value.type.IsMax() ? 1 << 30 : value.type.length);
        if (name == QLatin1String("LTRIM") || name == QLatin1String("RTRIM") ||
            name == QLatin1String("TRIM")) {
            // Trimming is limited to the space character, which is passed to SQLite's trim
            // functions explicitly.
            result.sql = QStringLiteral("%1(%2, ' ')").arg(name.toLower(), value.sql);
        } else {
            result.sql = QStringLiteral("ks_%1(%2)").arg(name.toLower(), value.sql);
        }
        return result;
    }
    if (name == QLatin1String("REPLACE")) {
        argumentCount(3, 3);
        const Fragment value = arg(0);
        result.type = textResult(value, 8000);
        result.sql = QStringLiteral("ks_replace(%1, %2, %3, %4)")
                         .arg(value.sql, arg(1).sql, arg(2).sql, caseFlag(value));
        return result;
    }
    if (name == QLatin1String("CHARINDEX")) {
        argumentCount(2, 3);
        const Fragment haystack = arg(1);
        // The case flag comes from the haystack, the second argument; the optional third argument
        // is the start position.
        result.sql = expr.args.size() == 3
                         ? QStringLiteral("ks_charindex(%1, %2, %3, %4)")
                               .arg(arg(0).sql, haystack.sql, arg(2).sql, caseFlag(haystack))
                         : QStringLiteral("ks_charindex(%1, %2, %3)")
                               .arg(arg(0).sql, haystack.sql, caseFlag(haystack));
        return result;
    }
    if (name == QLatin1String("ISNULL")) {
        argumentCount(2, 2);
        const Fragment value = arg(0);
        const Fragment fallback = arg(1);
        result.type = value.type;
        // The result takes the first argument's type, and it can be null only when the fallback
        // can.
        result.nullable = fallback.nullable;
        // The fallback takes the first argument's type, cut to its length as on the server.
        const bool convert = !fallback.nullLiteral && fallback.type != value.type;
        result.sql = QStringLiteral("ifnull(%1, %2)")
                         .arg(value.sql, convert ? Converted(fallback, value.type) : fallback.sql);
        return result;
    }
    if (name == QLatin1String("COALESCE")) {
        // Fewer than two arguments gives 174 through argumentCount.
        if (expr.args.size() < 2) {
            argumentCount(2, 2);
        }
        std::vector<Fragment> values;
        std::optional<SqlType> widest; // NULL as written has no type of its own
        for (size_t i = 0; i < expr.args.size(); ++i) {
            values.push_back(arg(i));
            if (!values.back().nullLiteral) {
                widest = widest ? Wider(*widest, values.back().type) : values.back().type;
            }
        }
        if (!widest) {
            // If every argument is NULL as written, there is no type to give the result, so 4127
            // is raised.
            throw SqlError(4127, 16,
                           QStringLiteral("At least one of the arguments to COALESCE must be an "
                                          "expression that is not the NULL constant."));
        }
        const SqlType type = *widest;
        QStringList items;
        result.nullable = true;
        for (const Fragment& value : values) {
            items << (!value.nullLiteral && NeedsConversion(value.type, type)
                          ? Converted(value, type)
                          : value.sql);
            // The result can be null only when every argument can.
            result.nullable = result.nullable && value.nullable;
        }
        result.type = type;
        result.sql = QStringLiteral("coalesce(%1)").arg(items.join(QStringLiteral(", ")));
        return result;
    }
    if (name == QLatin1String("NULLIF")) {
        argumentCount(2, 2);
        const Fragment value = arg(0);
        // NULLIF takes the first argument's type; only the SQL of both sides comes from Coerced.
        const auto [a, b] = Coerced(value, arg(1));
        result.type = value.type;
        result.sql = QStringLiteral("nullif(%1, %2)").arg(a, b);
        return result;
    }
    if (name == QLatin1String("ABS") || name == QLatin1String("FLOOR") ||
        name == QLatin1String("CEILING")) {
        argumentCount(1, 1);
        const Fragment value = arg(0);
        result.type = value.type;
        if (value.type.kind == TypeKind::Decimal) {
            // FLOOR and CEILING on a decimal give scale 0, while ABS keeps the scale.
            if (name != QLatin1String("ABS")) {
                result.type.scale = 0;
            }
            result.sql =
                QStringLiteral("ks_decimal_unary('%1', %2)").arg(name.toLower(), value.sql);
            return result;
        }
        result.sql = name == QLatin1String("ABS")
                         ? QStringLiteral("abs(%1)").arg(value.sql)
                         : QStringLiteral("ks_%1(%2)").arg(name.toLower(), value.sql);
        return result;
    }
    if (name == QLatin1String("ROUND")) {
        argumentCount(2, 3);
        const Fragment value = arg(0);
        result.type = value.type;
        // The optional third argument, truncation, defaults to 0.
        const QString truncate = expr.args.size() > 2 ? arg(2).sql : QStringLiteral("0");
        result.sql =
            value.type.kind == TypeKind::Decimal
                ? QStringLiteral("ks_decimal_round(%1, %2, %3, '%4')")
                      .arg(value.sql, arg(1).sql, truncate, TypeCode(value.type))
                : QStringLiteral("ks_round(%1, %2, %3)").arg(value.sql, arg(1).sql, truncate);
        return result;
    }
    if (name == QLatin1String("GETDATE") || name == QLatin1String("SYSDATETIME") ||
        name == QLatin1String("GETUTCDATE") || name == QLatin1String("SYSUTCDATETIME")) {
        argumentCount(0, 0);
        // UTC is chosen by the name; names starting with SYS give datetime2(7), the others
        // datetime.
        const bool utc = name.contains(QLatin1String("UTC"));
        result.type = name.startsWith(QLatin1String("SYS")) ? SqlType::DateTime2(7)
                                                            : SqlType::Of(TypeKind::DateTime);
        result.nullable = false;
        result.sql = utc ? QStringLiteral("ks_getutcdate()") : QStringLiteral("ks_getdate()");
        return result;
    }
    if (name == QLatin1String("YEAR") || name == QLatin1String("MONTH") ||
        name == QLatin1String("DAY")) {
        argumentCount(1, 1);
        Fragment value = arg(0);
        // A value that is not temporal is converted to datetime first, so a date written as text
        // works.
        if (!value.type.IsTemporal()) {
            value.sql = Converted(value, SqlType::Of(TypeKind::DateTime));
        }
        result.sql = QStringLiteral("ks_datepart('%1', %2)").arg(name.toLower(), value.sql);
        return result;
    }
    if (name == QLatin1String("DATEPART") || name == QLatin1String("DATEADD") ||
        name == QLatin1String("DATEDIFF")) {
        argumentCount(name == QLatin1String("DATEPART") ? 2 : 3,
                      name == QLatin1String("DATEPART") ? 2 : 3);
        const QString part = QuotedText(constantText(0));
        const auto temporal = [&](size_t index) {
            Fragment value = arg(index);
            if (!value.type.IsTemporal()) {
                value.sql = Converted(value, SqlType::Of(TypeKind::DateTime));
                value.type = SqlType::Of(TypeKind::DateTime);
            }
            return value;
        };
        if (name == QLatin1String("DATEPART")) {
            result.sql = QStringLiteral("ks_datepart(%1, %2)").arg(part, temporal(1).sql);
        } else if (name == QLatin1String("DATEADD")) {
            const Fragment date = temporal(2);
            // DATEADD keeps the type of its date argument.
            result.type = date.type;
            result.sql = QStringLiteral("ks_dateadd(%1, %2, %3)").arg(part, arg(1).sql, date.sql);
        } else {
            result.sql = QStringLiteral("ks_datediff(%1, %2, %3)")
                             .arg(part, temporal(1).sql, temporal(2).sql);
        }
        return result;
    }
    if (name == QLatin1String("OBJECT_ID")) {
        argumentCount(1, 2);
        const Expr& argument = *expr.args[0];
        if (argument.kind != ExprKind::Literal ||
            !std::holds_alternative<QString>(argument.literal)) {
            throw SqlError::Unsupported(QStringLiteral("OBJECT_ID"),
                                        QStringLiteral("OBJECT_ID of a computed name"));
        }
        // The name text is parsed as an expression. Only a column reference gives name parts, and
        // a parse error gives none, so the result is NULL.
        SqlParser parser(std::get<QString>(argument.literal));
        QStringList parts;
        try {
            std::vector<StatementPtr> ignored;
            const ExprPtr parsed = parser.ParseStandaloneExpression();
            if (parsed->kind == ExprKind::Column) {
                parts = parsed->parts;
            }
        } catch (const SqlError&) {
            parts.clear();
        }
        int64_t id = 0;
        if (!parts.isEmpty()) {
            const QString schema = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
            // A three-part name must name this database, and the schema must be the default one;
            // otherwise the id stays 0, which is written as NULL.
            const bool here =
                parts.size() < 3 || parts[0].compare(m_database.Name(), Qt::CaseInsensitive) == 0;
            if (here && IsDefaultSchema(schema)) {
                m_database.Refresh();
                id = m_database.ObjectId(parts.last());
            }
        }
        // The id is found when the statement is translated and is written into the SQL as a
        // constant.
        result.sql = id == 0 ? QStringLiteral("NULL") : QString::number(id);
        return result;
    }
    if (name == QLatin1String("DB_NAME") || name == QLatin1String("DB_ID")) {
        argumentCount(0, 1);
        // With no argument the current database comes from the session; with one, the name or id
        // is looked up in ks_catalog.databases.
        if (expr.args.empty()) {
            return SessionConstant(name);
        }
        const Fragment value = arg(0);
        if (name == QLatin1String("DB_NAME")) {
            result.type = SqlType::Sysname();
            result.sql =
                QStringLiteral("(SELECT name FROM ks_catalog.databases WHERE database_id = %1)")
                    .arg(value.sql);
        } else {
            result.sql =
                QStringLiteral("(SELECT database_id FROM ks_catalog.databases WHERE name = %1)")
                    .arg(value.sql);
        }
        return result;
    }
    if (name == QLatin1String("SERVERPROPERTY")) {
        argumentCount(1, 1);
        result.type = NVarChar(128);
        result.sql = QStringLiteral("ks_serverproperty(%1)").arg(arg(0).sql);
        return result;
    }
    if (name == QLatin1String("PARSENAME")) {
        argumentCount(2, 2);
        result.type = SqlType::Sysname();
        result.sql = QStringLiteral("ks_parsename(%1, %2)").arg(arg(0).sql, arg(1).sql);
        return result;
    }
    if (name == QLatin1String("NEWID")) {
        argumentCount(0, 0);
        result.type = SqlType::Of(TypeKind::UniqueIdentifier);
        result.nullable = false;
        result.sql = QStringLiteral("ks_newid()");
        return result;
    }
    if (name == QLatin1String("ISNUMERIC")) {
        argumentCount(1, 1);
        result.nullable = false;
        result.sql = QStringLiteral("ks_isnumeric(%1)").arg(arg(0).sql);
        return result;
    }
    if (name == QLatin1String("CONCAT")) {
        if (expr.args.size() < 2) {
            argumentCount(2, 2);
        }
        QStringList items;
        bool unicode = false;
        int64_t length = 0;
        for (size_t i = 0; i < expr.args.size(); ++i) {
            const Fragment value = arg(i);
            // The result is nvarchar if any argument is Unicode. Its length is the sum of the text
            // lengths, with each max or non-text argument counted as 30. Non-text arguments are
            // converted to nvarchar(4000).
            unicode = unicode || value.type.IsUnicode();
            length += value.type.IsText() && !value.type.IsMax() ? value.type.length : 30;
            items << (value.type.IsText() ? value.sql : Converted(value, NVarChar(4000)));
        }
        result.type = Resized(SqlType::Text(unicode ? TypeKind::NVarChar : TypeKind::VarChar, 1,
                                            &m_database.DefaultCollation()),
                              length);
        result.nullable = false;
        result.sql = QStringLiteral("ks_concat(%1)").arg(items.join(QStringLiteral(", ")));
        return result;
    }
    if (name == QLatin1String("SPACE") || name == QLatin1String("REPLICATE")) {
        argumentCount(name == QLatin1String("SPACE") ? 1 : 2,
                      name == QLatin1String("SPACE") ? 1 : 2);
        result.type = SqlType::Text(TypeKind::VarChar, 8000, &m_database.DefaultCollation());
        result.sql = name == QLatin1String("SPACE")
                         ? QStringLiteral("ks_space(%1)").arg(arg(0).sql)
                         : QStringLiteral("ks_replicate(%1, %2)").arg(arg(0).sql, arg(1).sql);
        return result;
    }
    if (name == QLatin1String("CHAR") || name == QLatin1String("NCHAR")) {
        argumentCount(1, 1);
        const bool unicode = name == QLatin1String("NCHAR");
        result.type = SqlType::Text(unicode ? TypeKind::NChar : TypeKind::Char, 1,
                                    &m_database.DefaultCollation());
        // NCHAR uses SQLite's char. CHAR passes the default code page's number to ks_char.
        result.sql = unicode ? QStringLiteral("char(%1)").arg(arg(0).sql)
                             : QStringLiteral("ks_char(%1, %2)")
                                   .arg(arg(0).sql)
                                   .arg(m_database.DefaultCollation().Page().Number());
        return result;
    }
    if (name == QLatin1String("ASCII") || name == QLatin1String("UNICODE")) {
        argumentCount(1, 1);
        const Fragment value = arg(0);
        // ASCII uses the code page of the value's collation, or of the database default when the
        // value has none.
        result.sql = name == QLatin1String("UNICODE")
                         ? QStringLiteral("unicode(%1)").arg(value.sql)
                         : QStringLiteral("ks_ascii(%1, %2)")
                               .arg(value.sql)
                               .arg((value.type.collation ? value.type.collation
                                                          : &m_database.DefaultCollation())
                                        ->Page()
                                        .Number());
        return result;
    }
    if (name == QLatin1String("SCOPE_IDENTITY") || name == QLatin1String("SUSER_SNAME") ||
        name == QLatin1String("SUSER_NAME") || name == QLatin1String("USER_NAME") ||
        name == QLatin1String("HOST_NAME") || name == QLatin1String("APP_NAME") ||
        name == QLatin1String("ERROR_NUMBER") || name == QLatin1String("ERROR_MESSAGE") ||
        name == QLatin1String("ERROR_SEVERITY") || name == QLatin1String("ERROR_STATE") ||
        name == QLatin1String("ERROR_LINE") || name == QLatin1String("ERROR_PROCEDURE")) {
        // These take no arguments, and their values come from the session through SessionConstant.
        argumentCount(0, 0);
        return SessionConstant(name);
    }
    return UserFunction(expr, scope);
}

} // namespace kestrin::sandbox
