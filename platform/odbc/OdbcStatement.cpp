/*
 * Runs SQL text through an ODBC statement handle and copies the resulting rows into a RecordStore.
 * Execute binds the values through ParameterBinder, runs the text, skips count-only results up to
 * the first result set and then has Describe map its columns. The caller is then expected to call
 * PrepareFetch once and Fetch until it returns 0. Fetch reads the leading non-long columns in
 * blocks of column-wise arrays and reads long columns, and any columns after them, one row at a
 * time with SQLGetData. PrimaryKeyColumns and ProcedureParameters query the catalog on statement
 * handles of their own.
 */
#include "platform/odbc/OdbcStatement.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace kestrin {

using namespace odbc;
using enum TFieldType;

namespace {

// MapColumn handles this type code the same way as SQL_TYPE_TIME.
constexpr SQLSMALLINT SQL_SS_TIME2 = -154;
// Byte limit for bound text and binary. Longer columns are read in pieces, and longer parameters
// are sent as long types. Wide text counts half of it, 4,000 characters.
constexpr SQLULEN MaxBoundText = 8000;
// 4 << 20 = 4,194,304 bytes for one fetched block, indicators included. PrepareFetch divides it by
// the row width.
constexpr size_t FetchBufferBytes = 4 << 20;
// A block stays in the cache while its rows are copied out; and a driver walks the whole row
// array on every fetch, so a small result must not bind thousands of rows.
constexpr size_t FetchBlockRows = 256;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Shifts the year to start in March, so February's leap day falls last; January and February
    // count in the previous year.
    y -= m <= 2;
    // Floors toward negative infinity for years before 0, so that each era of 400 years (146,097
    // days) starts on a multiple of 400.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    // Day within the March-based year; (153 * n + 2) / 5 is the number of days before shifted
    // month n, e.g. n = 10 (January) gives 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135,080; 4 * 146,097 + 135,080
    // = 719,468, so the result is 0. Likewise 2000-03-01 gives 11,017.
    return era * 146097 + int64_t(doe) - 719468;
}

constexpr int64_t MsPerDay = 86400000;

// Takes the fields as they stand, with no time zone. ODBC's fraction is in nanoseconds, so the
// division truncates to milliseconds: 123,456,789 ns gives 123 ms.
int64_t TimestampToMs(const SQL_TIMESTAMP_STRUCT& ts)
{
    return DaysFromCivil(ts.year, ts.month, ts.day) * MsPerDay + ts.hour * 3600000LL +
           ts.minute * 60000LL + ts.second * 1000LL + ts.fraction / 1000000;
}

// Decimal text with at most four decimals, exactly, as a value scaled by 10,000.
int64_t ParseScaled(QByteArrayView text)
{
    const QByteArray t = text.trimmed().toByteArray();
    bool negative = false;
    qsizetype i = 0;
    // The sign is optional; a sign with no digits after it yields 0.
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    int64_t whole = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    bool roundUp = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!afterPoint) {
                whole = whole * 10 + (c - '0');
            } else if (fractionDigits < 4) {
                fraction = fraction * 10 + (c - '0');
                ++fractionDigits;
            } else if (fractionDigits++ == 4) {
                roundUp = c >= '5';
            }
        } else {
            // Exponent notation from drivers that print numbers their own way.
            return int64_t(std::llround(t.toDouble() * 10000.0));
        }
    }
    // Pads short fractions to four places: "1.5" gives fraction 5, then 5,000, for a total of
    // 15,000.
    for (; fractionDigits < 4; ++fractionDigits)
        fraction *= 10;
    const int64_t scaled = whole * 10000 + fraction + (roundUp ? 1 : 0);
    return negative ? -scaled : scaled;
}

// Inverse of ParseScaled: -123,457 becomes "-12.3457" and 5 becomes "0.0005".
QByteArray ScaledText(int64_t scaled)
{
    const bool negative = scaled < 0;
    // Negating in unsigned arithmetic gives the smallest int64 a magnitude without signed
    // overflow.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    return (negative ? "-" : "") + QByteArray::number(magnitude / 10000) + '.' +
           QByteArray::number(magnitude % 10000).rightJustified(4, '0');
}

