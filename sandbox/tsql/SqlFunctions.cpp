/*
 * Implements the ks_ SQL functions that translated statements call inside SQLite, and registers
 * them on a connection. Each function reads its sqlite3_value arguments either as an owning
 * SqlValue or as a view of SQLite's UTF-16 text, and sets one result; an SqlError thrown inside
 * Guarded becomes an SQLite error string carrying the number, state, severity and message. SQL
 * types reach the functions as text codes made by TypeCode and parsed back by TypeFromCode,
 * decimals as storage blobs, and dates as canonical Timestamp text. LikePattern compiles a LIKE
 * pattern once so that it can be matched against many rows.
 */
#include "sandbox/tsql/SqlFunctions.h"

#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlValue.h"
#include "sandbox/tsql/Temporal.h"
#include "sandbox/tsql/UniqueIdentifier.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace kestrin::sandbox {

namespace {

// The storage class chooses the variant; text is read as UTF-16 and its byte count is halved to
// get the number of QChars; NULL and any other class give an empty SqlValue.
SqlValue ValueOf(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return int64_t(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    case SQLITE_TEXT:
        return QString(reinterpret_cast<const QChar*>(sqlite3_value_text16(value)),
                       sqlite3_value_bytes16(value) / 2);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(value)),
                          sqlite3_value_bytes(value));
    default:
        return {};
    }
}

// The view points into SQLite's own buffer, so it lasts only while the argument is unchanged;
// anything kept past the call is copied with toString.
QStringView TextView(sqlite3_value* value)
{
    const void* text = sqlite3_value_text16(value);
    return QStringView(static_cast<const char16_t*>(text), sqlite3_value_bytes16(value) / 2);
}

void SetResult(sqlite3_context* context, const SqlValue& value)
{
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        sqlite3_result_int64(context, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        sqlite3_result_double(context, *real);
    } else if (const auto* text = std::get_if<QString>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the data before returning, so the QString or
        // QByteArray may be destroyed afterwards; the length is in bytes, hence twice the UTF-16
        // size.
        sqlite3_result_text16(context, text->utf16(), int(text->size() * 2), SQLITE_TRANSIENT);
    } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        sqlite3_result_blob(context, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(context);
    }
}

void SetError(sqlite3_context* context, const SqlError& error)
{
    // The fields go in the order number, state, severity, message after "ks:", so they all travel
    // through SQLite's one error string; the message comes last, so any colons inside it stay
    // intact.
    const QByteArray text = QStringLiteral("ks:%1:%2:%3:%4")
                                .arg(error.Number())
                                .arg(error.State())
                                .arg(error.Severity())
                                .arg(error.Message())
                                .toUtf8();
    sqlite3_result_error(context, text.constData(), int(text.size()));
}

// Runs a function body, turning SqlError into the function's error.
template <typename Body> void Guarded(sqlite3_context* context, Body body)
{
    // Only SqlError is turned into an SQL error; any other exception passes through unchanged.
    try {
        body();
    } catch (const SqlError& error) {
        SetError(context, error);
    }
}

// Type arguments are constants of a handful of kinds; each thread parses each once.
SqlType TypeArgument(sqlite3_context*, sqlite3_value** argv, int index)
{
    // The cache is thread_local, so threads never share it and need no locking; an entry is added
    // for each distinct code and none is ever removed.
    thread_local QHash<QByteArray, SqlType> parsed;
    const QByteArray code(reinterpret_cast<const char*>(sqlite3_value_text(argv[index])),
                          sqlite3_value_bytes(argv[index]));
    auto found = parsed.find(code);
    if (found == parsed.end()) {
        // A malformed code yields the default SqlType from TypeFromCode, and that result is cached
        // like any other.
        found = parsed.insert(code, TypeFromCode(QString::fromUtf8(code)));
    }
    return found.value();
}

// ks_store(value, target type, source type): the target comes before the source here, the opposite
// of ks_convert.
void Store(sqlite3_context* context, int, sqlite3_value** argv)
{
    Guarded(context, [&] {
        const SqlType to = TypeArgument(context, argv, 1);
        const SqlType from = TypeArgument(context, argv, 2);
        SetResult(context, Assign(ValueOf(argv[0]), from, to));
    });
}

void ConvertFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    Guarded(context, [&] {
        const SqlType from = TypeArgument(context, argv, 1);
        const SqlType to = TypeArgument(context, argv, 2);
        // A NULL style argument becomes -1, which Convert receives as the style when none was
        // written.
        const int style =
            sqlite3_value_type(argv[3]) == SQLITE_NULL ? -1 : sqlite3_value_int(argv[3]);
        SetResult(context, Convert(ValueOf(argv[0]), from, to, style));
    });
}

void Like(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // A NULL value or pattern makes the result NULL, not false.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    QChar escape;
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        const QStringView text = TextView(argv[2]);
        // The escape must be exactly one character; an empty or longer escape is error 506, raised
        // without Guarded.
        if (text.size() != 1) {
            SetError(context, SqlError(506, 16,
                                       QStringLiteral("The invalid escape character \"%1\" was "
                                                      "specified in a LIKE predicate.")
                                           .arg(text.toString())));
            return;
        }
        escape = text[0];
    }
    const bool caseInsensitive = argc > 3 && sqlite3_value_int(argv[3]) != 0;
    // The pattern is read once per statement, not once per row, while it stays the same.
    const QStringView pattern = TextView(argv[1]);
    // Aux data slot 1 belongs to argument 1, the pattern, and SQLite keeps it for later rows only
    // while that argument is unchanged; Is also checks the escape and the case flag, which that
    // slot does not cover.
    auto* compiled = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 1));
    if (!compiled || !compiled->Is(pattern, escape, caseInsensitive)) {
        compiled = new LikePattern(pattern, escape, caseInsensitive);
        sqlite3_set_auxdata(context, 1, compiled,
                            [](void* data) { delete static_cast<LikePattern*>(data); });
        // SQLite may free it at once when it cannot keep it.
        compiled = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 1));
    }
    // When SQLite dropped the compiled pattern, this falls back to a one-off match that compiles
    // the pattern again for this row.
    sqlite3_result_int(context,
                       compiled ? compiled->Matches(TextView(argv[0]))
                                : LikeMatches(TextView(argv[0]), pattern, escape, caseInsensitive));
}

template <typename Transform>
void TextFunction(sqlite3_context* context, sqlite3_value* value, Transform transform)
{
    // NULL stays NULL; a non-text argument is read as its text form before the transform runs.
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    SetResult(context, transform(TextView(value).toString()));
}

void Upper(sqlite3_context* context, int, sqlite3_value** argv)
{
    TextFunction(context, argv[0], [](const QString& text) { return text.toUpper(); });
}

void Lower(sqlite3_context* context, int, sqlite3_value** argv)
{
    TextFunction(context, argv[0], [](const QString& text) { return text.toLower(); });
}

void Reverse(sqlite3_context* context, int, sqlite3_value** argv)
{
    TextFunction(context, argv[0], [](QString text) {
        // The QChars, that is the UTF-16 code units, are reversed one by one.
        std::reverse(text.begin(), text.end());
        return text;
    });
}

void Right(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const int64_t count = sqlite3_value_int64(argv[1]);
    // A negative count is error 536; a count beyond the length yields the whole value.
    if (count < 0) {
        SetError(context, SqlError(536, 16,
                                   QStringLiteral("Invalid length parameter passed to the right "
                                                  "function.")));
        return;
    }
    // Blobs keep their bytes and are cut by bytes; every other value is cut as text.
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        const QByteArray bytes = std::get<QByteArray>(ValueOf(argv[0]));
        SetResult(context, bytes.right(qsizetype(count)));
        return;
    }
    SetResult(context, TextView(argv[0]).right(qsizetype(count)).toString());
}

void Replace(sqlite3_context* context, int, sqlite3_value** argv)
{
    for (int i = 0; i < 3; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    }
    // A nonzero fourth argument makes the search and replace ignore case.
    const Qt::CaseSensitivity sensitivity =
        sqlite3_value_int(argv[3]) != 0 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString text = TextView(argv[0]).toString();
    const QString find = TextView(argv[1]).toString();
    // An empty search string leaves the text unchanged instead of inserting the replacement
    // between every pair of characters.
    if (!find.isEmpty()) {
        text.replace(find, TextView(argv[2]).toString(), sensitivity);
    }
    SetResult(context, text);
}

void CharIndex(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // ks_charindex(find, within[, start], case flag): the case flag is always the last argument,
    // so the 3- and 4-argument forms share this body.
    const Qt::CaseSensitivity sensitivity =
        sqlite3_value_int(argv[argc - 1]) != 0 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // A start below 1 counts as 1; the server's start is 1-based, while indexOf is 0-based.
    const int64_t start = argc > 3 ? std::max<int64_t>(1, sqlite3_value_int64(argv[2])) : 1;
    const qsizetype found =
        TextView(argv[1]).indexOf(TextView(argv[0]), qsizetype(start - 1), sensitivity);
    // indexOf returns -1 when nothing is found, so the result is 0; e.g. 'b' in "abc" is found at
    // 1 and reported as 2.
    sqlite3_result_int64(context, found + 1);
}

bool IsIntegerValue(sqlite3_value* value)
{
    return sqlite3_value_type(value) == SQLITE_INTEGER;
}

double RealOf(sqlite3_value* value)
{
    return sqlite3_value_double(value);
}

// Division and modulo: integers stay integers, and a zero divisor is the server's error 8134.
// Integer arithmetic kept in its type: SQLite computes in 64 bits and makes an overflow of those
// a real.
void IntegerResult(sqlite3_context* context, int, sqlite3_value** argv)
{
    // ks_integer(value, type): an integer result is checked against the range of the given type;
    // any other non-NULL value means SQLite's 64-bit arithmetic overflowed into a real, so error
    // 8115 is raised.
    Guarded(context, [&] {
        const SqlType type = TypeArgument(context, argv, 1);
        switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL:
            sqlite3_result_null(context);
            return;
        case SQLITE_INTEGER:
            sqlite3_result_int64(context, CheckedInteger(sqlite3_value_int64(argv[0]), type));
            return;
        default:
            throw SqlError::Overflow(type.Name());
        }
    });
}

template <typename Integers, typename Reals>
void DivisionLike(sqlite3_context* context, sqlite3_value** argv, Integers integers, Reals reals)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Integer semantics apply only when both operands are SQLite integers; one real operand makes
    // both reals, so 7 / 2 is 3 but 7.0 / 2 is 3.5.
    const bool integral = IsIntegerValue(argv[0]) && IsIntegerValue(argv[1]);
    // The zero test follows the same choice, an integer test for two integers and a real test
    // otherwise, and the error goes out before any division runs.
    if (integral ? sqlite3_value_int64(argv[1]) == 0 : RealOf(argv[1]) == 0.0) {
        SetError(context, SqlError(8134, 16, QStringLiteral("Divide by zero error encountered.")));
        return;
    }
    if (integral) {
        const int64_t a = sqlite3_value_int64(argv[0]);
        const int64_t b = sqlite3_value_int64(argv[1]);
        if (a == std::numeric_limits<int64_t>::min() && b == -1) {
            // The one quotient that does not fit (and traps on the processor).
            SetError(context, SqlError::Overflow(QStringLiteral("bigint")));
            return;
        }
        // C++ division truncates toward zero, and % keeps the dividend's sign: -7 / 2 is -3 and -7
        // % 2 is -1.
        sqlite3_result_int64(context, integers(a, b));
    } else {
        // std::fmod also keeps the dividend's sign, so real modulo agrees with the integer case.
        sqlite3_result_double(context, reals(RealOf(argv[0]), RealOf(argv[1])));
    }
}