// Picks a described column's field type, the C type it is fetched as, and the bytes one row of its
// bound buffer needs. Columns marked isLong get no width and are read piece by piece. bytesPerChar
// scales narrow text to the client encoding.
void MapColumn(ResultColumn& c, int bytesPerChar)
{
    auto text = [&](TFieldType type, TFieldType longType, SQLULEN limit) {
        // A size of 0, where the driver gives no limit, or a size above the limit makes the column
        // long and gives it the long field type.
        c.isLong = c.size == 0 || c.size > limit;
        c.fieldType = c.isLong ? longType : type;
    };
    switch (c.sqlType) {
    case SQL_BIT:
        c.fieldType = ftBoolean;
        c.cType = SQL_C_BIT;
        c.width = 1;
        return;
    case SQL_TINYINT:
        c.fieldType = ftWord;
        c.cType = SQL_C_SLONG;
        c.width = 4;
        return;
    case SQL_SMALLINT:
        c.fieldType = ftSmallint;
        c.cType = SQL_C_SLONG;
        c.width = 4;
        return;
    case SQL_INTEGER:
        c.fieldType = ftInteger;
        c.cType = SQL_C_SLONG;
        c.width = 4;
        return;
    case SQL_BIGINT:
        c.fieldType = ftLargeint;
        c.cType = SQL_C_SBIGINT;
        c.width = 8;
        return;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        c.fieldType = ftFloat;
        c.cType = SQL_C_DOUBLE;
        c.width = 8;
        return;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // Up to 18 digits with at most 4 decimals fits an int64 scaled by 10,000, which StoreCell
        // builds with ParseScaled. Wider decimals stay text as ftFMTBcd.
        if (c.digits <= 4 && c.size <= 18) {
            c.fieldType = ftBCD;
            c.cType = SQL_C_CHAR;
            c.width = 48;
        } else {
            // Read as text so that no digit is lost: 38 digits, sign, point and terminator.
            c.fieldType = ftFMTBcd;
            c.cType = SQL_C_CHAR;
            c.width = 48;
        }
        return;
    // Dates are fetched as a timestamp struct with zero time fields, so they share the millisecond
    // conversion.
    case SQL_TYPE_DATE:
        c.fieldType = ftDate;
        c.cType = SQL_C_TYPE_TIMESTAMP;
        c.width = sizeof(SQL_TIMESTAMP_STRUCT);
        return;
    case SQL_TYPE_TIME:
    case SQL_SS_TIME2:
        c.fieldType = ftTime;
        c.cType = SQL_C_TYPE_TIME;
        c.width = sizeof(SQL_TIME_STRUCT);
        return;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
        c.fieldType = ftDateTime;
        c.cType = SQL_C_TYPE_TIMESTAMP;
        c.width = sizeof(SQL_TIMESTAMP_STRUCT);
        return;
    case SQL_CHAR:
    case SQL_VARCHAR:
        text(c.sqlType == SQL_CHAR ? ftFixedChar : ftString, ftMemo, MaxBoundText);
        c.cType = SQL_C_CHAR;
        // Room for size characters of up to bytesPerChar bytes each plus the driver's terminator;
        // VARCHAR(100) under UTF-8 gets 401 bytes.
        c.width = SQLLEN(c.size) * bytesPerChar + 1;
        return;
    case SQL_LONGVARCHAR:
        c.fieldType = ftMemo;
        c.cType = SQL_C_CHAR;
        c.isLong = true;
        return;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        // NVARCHAR(4000) binds (4000 + 1) * 2 = 8,002 bytes; NVARCHAR(4001) exceeds the
        // 4,000-character limit and becomes ftWideMemo.
        text(c.sqlType == SQL_WCHAR ? ftFixedWideChar : ftWideString, ftWideMemo, MaxBoundText / 2);
        c.cType = SQL_C_WCHAR;
        c.width = (SQLLEN(c.size) + 1) * 2;
        return;
    case SQL_WLONGVARCHAR:
        c.fieldType = ftWideMemo;
        c.cType = SQL_C_WCHAR;
        c.isLong = true;
        return;
    case SQL_BINARY:
    case SQL_VARBINARY:
        text(c.sqlType == SQL_BINARY ? ftBytes : ftVarBytes, ftBlob, MaxBoundText);
        c.cType = SQL_C_BINARY;
        // Binary data gets no terminator, so the width is exactly the declared size.
        c.width = SQLLEN(c.size);
        return;
    case SQL_LONGVARBINARY:
        c.fieldType = ftBlob;
        c.cType = SQL_C_BINARY;
        c.isLong = true;
        return;
    case SQL_GUID:
        c.fieldType = ftGuid;
        c.cType = SQL_C_CHAR;
        c.width = 40;
        return;
    // Types not listed are read as long wide text, so any value reaches the store as text of any
    // length.
    default:
        c.fieldType = ftWideMemo;
        c.cType = SQL_C_WCHAR;
        c.isLong = true;
        return;
    }
}

// The buffers behind the bound parameters live until the statement has run; output values are
// read from them once it has.
class ParameterBinder
{
public:
    // Holds the codec by reference; Execute keeps the binder local, so the statement's codec
    // outlives it.
    ParameterBinder(SQLHSTMT stmt, const TextCodec& codec) : m_stmt(stmt), m_codec(codec) {}
    // The driver must not write into the buffers once they are gone.
    ~ParameterBinder() { SQLFreeStmt(m_stmt, SQL_RESET_PARAMS); }
    // The driver keeps pointers into these buffers, and the destructor resets the statement's
    // parameters, so a copy must not exist.
    ParameterBinder(const ParameterBinder&) = delete;
    ParameterBinder& operator=(const ParameterBinder&) = delete;

    // Binds one value to 1-based marker number. The call order fixes the order of m_buffers and so
    // of OutputValues.
    void Bind(SQLUSMALLINT number, const BoundValue& bound)
    {
        // A deque keeps the addresses of earlier Buffers while appending, and the driver already
        // holds their data pointers and indicator addresses.
        Buffer& b = m_buffers.emplace_back();
        TFieldType type = bound.type;
        // With no declared type, bytes go as binary and every other value as wide text.
        if (type == ftUnknown)
            type = bound.value.type() == Variant::Type::Bytes ? ftBlob : ftWideString;
        b.kind = StorageKindOf(type);
        b.output =
            bound.direction == TParamType::ptOutput || bound.direction == TParamType::ptInputOutput;
        // An output parameter sends no value of its own.
        const bool isNull = bound.value.IsEmpty() || bound.direction == TParamType::ptOutput;
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLSMALLINT sqlType = SQL_VARCHAR;
        // These defaults describe text sent as VARCHAR; each case changes only what differs, and
        // Currency keeps the character C type.
        SQLULEN size = 1;
        SQLSMALLINT digits = 0;
        // What an output value may need beyond the input: the longest value the type binds.
        qsizetype capacity = 0;
        switch (b.kind) {
        case StorageKind::Text8:
            if (!isNull)
                b.data = m_codec.Encode(bound.value.AsString(),
                                        QStringLiteral("parameter '%1'").arg(bound.name));
            if (type == ftFMTBcd) {
                // Sent as a decimal of the text's own precision and scale, so the server
                // converts nothing through a float.
                if (isNull)
                    b.data = "0";
                const qsizetype point = b.data.indexOf('.');
                // Worked: "123.45" has its point at index 3 of 6 bytes, so scale 2, and its 5
                // digits give precision 5. A null sends "0" with precision 1 and scale 0.
                digits = SQLSMALLINT(point < 0 ? 0 : b.data.size() - point - 1);
                // The precision is kept at least the scale and at least 1, and at most 38.
                size =
                    std::clamp<SQLULEN>(std::count_if(b.data.begin(), b.data.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; }),
                                        std::max<SQLULEN>(digits, 1), 38);
                sqlType = SQL_DECIMAL;
                capacity = 48;
                break;
            }
            // An output parameter declares 8,000 bytes so the server may return more than the
            // input held; inputs over 8,000 bytes go as SQL_LONGVARCHAR.
            size = std::max<SQLULEN>(b.data.size(), b.output ? MaxBoundText : 1);
            sqlType = size > MaxBoundText ? SQL_LONGVARCHAR : SQL_VARCHAR;
            capacity = MaxBoundText + 1;
            break;
        case StorageKind::Text16: {
            const QString text = isNull ? QString() : bound.value.AsString();
            // Raw UTF-16 bytes; size below counts characters, not bytes.
            b.data = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            cType = SQL_C_WCHAR;
            size = std::max<SQLULEN>(text.size(), b.output ? MaxBoundText / 2 : 1);
            sqlType = size > MaxBoundText / 2 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            // 4,000 characters plus a two-byte terminator.
            capacity = MaxBoundText + 2;
            break;
        }
        case StorageKind::Int32:
            Put(b, isNull ? 0 : bound.value.AsInteger());
            cType = SQL_C_SLONG;
            sqlType = SQL_INTEGER;
            size = 10;
            break;
        case StorageKind::Int64:
            Put(b, isNull ? int64_t(0) : bound.value.AsInt64());
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            size = 19;
            break;
        case StorageKind::Double:
            Put(b, isNull ? 0.0 : bound.value.AsFloat());
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            size = 15;
            break;
        case StorageKind::Currency:
            // Sent as decimal text with 4 decimals at precision 19, e.g. scaled 123,457 goes as
            // "12.3457".
            b.data = isNull ? QByteArray("0") : ScaledText(bound.value.AsCurrency().scaled);
            sqlType = SQL_DECIMAL;
            size = 19;
            digits = 4;
            capacity = 48;
            break;
        case StorageKind::Boolean:
            // A single byte, 0 or 1, as SQL_C_BIT expects.
            Put(b, char(!isNull && bound.value.AsBoolean() ? 1 : 0));
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            break;
        case StorageKind::DateTime: {
            SQL_TIMESTAMP_STRUCT ts{};
            if (!isNull) {
                const QDateTime dt = bound.value.AsDateTime();
                // Milliseconds become the struct's nanosecond fraction. The fields are taken as
                // the QDateTime shows them, with no zone conversion.
                ts = {SQLSMALLINT(dt.date().year()),          SQLUSMALLINT(dt.date().month()),
                      SQLUSMALLINT(dt.date().day()),          SQLUSMALLINT(dt.time().hour()),
                      SQLUSMALLINT(dt.time().minute()),       SQLUSMALLINT(dt.time().second()),
                      SQLUINTEGER(dt.time().msec()) * 1000000};
            }
            Put(b, ts);
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            // 23 characters of yyyy-mm-dd hh:mm:ss.fff, with 3 decimals.
            size = 23;
            digits = 3;
            break;
        }
        case StorageKind::Bytes:
            if (!isNull)
                b.data = bound.value.AsBytes();
            cType = SQL_C_BINARY;
            size = std::max<SQLULEN>(b.data.size(), b.output ? MaxBoundText : 1);
            sqlType = size > MaxBoundText ? SQL_LONGVARBINARY : SQL_VARBINARY;
            capacity = MaxBoundText;
            break;
        }
        // Set before the buffer grows, so output padding is not sent as part of the input value.
        b.indicator = isNull ? SQL_NULL_DATA : SQLLEN(b.data.size());
        // Grows output buffers to the longest value the declared type returns.
        if (b.output && b.data.size() < capacity)
            b.data.resize(capacity);
        if (b.data.isEmpty())
            b.data.resize(1); // drivers want a buffer even for an empty value
        // ptOutput maps to output, ptInputOutput to input-output, and every other direction to
        // input.
        const SQLSMALLINT direction = bound.direction == TParamType::ptOutput ? SQL_PARAM_OUTPUT
                                      : b.output ? SQL_PARAM_INPUT_OUTPUT
                                                 : SQL_PARAM_INPUT;
        // Passes the whole buffer length, so the driver may write an output value up to capacity.
        // A refused bind raises EOdbcError.
        Check(SQLBindParameter(m_stmt, number, direction, cType, sqlType, size, digits,
                               b.data.data(), SQLLEN(b.data.size()), &b.indicator),
              SQL_HANDLE_STMT, m_stmt);
    }

    // Tells Execute whether it must drain every result before output values exist.
    bool HasOutputs() const
    {
        return std::any_of(m_buffers.begin(), m_buffers.end(),
                           [](const Buffer& b) { return b.output; });
    }

    // The values the driver wrote back, by marker; null for input markers.
    std::vector<Variant> OutputValues() const
    {
        // One entry per bound marker, in binding order.
        std::vector<Variant> values;
        for (const Buffer& b : m_buffers)
            values.push_back(b.output ? Value(b) : Variant::Null());
        return values;
    }