void Divide(sqlite3_context* context, int, sqlite3_value** argv)
{
    DivisionLike(
        context, argv, [](int64_t a, int64_t b) { return a / b; },
        [](double a, double b) { return a / b; });
}

void Modulo(sqlite3_context* context, int, sqlite3_value** argv)
{
    DivisionLike(
        context, argv, [](int64_t a, int64_t b) { return a % b; },
        [](double a, double b) { return std::fmod(a, b); });
}

template <typename Operation>
void Rounding(sqlite3_context* context, sqlite3_value* value, Operation operation)
{
    // NULL stays NULL and an integer is already whole, so it is returned unchanged; a real is
    // floored or ceiled but stays a real.
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(context);
    } else if (IsIntegerValue(value)) {
        sqlite3_result_int64(context, sqlite3_value_int64(value));
    } else {
        sqlite3_result_double(context, operation(RealOf(value)));
    }
}

void Floor(sqlite3_context* context, int, sqlite3_value** argv)
{
    Rounding(context, argv[0], [](double v) { return std::floor(v); });
}

void Ceiling(sqlite3_context* context, int, sqlite3_value** argv)
{
    Rounding(context, argv[0], [](double v) { return std::ceil(v); });
}

// ROUND(value, digits[, truncate]) of an integer or a float.
void Round(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Digits are clamped to [-38, 38] so that the power of ten stays finite; a negative count
    // rounds before the point.
    const int digits = std::clamp(sqlite3_value_int(argv[1]), -38, 38);
    const bool truncate = sqlite3_value_int(argv[2]) != 0;
    const double factor = std::pow(10.0, digits);
    const double scaled = RealOf(argv[0]) * factor;
    // Example: ROUND(1234, -2) gives factor 0.01, scaled 12.34, rounded 12, result 1200;
    // std::round sends halves away from zero, so 2.5 becomes 3.
    const double rounded = (truncate ? std::trunc(scaled) : std::round(scaled)) / factor;
    if (IsIntegerValue(argv[0])) {
        // 9223372036854775808 is 2^63, exact as a double; the negated test also rejects NaN before
        // the cast to int64_t.
        if (!(std::fabs(rounded) < 9223372036854775808.0)) {
            SetError(context, SqlError::Overflow(QStringLiteral("bigint")));
            return;
        }
        sqlite3_result_int64(context, int64_t(rounded));
    } else {
        sqlite3_result_double(context, rounded);
    }
}

// Decimal arguments are storage bytes; NULL in gives NULL out.
bool AnyNull(sqlite3_value** argv, std::initializer_list<int> indexes)
{
    // The first NULL found ends the scan.
    for (const int index : indexes) {
        if (sqlite3_value_type(argv[index]) == SQLITE_NULL) {
            return true;
        }
    }
    return false;
}

Decimal DecimalArgument(sqlite3_value* value)
{
    return StoredDecimal(ValueOf(value));
}

void SetDecimal(sqlite3_context* context, const std::optional<Decimal>& decimal)
{
    if (!decimal) {
        // Throwing means this must run inside Guarded; a nullopt means the value did not fit its
        // precision.
        throw SqlError::Overflow(QStringLiteral("numeric"));
    }
    SetResult(context, decimal->Storage());
}

// ks_decimal(operator, a, b, result type): + - * / % of two decimals.
void DecimalArithmetic(sqlite3_context* context, int, sqlite3_value** argv)
{
    // Only the operands are checked for NULL; the operator at index 0 and the type at index 3 are
    // not.
    if (AnyNull(argv, {1, 2})) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const QStringView op = TextView(argv[0]);
        const Decimal a = DecimalArgument(argv[1]);
        const Decimal b = DecimalArgument(argv[2]);
        const SqlType type = TypeArgument(context, argv, 3);
        // Any operator text other than -, *, / and % is treated as addition.
        DecimalOperation operation = DecimalOperation::Add;
        if (op == u"-") {
            operation = DecimalOperation::Subtract;
        } else if (op == u"*") {
            operation = DecimalOperation::Multiply;
        } else if (op == u"/" || op == u"%") {
            // A zero divisor is caught here because Calculate requires a nonzero divisor for
            // Divide and Modulo.
            if (b.Sign() == 0) {
                throw SqlError(8134, 16, QStringLiteral("Divide by zero error encountered."));
            }
            operation = op == u"/" ? DecimalOperation::Divide : DecimalOperation::Modulo;
        }
        // The result type's precision and scale bound the exact result; when it does not fit,
        // SetDecimal raises 8115.
        SetDecimal(context, Decimal::Calculate(operation, a, b, type.precision, type.scale));
    });
}

// ks_decimal_unary(function, a): negation, ABS, FLOOR and CEILING.
void DecimalUnary(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (AnyNull(argv, {1})) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const QStringView function = TextView(argv[0]);
        const Decimal a = DecimalArgument(argv[1]);
        // Any function name other than "-", "abs" and "floor" is taken as ceiling.
        SetDecimal(context, function == u"-"       ? a.Negated()
                            : function == u"abs"   ? a.Absolute()
                            : function == u"floor" ? a.Floor()
                                                   : a.Ceiling());
    });
}

// ks_decimal_round(a, digits, truncate, type)
void DecimalRound(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (AnyNull(argv, {0, 1})) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const SqlType type = TypeArgument(context, argv, 3);
        // The digits are clamped to [-76, 38]; a negative value rounds to the left of the point.
        const int digits = std::clamp(sqlite3_value_int(argv[1]), -2 * Decimal::kMaxPrecision,
                                      Decimal::kMaxPrecision);
        // The truncate flag comes from argument 2; the value keeps its scale, and the result
        // type's precision decides overflow.
        SetDecimal(context, DecimalArgument(argv[0]).Rounded(
                                digits, sqlite3_value_int(argv[2]) != 0, type.precision));
    });
}

// ks_decimal_truncate(a, type): the value cut (not rounded) to the type's scale.
void DecimalTruncate(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (AnyNull(argv, {0})) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const SqlType type = TypeArgument(context, argv, 1);
        // Fitted with truncate set cuts the digits beyond the scale, e.g. 1.239 to scale 2 gives
        // 1.23; it fails only when the integer part needs more digits than precision minus scale.
        SetDecimal(context, DecimalArgument(argv[0]).Fitted(type.precision, type.scale, true));
    });
}

// SUM and AVG of decimals: exact, up to 38 digits. AVG keeps every digit it can; the caller
// cuts it to the result's scale.
// SQLite's aggregate memory is zeroed and aligned for 8 bytes only: the sum (zero bytes are 0)
// goes in and out by copy.
struct DecimalSum
{
    unsigned char sum[sizeof(Decimal)];
    // The number of non-NULL rows added, so that the final step can tell "no rows" from a sum of
    // zero.
    int64_t count;
    // Set after an overflow, so that later rows are skipped and the final result is NULL.
    bool failed;

    Decimal Sum() const
    {
        static_assert(std::is_trivially_copyable_v<Decimal>);
        Decimal value;
        std::memcpy(&value, sum, sizeof value);
        return value;
    }
    void SetSum(const Decimal& value) { std::memcpy(sum, &value, sizeof value); }
};

void DecimalSumStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    // SQLite allocates this block zeroed on the first call; a null pointer, from failed
    // allocation, skips the row.
    auto* state = static_cast<DecimalSum*>(sqlite3_aggregate_context(context, sizeof(DecimalSum)));
    if (!state || state->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        return;
    }
    Guarded(context, [&] {
        const Decimal value = DecimalArgument(argv[0]);
        const Decimal before = state->Sum();
        // The sum takes the larger of the two scales at full precision, so it keeps the widest
        // scale seen: 1.5 + 2.25 gives 3.75 at scale 2.
        const std::optional<Decimal> sum =
            Decimal::Calculate(DecimalOperation::Add, before, value, Decimal::kMaxPrecision,
                               std::max(before.Scale(), value.Scale()));
        if (!sum) {
            // The flag is set before the throw, so the error is raised once and every later row is
            // ignored.
            state->failed = true;
            throw SqlError::Overflow(QStringLiteral("numeric"));
        }
        state->SetSum(*sum);
        ++state->count;
    });
}

void DecimalSumFinal(sqlite3_context* context)
{
    auto* state = static_cast<DecimalSum*>(sqlite3_aggregate_context(context, 0));
    // No non-NULL rows, or an earlier overflow, gives NULL.
    if (!state || state->count == 0 || state->failed) {
        sqlite3_result_null(context);
        return;
    }
    // The sum goes out at the scale it built up; fitting it to the result type is left to the
    // caller.
    SetResult(context, state->Sum().Storage());
}

void DecimalAverageFinal(sqlite3_context* context)
{
    auto* state = static_cast<DecimalSum*>(sqlite3_aggregate_context(context, 0));
    if (!state || state->count == 0 || state->failed) {
        sqlite3_result_null(context);
        return;
    }
    const Decimal sum = state->Sum();
    // The scale leaves just room for the sum's integer digits within 38: a sum of 123.45 has 3
    // integer digits, giving scale 35, and a sum below 1 counts as 1 digit, giving scale 37.
    const int scale = Decimal::kMaxPrecision - std::max(1, sum.IntegerDigits());
    SetResult(context, Decimal::Calculate(DecimalOperation::Divide, sum, Decimal::Of(state->count),
                                          Decimal::kMaxPrecision, scale)
                           ->Storage());
}