private:
    struct Buffer
    {
        // The value in the layout of its C type: text bytes, or the raw bytes of a number or
        // struct.
        QByteArray data;
        // On the way in, the length or SQL_NULL_DATA; after execution, what the driver wrote.
        SQLLEN indicator = 0;
        StorageKind kind = StorageKind::Text16;
        bool output = false;
    };
    template <typename T> static void Put(Buffer& b, const T& value)
    {
        b.data = QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // memcpy reads from the byte array without assuming its alignment.
    template <typename T> static T Get(const Buffer& b)
    {
        T value;
        std::memcpy(&value, b.data.constData(), sizeof value);
        return value;
    }

    Variant Value(const Buffer& b) const
    {
        if (b.indicator == SQL_NULL_DATA)
            return Variant::Null();
        // Text and Currency values end in a driver-written terminator that is not part of the
        // value.
        const qsizetype terminator = b.kind == StorageKind::Text8 || b.kind == StorageKind::Currency
                                         ? 1
                                     : b.kind == StorageKind::Text16 ? 2
                                                                     : 0;
        const qsizetype room = b.data.size() - terminator;
        // The driver reports the full length even when it truncated, so the view is capped at the
        // room available; SQL_NO_TOTAL takes all of it. A reported 10,000 bytes in an 8,001-byte
        // Text8 buffer reads 8,000.
        const QByteArrayView bytes(
            b.data.constData(),
            b.indicator == SQL_NO_TOTAL ? room : std::min<qsizetype>(b.indicator, room));
        switch (b.kind) {
        case StorageKind::Text8:
            return Variant(m_codec.Decode(bytes));
        case StorageKind::Text16:
            return Variant(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                              bytes.size() / 2));
        case StorageKind::Int32:
            return Variant(int(Get<int32_t>(b)));
        case StorageKind::Int64:
            return Variant(Get<int64_t>(b));
        case StorageKind::Double:
            return Variant(Get<double>(b));
        case StorageKind::Currency:
            return Variant(Currency{ParseScaled(bytes)});
        case StorageKind::Boolean:
            return Variant(Get<char>(b) != 0);
        case StorageKind::DateTime:
            // The timestamp's fields are read as UTC.
            return Variant(QDateTime::fromMSecsSinceEpoch(
                TimestampToMs(Get<SQL_TIMESTAMP_STRUCT>(b)), Qt::UTC));
        case StorageKind::Bytes:
            return Variant(bytes.toByteArray());
        }
        return Variant::Null();
    }

    SQLHSTMT m_stmt;
    const TextCodec& m_codec;
    std::deque<Buffer> m_buffers;
};

} // namespace

// Allocates the statement under the connection handle dbc. wideSqlText chooses SQLExecDirectW over
// UTF-8 SQL text.
OdbcStatement::OdbcStatement(void* dbc, TextCodec codec, bool wideSqlText)
    : m_stmt(SQL_HANDLE_STMT, dbc), m_codec(codec), m_wideSqlText(wideSqlText)
{}