QString NowText(bool utc)
{
    const QDateTime now = utc ? QDateTime::currentDateTimeUtc() : QDateTime::currentDateTime();
    // Days are counted from 0001-01-01 via Julian day numbers, and ticks are 100 ns units:
    // milliseconds times 10000.
    const Timestamp stamp{now.date().toJulianDay() - QDate(1, 1, 1).toJulianDay(),
                          int64_t(now.time().msecsSinceStartOfDay()) * 10'000};
    return stamp.Canonical();
}

void GetDate(sqlite3_context* context, int, sqlite3_value**)
{
    // Registered as non-deterministic, so SQLite computes it again at each call instead of reusing
    // one result.
    SetResult(context, NowText(false));
}

void GetUtcDate(sqlite3_context* context, int, sqlite3_value**)
{
    SetResult(context, NowText(true));
}

enum class DatePart {
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Week,
    Weekday,
    Hour,
    Minute,
    Second,
    Millisecond
};

std::optional<DatePart> DatePartOf(const QString& name)
{
    // The name is lower-cased first; each part accepts its full name and the short forms listed.
    const QString part = name.toLower();
    if (part == QLatin1String("year") || part == QLatin1String("yy") ||
        part == QLatin1String("yyyy"))
        return DatePart::Year;
    if (part == QLatin1String("quarter") || part == QLatin1String("qq") ||
        part == QLatin1String("q"))
        return DatePart::Quarter;
    if (part == QLatin1String("month") || part == QLatin1String("mm") || part == QLatin1String("m"))
        return DatePart::Month;
    if (part == QLatin1String("dayofyear") || part == QLatin1String("dy") ||
        part == QLatin1String("y"))
        return DatePart::DayOfYear;
    if (part == QLatin1String("day") || part == QLatin1String("dd") || part == QLatin1String("d"))
        return DatePart::Day;
    if (part == QLatin1String("week") || part == QLatin1String("wk") || part == QLatin1String("ww"))
        return DatePart::Week;
    if (part == QLatin1String("weekday") || part == QLatin1String("dw"))
        return DatePart::Weekday;
    if (part == QLatin1String("hour") || part == QLatin1String("hh"))
        return DatePart::Hour;
    if (part == QLatin1String("minute") || part == QLatin1String("mi") ||
        part == QLatin1String("n"))
        return DatePart::Minute;
    if (part == QLatin1String("second") || part == QLatin1String("ss") ||
        part == QLatin1String("s"))
        return DatePart::Second;
    if (part == QLatin1String("millisecond") || part == QLatin1String("ms"))
        return DatePart::Millisecond;
    return std::nullopt;
}

DatePart PartArgument(sqlite3_value* value)
{
    const std::optional<DatePart> part = DatePartOf(TextView(value).toString());
    if (!part) {
        // An unknown datepart is error 155, which the Guarded caller turns into the function's
        // error.
        throw SqlError(155, 15,
                       QStringLiteral("'%1' is not a recognized datepart option.")
                           .arg(TextView(value).toString()));
    }
    return *part;
}

Timestamp TimestampArgument(sqlite3_value* value)
{
    const std::optional<Timestamp> stamp = Timestamp::Parse(TextView(value));
    if (!stamp) {
        // Text that Timestamp cannot parse is error 241.
        throw SqlError(241, 16,
                       QStringLiteral("Conversion failed when converting date and/or time from "
                                      "character string."));
    }
    return *stamp;
}

QDateTime ToDateTime(const Timestamp& stamp)
{
    // The QDateTime is built in UTC so that no time-zone or daylight shift changes the fields;
    // ticks below a millisecond are dropped.
    return QDateTime(QDate::fromJulianDay(stamp.days + QDate(1, 1, 1).toJulianDay()),
                     QTime::fromMSecsSinceStartOfDay(int(stamp.ticks / 10'000)), Qt::UTC);
}

Timestamp FromDateTime(const QDateTime& time, int64_t subMillisecondTicks)
{
    // QTime holds milliseconds only, so the caller passes back the ticks below a millisecond to
    // keep the full precision.
    return {time.date().toJulianDay() - QDate(1, 1, 1).toJulianDay(),
            int64_t(time.time().msecsSinceStartOfDay()) * 10'000 + subMillisecondTicks};
}

void DatePartFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // Only the date argument is checked for NULL; the datepart name must be text.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const DatePart part = PartArgument(argv[0]);
        const Timestamp stamp = TimestampArgument(argv[1]);
        const QDateTime time = ToDateTime(stamp);
        const QDate date = time.date();
        int64_t result = 0;
        switch (part) {
        case DatePart::Year:
            result = date.year();
            break;
        case DatePart::Quarter:
            // Months 1 to 3 give quarter 1; month 5 gives (4 / 3) + 1 = 2.
            result = (date.month() - 1) / 3 + 1;
            break;
        case DatePart::Month:
            result = date.month();
            break;
        case DatePart::DayOfYear:
            result = date.dayOfYear();
            break;
        case DatePart::Day:
            result = date.day();
            break;
        case DatePart::Week:
            // dayOfWeek() % 7 makes Sunday 0 and Saturday 6, so weeks start on Sunday and week 1
            // holds January 1; with January 1 on a Saturday, day of year 2 gives (2 + 6 - 1) / 7 +
            // 1 = 2.
            result = (date.dayOfYear() + QDate(date.year(), 1, 1).dayOfWeek() % 7 - 1) / 7 + 1;
            break;
        case DatePart::Weekday:
            result = date.dayOfWeek() % 7 + 1; // Sunday is 1 with us_english
            break;
        case DatePart::Hour:
            result = time.time().hour();
            break;
        case DatePart::Minute:
            result = time.time().minute();
            break;
        case DatePart::Second:
            result = time.time().second();
            break;
        case DatePart::Millisecond:
            result = time.time().msec();
            break;
        }
        sqlite3_result_int64(context, result);
    });
}

void DateAdd(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const DatePart part = PartArgument(argv[0]);
        // The amount is 64-bit here, but years, quarters and months are cast to int before they
        // are added.
        const int64_t amount = sqlite3_value_int64(argv[1]);
        const Timestamp stamp = TimestampArgument(argv[2]);
        const QDateTime time = ToDateTime(stamp);
        QDateTime moved;
        switch (part) {
        case DatePart::Year:
            moved = time.addYears(int(amount));
            break;
        case DatePart::Quarter:
            moved = time.addMonths(int(amount * 3));
            break;
        case DatePart::Month:
            moved = time.addMonths(int(amount));
            break;
        case DatePart::Week:
            moved = time.addDays(amount * 7);
            break;
        case DatePart::Hour:
            moved = time.addSecs(amount * 3600);
            break;
        case DatePart::Minute:
            moved = time.addSecs(amount * 60);
            break;
        case DatePart::Second:
            moved = time.addSecs(amount);
            break;
        case DatePart::Millisecond:
            moved = time.addMSecs(amount);
            break;
        default:
            // Day, DayOfYear and Weekday all add days.
            moved = time.addDays(amount);
            break;
        }
        // The ticks below a millisecond of the original value are carried over to the moved one.
        SetResult(context, FromDateTime(moved, stamp.ticks % 10'000).Canonical());
    });
}

void DateDiff(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    Guarded(context, [&] {
        const DatePart part = PartArgument(argv[0]);
        const Timestamp from = TimestampArgument(argv[1]);
        const Timestamp to = TimestampArgument(argv[2]);
        const QDate a = ToDateTime(from).date();
        const QDate b = ToDateTime(to).date();
        // DATEDIFF counts boundaries crossed, not whole units elapsed: the year case compares
        // years only, so the last day of one year to the first of the next gives 1.
        const int64_t days = to.days - from.days;
        // Each side is truncated to whole seconds before the difference, so 0.9 s to 1.1 s counts
        // as 1 second.
        const int64_t seconds = days * 86'400 + to.ticks / Timestamp::kTicksPerSecond -
                                from.ticks / Timestamp::kTicksPerSecond;
        int64_t result = 0;
        switch (part) {
        case DatePart::Year:
            result = b.year() - a.year();
            break;
        case DatePart::Quarter:
            result = (b.year() - a.year()) * 4 + (b.month() - 1) / 3 - (a.month() - 1) / 3;
            break;
        case DatePart::Month:
            result = (b.year() - a.year()) * 12 + b.month() - a.month();
            break;
        case DatePart::Week:
            // Shifting by the start's weekday (Sunday 0) counts Saturday-to-Sunday crossings: from
            // a Saturday to the next day gives (1 + 6) / 7 = 1.
            result = (days + a.dayOfWeek() % 7) / 7;
            break;
        case DatePart::Hour:
            result = (to.days * 24 + to.ticks / (3600 * Timestamp::kTicksPerSecond)) -
                     (from.days * 24 + from.ticks / (3600 * Timestamp::kTicksPerSecond));
            break;
        case DatePart::Minute:
            result = (to.days * 1440 + to.ticks / (60 * Timestamp::kTicksPerSecond)) -
                     (from.days * 1440 + from.ticks / (60 * Timestamp::kTicksPerSecond));
            break;
        case DatePart::Second:
            result = seconds;
            break;
        case DatePart::Millisecond:
            // Each side is truncated to whole milliseconds before subtracting.
            result = days * 86'400'000 + to.ticks / 10'000 - from.ticks / 10'000;
            break;
        default:
            // Day, DayOfYear and Weekday count days.
            result = days;
            break;
        }
        sqlite3_result_int64(context, result);
    });
}

void ParseName(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The name is split on every dot, even a dot inside brackets; more than four parts, or a part
    // number outside 1 to the part count, gives NULL.
    const QStringList parts = TextView(argv[0]).toString().split(QLatin1Char('.'));
    const int64_t which = sqlite3_value_int64(argv[1]);
    if (parts.size() > 4 || which < 1 || which > parts.size()) {
        sqlite3_result_null(context);
        return;
    }
    // Part 1 is the rightmost part: "db.dbo.t" with 2 gives "dbo".
    QString part = parts[parts.size() - qsizetype(which)];
    // The brackets are removed only when the part both starts and ends with one.
    if (part.startsWith(QLatin1Char('[')) && part.endsWith(QLatin1Char(']'))) {
        part = part.mid(1, part.size() - 2);
    }
    // An empty part, as in "db..t" asked for part 2, gives NULL.
    if (part.isEmpty()) {
        sqlite3_result_null(context);
        return;
    }
    SetResult(context, part);
}

void ServerPropertyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // An unknown property comes back as an empty string and becomes NULL.
    const QString value = ServerProperty(TextView(argv[0]).toString());
    if (value.isEmpty()) {
        sqlite3_result_null(context);
    } else {
        SetResult(context, value);
    }
}

void NewId(sqlite3_context* context, int, sqlite3_value**)
{
    SetResult(context, UniqueIdentifier::Random().Storage());
}

void IsNumeric(sqlite3_context* context, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_int(context, 1);
        return;
    case SQLITE_TEXT: {
        bool ok = false;
        // Text counts as numeric when its trimmed form parses as a double; integers and reals are
        // always numeric, and NULL and blobs give 0.
        [[maybe_unused]] const double number = TextView(argv[0]).trimmed().toDouble(&ok);
        sqlite3_result_int(context, ok ? 1 : 0);
        return;
    }
    default:
        sqlite3_result_int(context, 0);
    }
}

void Concat(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    QString text;
    for (int i = 0; i < argc; ++i) {
        // NULL arguments are skipped, so all NULLs, or no arguments at all, give an empty string
        // rather than NULL; non-text arguments are read as text.
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL) {
            text += TextView(argv[i]);
        }
    }
    SetResult(context, text);
}

void Replicate(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        sqlite3_value_int64(argv[1]) < 0) {
        sqlite3_result_null(context);
        return;
    }
    // The repetition count is capped at 2^20.
    const int64_t count = std::min<int64_t>(sqlite3_value_int64(argv[1]), 1 << 20);
    SetResult(context, TextView(argv[0]).toString().repeated(qsizetype(count)));
}

void Space(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_int64(argv[0]) < 0) {
        sqlite3_result_null(context);
        return;
    }
    // At most 8000 spaces are produced.
    const int64_t count = std::min<int64_t>(sqlite3_value_int64(argv[0]), 8000);
    SetResult(context, QString(qsizetype(count), QLatin1Char(' ')));
}

// CHAR(n): the character of byte n in the code page.
void Char(sqlite3_context* context, int, sqlite3_value** argv)
{
    const CodePage* page = CodePage::ForNumber(sqlite3_value_int(argv[1]));
    const int64_t byte = sqlite3_value_int64(argv[0]);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || byte < 0 || byte > 255 || !page) {
        sqlite3_result_null(context);
        return;
    }
    // The one byte is decoded through the code page chosen by the number in argument 1.
    SetResult(context, page->Decode(QByteArray(1, char(byte))));
}