namespace {

void SetStatementTimeout(SQLHSTMT stmt, int seconds)
{
    // Negative seconds become 0. ODBC takes the integer in the pointer argument itself, and the
    // result is not checked.
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(SQLULEN(std::max(seconds, 0))), 0);
}

} // namespace

void OdbcStatement::SetQueryTimeout(int seconds)
{
    SetStatementTimeout(m_stmt.Get(), seconds);
}

// On return, either the first result set is described and ready for PrepareFetch, or there are no
// columns and any output values are stored.
void OdbcStatement::Execute(const QString& sql, const std::vector<BoundValue>& values)
{
    // Drops the previous run's cursor and column bindings before new parameters are bound.
    Close();
    m_outputValues.clear();
    // The binder lives until Execute returns, so its buffers outlast execution and the draining of
    // results; its destructor then resets the parameters.
    ParameterBinder binder(m_stmt.Get(), m_codec);
    for (size_t i = 0; i < values.size(); ++i)
        binder.Bind(SQLUSMALLINT(i + 1), values[i]);
    // Kept in a local so its bytes stay alive through the call.
    QByteArray utf8;
    if (!m_wideSqlText)
        utf8 = sql.toUtf8();
    SQLRETURN rc = m_wideSqlText ? SQLExecDirectW(m_stmt.Get(), Wide(sql), SQL_NTS)
                                 : SQLExecDirect(m_stmt.Get(),
                                                 reinterpret_cast<SQLCHAR*>(utf8.data()), SQL_NTS);
    Check(rc, m_stmt);
    // Stays -1 unless a count-only result reports a non-negative count; the last such count wins.
    m_rowsAffected = -1;
    const bool outputs = binder.HasOutputs();
    // Skip the counts of statements before the first result set ("set nocount off", inserts).
    for (;;) {
        SQLSMALLINT columnCount = 0;
        // SQL_NO_DATA from execution, e.g. an update matching no rows, leaves no result to ask
        // about.
        if (rc != SQL_NO_DATA)
            Check(SQLNumResultCols(m_stmt.Get(), &columnCount), m_stmt);
        // The first result with columns ends the search. When outputs are bound, drivers return
        // their values only after every result is consumed, so all results, rows included, are
        // skipped.
        if (columnCount > 0 && !outputs)
            break;
        SQLLEN count = -1;
        if (columnCount == 0 && rc != SQL_NO_DATA && Succeeded(SQLRowCount(m_stmt.Get(), &count)) &&
            count >= 0)
            m_rowsAffected = count;
        rc = SQLMoreResults(m_stmt.Get());
        // No results remain; with outputs bound, the buffers now hold the driver's values.
        if (rc == SQL_NO_DATA) {
            m_columns.clear();
            if (outputs)
                m_outputValues = binder.OutputValues();
            return;
        }
        Check(rc, m_stmt);
    }
    Describe();
}

void OdbcStatement::Describe()
{
    m_columns.clear();
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(m_stmt.Get(), &count), m_stmt);
    // Narrow columns report their size in characters. Under UTF-8 a character takes up to 4 bytes;
    // other codecs are treated as one byte per character.
    const int bytesPerChar = m_codec.Name() == QLatin1String("UTF-8") ? 4 : 1;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        ResultColumn c;
        Check(SQLDescribeColW(m_stmt.Get(), i, name, SQLSMALLINT(std::size(name)), &nameLength,
                              &c.sqlType, &c.size, &c.digits, &nullable),
              m_stmt);
        // nameLength is the full length even when the name was cut to fit 255 characters, so it is
        // capped.
        c.name = FromWide(name, std::min<qsizetype>(nameLength, std::size(name) - 1));
        // SQL_NULLABLE_UNKNOWN counts as nullable.
        c.nullable = nullable != SQL_NO_NULLS;
        MapColumn(c, bytesPerChar);
        m_columns.push_back(c);
    }
}

std::vector<StorageKind> OdbcStatement::StorageKinds() const
{
    std::vector<StorageKind> kinds;
    for (const ResultColumn& c : m_columns)
        kinds.push_back(StorageKindOf(c.fieldType));
    return kinds;
}