// ASCII(s): the code page byte of the first character.
void Ascii(sqlite3_context* context, int, sqlite3_value** argv)
{
    const CodePage* page = CodePage::ForNumber(sqlite3_value_int(argv[1]));
    const QStringView text = TextView(argv[0]);
    // NULL, empty text or an unknown code page gives NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || text.isEmpty() || !page) {
        sqlite3_result_null(context);
        return;
    }
    // Only the first byte of the first character's encoding is returned, read as unsigned, 0 to
    // 255.
    sqlite3_result_int(context, uint8_t(page->Encode(text.left(1)).at(0)));
}

using Function = void (*)(sqlite3_context*, int, sqlite3_value**);

struct Registration
{
    // The SQL name; the same name may be registered again with another argument count.
    const char* name;
    // The argument count SQLite matches calls against; -1 accepts any count.
    int arguments;
    Function function;
    // Sets SQLITE_DETERMINISTIC, letting SQLite treat equal arguments as giving equal results.
    bool deterministic;
};

// ks_charindex appears twice, for 3 and 4 arguments, both served by CharIndex; only the clock and
// the random id are non-deterministic.
constexpr Registration kFunctions[] = {
    {"ks_store", 3, Store, true},
    {"ks_convert", 4, ConvertFunction, true},
    {"ks_like", 4, Like, true},
    {"ks_upper", 1, Upper, true},
    {"ks_lower", 1, Lower, true},
    {"ks_reverse", 1, Reverse, true},
    {"ks_right", 2, Right, true},
    {"ks_replace", 4, Replace, true},
    {"ks_charindex", 3, CharIndex, true},
    {"ks_charindex", 4, CharIndex, true},
    {"ks_integer", 2, IntegerResult, true},
    {"ks_divide", 2, Divide, true},
    {"ks_modulo", 2, Modulo, true},
    {"ks_floor", 1, Floor, true},
    {"ks_ceiling", 1, Ceiling, true},
    {"ks_round", 3, Round, true},
    {"ks_decimal", 4, DecimalArithmetic, true},
    {"ks_decimal_unary", 2, DecimalUnary, true},
    {"ks_decimal_round", 4, DecimalRound, true},
    {"ks_decimal_truncate", 2, DecimalTruncate, true},
    {"ks_getdate", 0, GetDate, false},
    {"ks_getutcdate", 0, GetUtcDate, false},
    {"ks_datepart", 2, DatePartFunction, true},
    {"ks_dateadd", 3, DateAdd, true},
    {"ks_datediff", 3, DateDiff, true},
    {"ks_parsename", 2, ParseName, true},
    {"ks_serverproperty", 1, ServerPropertyFunction, true},
    {"ks_newid", 0, NewId, false},
    {"ks_isnumeric", 1, IsNumeric, true},
    {"ks_concat", -1, Concat, true},
    {"ks_replicate", 2, Replicate, true},
    {"ks_space", 1, Space, true},
    {"ks_char", 2, Char, true},
    {"ks_ascii", 2, Ascii, true},
};

} // namespace

void RegisterFunctions(sqlite3* db)
{
    for (const Registration& registration : kFunctions) {
        // SQLITE_UTF8 names the text encoding the functions prefer; only the scalar callback is
        // set, and no user data or destructor is passed.
        sqlite3_create_function_v2(db, registration.name, registration.arguments,
                                   SQLITE_UTF8 |
                                       (registration.deterministic ? SQLITE_DETERMINISTIC : 0),
                                   nullptr, registration.function, nullptr, nullptr, nullptr);
    }
    constexpr int kAggregate = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // Both aggregates share the step function and the DecimalSum state; only the final function
    // differs.
    sqlite3_create_function_v2(db, "ks_decimal_sum", 1, kAggregate, nullptr, nullptr,
                               DecimalSumStep, DecimalSumFinal, nullptr);
    sqlite3_create_function_v2(db, "ks_decimal_avg", 1, kAggregate, nullptr, nullptr,
                               DecimalSumStep, DecimalAverageFinal, nullptr);
}

QString TypeCode(const SqlType& type)
{
    // The code is "kind,length,precision,scale,collation", with an empty last field when there is
    // no collation; TypeFromCode splits on the commas, so a collation name must not contain one.
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(int(type.kind))
        .arg(type.length)
        .arg(type.precision)
        .arg(type.scale)
        .arg(type.collation ? type.collation->Name() : QString());
}

SqlType TypeFromCode(const QString& code)
{
    const QStringList parts = code.split(QLatin1Char(','));
    SqlType type;
    // Anything other than exactly five fields gives a default SqlType.
    if (parts.size() != 5) {
        return type;
    }
    type.kind = TypeKind(parts[0].toInt());
    type.length = parts[1].toInt();
    type.precision = parts[2].toInt();
    type.scale = parts[3].toInt();
    type.collation = parts[4].isEmpty() ? nullptr : Collation::Find(parts[4]);
    return type;
}