// Needs Describe to have filled m_columns; rows is a hint for how many rows to expect.
void OdbcStatement::PrepareFetch(int rows)
{
    // Columns up to the first long one are bound; that one and all after it are read per row.
    m_boundColumns = 0;
    size_t rowWidth = 0;
    // Only columns before the first long one are bound, because drivers commonly allow SQLGetData
    // only on columns after the last bound one.
    while (m_boundColumns < int(m_columns.size()) && !m_columns[m_boundColumns].isLong)
        rowWidth += m_columns[m_boundColumns++].width + sizeof(SQLLEN);
    // With a long column the block is one row. Otherwise, for widths 4 + 8 and 401 + 8 (421
    // bytes), 4,194,304 / 421 = 9,962, capped at 256 or at rows if smaller.
    m_rowsetSize =
        m_boundColumns < int(m_columns.size())
            ? 1
            : int(std::clamp<size_t>(FetchBufferBytes / std::max<size_t>(rowWidth, 1), 1,
                                     std::min(FetchBlockRows, size_t(std::max(rows, 1)))));
    // A driver that refuses block fetches falls back to one row.
    if (!Succeeded(SQLSetStmtAttr(m_stmt.Get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                  reinterpret_cast<SQLPOINTER>(SQLULEN(m_rowsetSize)), 0)))
        m_rowsetSize = 1;
    SQLULEN granted = 0;
    // The driver may grant a different size, so the buffers are sized from what it reports.
    if (Succeeded(SQLGetStmtAttr(m_stmt.Get(), SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)) &&
        granted > 0)
        m_rowsetSize = int(granted);
    // Column-wise binding: each column has its own array of m_rowsetSize values, each of width
    // bytes.
    SQLSetStmtAttr(m_stmt.Get(), SQL_ATTR_ROW_BIND_TYPE,
                   reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    // The driver writes the fetched count and each row's status into these members on every fetch,
    // so their addresses must stay fixed until the next PrepareFetch.
    SQLSetStmtAttr(m_stmt.Get(), SQL_ATTR_ROWS_FETCHED_PTR, &m_rowsFetched, 0);
    m_rowStatus.assign(m_rowsetSize, 0);
    SQLSetStmtAttr(m_stmt.Get(), SQL_ATTR_ROW_STATUS_PTR, m_rowStatus.data(), 0);
    m_buffers.clear();
    m_indicators.clear();
    for (int i = 0; i < m_boundColumns; ++i) {
        const ResultColumn& c = m_columns[i];
        // width bytes per row for every row of the block.
        m_buffers.emplace_back(new char[size_t(c.width) * size_t(m_rowsetSize)]);
        m_indicators.emplace_back(new SQLLEN[size_t(m_rowsetSize)]);
        Check(SQLBindCol(m_stmt.Get(), SQLUSMALLINT(i + 1), c.cType, m_buffers[i].get(), c.width,
                         m_indicators[i].get()),
              m_stmt);
    }
}

// Appends the next block to store and returns the number of rows added; 0 means the result has
// ended.
int OdbcStatement::Fetch(RecordStore& store)
{
    // Cleared so a fetch that fails leaves no stale count.
    m_rowsFetched = 0;
    const SQLRETURN rc = SQLFetchScroll(m_stmt.Get(), SQL_FETCH_NEXT, 0);
    if (rc == SQL_NO_DATA)
        return 0;
    Check(rc, m_stmt);
    // A statement that fails after some rows ends its last block with the error as mere
    // information; the end of the rows that follows is not the end of the result.
    if (rc == SQL_SUCCESS_WITH_INFO) {
        EOdbcError error = DiagnosticError(SQL_HANDLE_STMT, m_stmt.Get());
        // SQLSTATE class 01 is a warning; any other state is an error that cut the result short.
        if (!error.SqlState().startsWith(QLatin1String("01")))
            throw error;
    }
    const int count = int(m_rowsFetched);
    for (int r = 0; r < count; ++r) {
        if (m_rowStatus[r] == SQL_ROW_ERROR)
            throw DiagnosticError(SQL_HANDLE_STMT, m_stmt.Get());
    }
    // Returns the store index of the first appended row.
    const int first = store.AppendRows(count);
    for (int c = 0; c < m_boundColumns; ++c) {
        const char* data = m_buffers[c].get();
        const SQLLEN* lengths = m_indicators[c].get();
        const SQLLEN width = m_columns[c].width;
        for (int r = 0; r < count; ++r) {
            // NULL cells are left unwritten.
            if (lengths[r] != SQL_NULL_DATA)
                StoreCell(store, first + r, c, data + width * r, lengths[r]);
        }
    }
    // Long columns come one row at a time (the block is a single row then).
    for (int r = 0; r < count; ++r) {
        // The block is one row when long columns exist, so this reads them while the cursor is
        // still on that row.
        for (int c = m_boundColumns; c < int(m_columns.size()); ++c)
            StoreLongCell(store, first + r, c);
    }
    return count;
}

void OdbcStatement::StoreCell(RecordStore& store, int row, int column, const char* data,
                              SQLLEN length)
{
    const ResultColumn& c = m_columns[column];
    // For VARCHAR(10) in a single-byte codec the width is 11, so any length over 10 bytes, or an
    // unknown one, throws.
    auto checkLength = [&](SQLLEN terminator) {
        if (length == SQL_NO_TOTAL || length > c.width - terminator)
            throw EDatabaseError(
                QStringLiteral("The value of column '%1' is longer than the column's declared size")
                    .arg(c.name));
    };
    switch (c.cType) {
    case SQL_C_SLONG: {
        int32_t v;
        std::memcpy(&v, data, sizeof v);
        store.SetInt32(row, column, v);
        return;
    }
    case SQL_C_SBIGINT: {
        int64_t v;
        std::memcpy(&v, data, sizeof v);
        store.SetInt64(row, column, v);
        return;
    }
    case SQL_C_DOUBLE: {
        double v;
        std::memcpy(&v, data, sizeof v);
        store.SetDouble(row, column, v);
        return;
    }
    case SQL_C_BIT:
        store.SetBoolean(row, column, *data != 0);
        return;
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, data, sizeof ts);
        store.SetInt64(row, column, TimestampToMs(ts));
        return;
    }
    case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT t;
        // Worked: DaysFromCivil(1899, 12, 30) is -25,569, so 10:30:00 is stored as -25,569 *
        // 86,400,000 + 37,800,000 ms. The struct has no fraction, so none is kept.
        std::memcpy(&t, data, sizeof t);
        // A time of day stands on the platform's zero date, 1899-12-30.
        store.SetInt64(row, column,
                       DaysFromCivil(1899, 12, 30) * MsPerDay + t.hour * 3600000LL +
                           t.minute * 60000LL + t.second * 1000LL);
        return;
    }
    case SQL_C_CHAR:
        checkLength(1);
        // Small decimals become int64 scaled by 10,000; ftFMTBcd keeps its text bytes.
        if (c.fieldType == ftBCD)
            store.SetInt64(row, column, ParseScaled(QByteArrayView(data, length)));
        else
            store.SetData(row, column, QByteArrayView(data, length));
        return;
    case SQL_C_WCHAR:
        // Wide lengths are in bytes and the terminator takes 2.
        checkLength(2);
        store.SetData(row, column, QByteArrayView(data, length));
        return;
    default:
        // Binary data has no terminator, so it may fill the whole width.
        checkLength(0);
        store.SetData(row, column, QByteArrayView(data, length));
        return;
    }
}

// Reads column of the current row with SQLGetData, so columns must be visited in ascending order
// as Fetch does.
void OdbcStatement::StoreLongCell(RecordStore& store, int row, int column)
{
    const ResultColumn& c = m_columns[column];
    if (!c.isLong) {
        // A short column after a long one: read whole, then stored like a bound one.
        std::vector<char> buffer(std::max<SQLLEN>(c.width, 1));
        SQLLEN length = 0;
        Check(SQLGetData(m_stmt.Get(), SQLUSMALLINT(column + 1), c.cType, buffer.data(),
                         SQLLEN(buffer.size()), &length),
              m_stmt);
        if (length != SQL_NULL_DATA)
            StoreCell(store, row, column, buffer.data(), length);
        return;
    }
    // Narrow and wide text chunks end in a terminator that SQLGetData writes and that is not part
    // of the value.
    const int terminator = c.cType == SQL_C_CHAR ? 1 : c.cType == SQL_C_WCHAR ? 2 : 0;
    QByteArray value;
    char chunk[32768];
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(m_stmt.Get(), SQLUSMALLINT(column + 1), c.cType, chunk,
                                        sizeof chunk, &length);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, m_stmt);
        if (length == SQL_NULL_DATA)
            return;
        // Each call reports the length still remaining, or SQL_NO_TOTAL; anything that does not
        // fit means another call is needed.
        const bool more = length == SQL_NO_TOTAL || length > SQLLEN(sizeof chunk) - terminator;
        // Worked: 40,000 bytes of binary arrive as 32,768 and then 7,232 bytes; narrow text takes
        // at most 32,767 bytes per chunk.
        value.append(chunk, more ? sizeof chunk - terminator : length);
        if (!more)
            break;
    }
    // An empty value comes in as a single chunk of length 0 and is stored as empty data.
    store.SetData(row, column, value);
}

void OdbcStatement::Close()
{
    // Closes the cursor and discards any pending results.
    SQLFreeStmt(m_stmt.Get(), SQL_CLOSE);
    // Unbinds before the buffers are freed, so the driver holds no pointer into freed memory.
    SQLFreeStmt(m_stmt.Get(), SQL_UNBIND);
    m_columns.clear();
    m_buffers.clear();
    m_indicators.clear();
}