QString ServerProperty(const QString& name)
{
    // The property name is compared in lower case; an unknown one gives an empty string.
    const QString property = name.toLower();
    if (property == QLatin1String("productversion")) {
        return QLatin1String(kProductVersion);
    }
    if (property == QLatin1String("productlevel")) {
        return QStringLiteral("RTM");
    }
    if (property == QLatin1String("edition")) {
        return QStringLiteral("Developer Edition (64-bit)");
    }
    if (property == QLatin1String("collation")) {
        return Collation::Default().Name();
    }
    if (property == QLatin1String("servername") || property == QLatin1String("machinename")) {
        return QStringLiteral("KESTRIN-SANDBOX");
    }
    if (property == QLatin1String("engineedition")) {
        // The engine edition is returned as text, not as a number.
        return QStringLiteral("3");
    }
    return QString();
}

LikePattern::LikePattern(QStringView pattern, QChar escape, bool caseInsensitive)
    : m_pattern(pattern.toString()), m_escape(escape), m_caseInsensitive(caseInsensitive)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape followed by a character makes that character a literal, even '%', '_' or '[';
        // an escape at the very end is handled as an ordinary character.
        if (!escape.isNull() && c == escape && i + 1 < pattern.size()) {
            m_elements.push_back({Element::Kind::Literal, Fold(pattern[++i]), {}, false});
        } else if (c == QLatin1Char('%')) {
            m_elements.push_back({Element::Kind::AnyRun, {}, {}, false});
        } else if (c == QLatin1Char('_')) {
            m_elements.push_back({Element::Kind::AnyOne, {}, {}, false});
        } else if (c == QLatin1Char('[') && pattern.indexOf(QLatin1Char(']'), i + 2) > 0) {
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 2);
            Element set{Element::Kind::Set, {}, {}, false};
            qsizetype j = i + 1;
            // j is i + 1, which lies before close, so this read stays inside the pattern.
            if (pattern[j] == QLatin1Char('^')) {
                set.negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                QChar low = pattern[j];
                QChar high = low;
                // Each member is stored as a low, high pair: "a-z" gives (a, z) and a single "x"
                // gives (x, x); a '-' just before ']' is a plain member.
                if (j + 2 < close && pattern[j + 1] == QLatin1Char('-')) {
                    high = pattern[j + 2];
                    j += 2;
                }
                set.set.append(low);
                set.set.append(high);
            }
            m_elements.push_back(std::move(set));
            // The loop's increment then moves past the ']'.
            i = close;
        } else {
            // Literals are folded once here, when case is ignored, so MatchesOne only folds the
            // text character.
            m_elements.push_back({Element::Kind::Literal, Fold(c), {}, false});
        }
    }
}

bool LikePattern::Is(QStringView pattern, QChar escape, bool caseInsensitive) const
{
    // All three inputs decide whether a compiled pattern can be reused for another call.
    return m_escape == escape && m_caseInsensitive == caseInsensitive && m_pattern == pattern;
}

QChar LikePattern::Fold(QChar c) const
{
    return m_caseInsensitive ? c.toCaseFolded() : c;
}

bool LikePattern::MatchesOne(const Element& element, QChar c) const
{
    switch (element.kind) {
    case Element::Kind::Literal:
        return Fold(c) == element.literal;
    case Element::Kind::AnyOne:
        return true;
    case Element::Kind::Set: {
        bool inSet = false;
        for (qsizetype k = 0; k + 1 < element.set.size() && !inSet; k += 2) {
            const QChar low = element.set[k];
            const QChar high = element.set[k + 1];
            // Set members are not folded; case-insensitive matching instead tries the character,
            // its lower case and its upper case against each range.
            for (const QChar candidate : {c, c.toLower(), c.toUpper()}) {
                if (!m_caseInsensitive && candidate != c) {
                    continue;
                }
                if (candidate >= low && candidate <= high) {
                    inSet = true;
                }
            }
        }
        return inSet != element.negated;
    }
    default:
        return false;
    }
}

bool LikePattern::Matches(QStringView text) const
{
    // One pattern element matches one character; '%' matches any run. Greedy with backtracking
    // to the last '%', which is exact for this pattern language.
    size_t e = 0;
    qsizetype t = 0;
    size_t starElement = SIZE_MAX;
    qsizetype starText = 0;
    while (t < text.size()) {
        // A '%' records where to resume: the element after it and the current text position.
        if (e < m_elements.size() && m_elements[e].kind == Element::Kind::AnyRun) {
            starElement = e++;
            starText = t;
        } else if (e < m_elements.size() && MatchesOne(m_elements[e], text[t])) {
            ++e;
            ++t;
        } else if (starElement != SIZE_MAX) {
            e = starElement + 1;
            t = ++starText;
        } else {
            // A mismatch with no '%' before it fails at once.
            return false;
        }
    }
    // Once the text is used up, trailing '%' elements match nothing; any other element left over
    // makes the match fail.
    while (e < m_elements.size() && m_elements[e].kind == Element::Kind::AnyRun) {
        ++e;
    }
    return e == m_elements.size();
}

bool LikeMatches(QStringView text, QStringView pattern, QChar escape, bool caseInsensitive)
{
    // Compiles the pattern on every call; Like uses this only when SQLite keeps no compiled
    // pattern.
    return LikePattern(pattern, escape, caseInsensitive).Matches(text);
}

QString LikeSeekPrefix(QStringView pattern, QChar escape)
{
    QString prefix;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        QChar c = pattern[i];
        // An escaped character is taken literally but still passes the character test below; an
        // escape at the end stops the prefix.
        if (!escape.isNull() && c == escape) {
            if (i + 1 == pattern.size()) {
                break;
            }
            c = pattern[++i];
        } else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('[')) {
            break;
        }
        // Control characters, characters outside printable ASCII and all letters end the prefix,
        // so "12-%" gives "12-" while "ab%" gives an empty prefix.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c.isLetter()) {
            break;
        }
        prefix.append(c);
    }
    return prefix;
}

} // namespace kestrin::sandbox