namespace {

struct QualifiedName
{
    QString schema;
    QString name;
};

// "name", "schema.name", "[schema].[name]".
QualifiedName SplitQualifiedName(const QString& text)
{
    QStringList parts;
    // The text is split at every dot, and each part loses one pair of surrounding brackets or
    // double quotes.
    for (QString part : text.split(QLatin1Char('.'))) {
        part = part.trimmed();
        if ((part.startsWith(QLatin1Char('[')) && part.endsWith(QLatin1Char(']'))) ||
            (part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"'))))
            part = part.mid(1, part.size() - 2);
        parts.append(part);
    }
    QualifiedName result;
    // The last part is the name and the one before it the schema; any earlier parts are dropped.
    // "[dbo].[Orders]" gives schema "dbo" and name "Orders"; empty text gives an empty name.
    result.name = parts.takeLast();
    result.schema = parts.isEmpty() ? QString() : parts.takeLast();
    return result;
}

} // namespace

// Key columns of table in key order, read on a statement handle of its own that Handle frees on
// return or throw.
QStringList OdbcStatement::PrimaryKeyColumns(void* dbc, const QString& table, int timeoutSeconds)
{
    const auto [schema, name] = SplitQualifiedName(table);
    Handle stmt(SQL_HANDLE_STMT, dbc);
    SetStatementTimeout(stmt.Get(), timeoutSeconds);
    // No catalog is passed, and an empty schema is passed as null.
    Check(SQLPrimaryKeysW(stmt.Get(), nullptr, 0, schema.isEmpty() ? nullptr : Wide(schema),
                          SQLSMALLINT(schema.size()), Wide(name), SQLSMALLINT(name.size())),
          stmt);
    std::vector<std::pair<int, QString>> keys;
    // The loop ends at the first fetch that does not succeed.
    while (Succeeded(SQLFetch(stmt.Get()))) {
        SQLWCHAR column[256];
        SQLLEN length = 0;
        SQLINTEGER sequence = 0;
        SQLLEN sequenceLength = 0;
        // Columns 4 and 5 of the SQLPrimaryKeys result are the column name and the key sequence.
        SQLGetData(stmt.Get(), 4, SQL_C_WCHAR, column, sizeof column, &length);
        SQLGetData(stmt.Get(), 5, SQL_C_SLONG, &sequence, 0, &sequenceLength);
        // The length is in bytes and is capped at the buffer's 255 characters.
        if (length > 0)
            keys.emplace_back(sequence, FromWide(column, std::min<qsizetype>(length / 2, 255)));
    }
    // Sorts by key sequence, then by name.
    std::sort(keys.begin(), keys.end());
    QStringList result;
    for (const auto& key : keys)
        result.append(key.second);
    return result;
}

// Parameters of procedure in ordinal order, read from SQLProcedureColumns on a handle of its own.
std::vector<ProcedureParameter> ProcedureParameters(void* dbc, const QString& procedure,
                                                    int timeoutSeconds)
{
    const auto [schema, name] = SplitQualifiedName(procedure);
    Handle stmt(SQL_HANDLE_STMT, dbc);
    SetStatementTimeout(stmt.Get(), timeoutSeconds);
    Check(SQLProcedureColumnsW(stmt.Get(), nullptr, 0, schema.isEmpty() ? nullptr : Wide(schema),
                               SQLSMALLINT(schema.size()), Wide(name), SQLSMALLINT(name.size()),
                               nullptr, 0),
          stmt);
    std::vector<std::pair<int, ProcedureParameter>> found;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.Get());
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, stmt);
        SQLWCHAR column[256];
        SQLLEN length = 0;
        SQLSMALLINT kind = 0;
        SQLSMALLINT sqlType = 0;
        SQLINTEGER size = 0;
        SQLINTEGER ordinal = 0;
        SQLLEN indicator = 0;
        // Columns 4, 5, 6, 8 and 18 are the name, the parameter kind, the SQL type, the column
        // size and the ordinal position.
        Check(SQLGetData(stmt.Get(), 4, SQL_C_WCHAR, column, sizeof column, &length), stmt);
        Check(SQLGetData(stmt.Get(), 5, SQL_C_SSHORT, &kind, 0, &indicator), stmt);
        Check(SQLGetData(stmt.Get(), 6, SQL_C_SSHORT, &sqlType, 0, &indicator), stmt);
        Check(SQLGetData(stmt.Get(), 8, SQL_C_SLONG, &size, 0, &indicator), stmt);
        // Checks the indicator from column 8 before the next call reuses it; an unknown size
        // becomes 0.
        if (indicator == SQL_NULL_DATA)
            size = 0;
        Check(SQLGetData(stmt.Get(), 18, SQL_C_SLONG, &ordinal, 0, &indicator), stmt);
        TParamType direction;
        switch (kind) {
        case SQL_PARAM_INPUT:
            direction = TParamType::ptInput;
            break;
        case SQL_PARAM_INPUT_OUTPUT:
            direction = TParamType::ptInputOutput;
            break;
        case SQL_PARAM_OUTPUT:
            direction = TParamType::ptOutput;
            break;
        case SQL_RETURN_VALUE:
            direction = TParamType::ptResult;
            break;
        default:
            // Rows of kind SQL_RESULT_COL and any other unlisted kind are dropped.
            continue; // the columns of a result set
        }
        ResultColumn described;
        described.sqlType = sqlType;
        described.size = SQLULEN(std::max<SQLINTEGER>(size, 0));
        // Only the field type is kept, so the byte scale does not matter. A size of 0 makes text
        // and binary types long.
        MapColumn(described, 1);
        QString parameterName =
            length > 0 ? FromWide(column, std::min<qsizetype>(length / 2, 255)) : QString();
        // Drops the leading '@' that SQL Server parameter names carry.
        if (parameterName.startsWith(QLatin1Char('@')))
            parameterName.remove(0, 1);
        found.push_back({ordinal, {parameterName, described.fieldType, direction}});
    }
    // A stable sort keeps the driver's order among equal ordinals.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ProcedureParameter> parameters;
    for (const auto& entry : found)
        parameters.push_back(entry.second);
    return parameters;
}

} // namespace kestrin
