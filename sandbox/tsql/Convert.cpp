/*
 * Converts SqlValues between SqlTypes in two stages. Converted picks a routine by the target kind,
 * and each routine reads the source's storage form and returns the target's. Fitted then applies
 * the target's declared length. Convert cuts over-long text and binary silently, while Assign
 * raises a truncation error unless only blanks are cut from text. AsText, StoredDecimal and
 * CheckedInteger are shared helpers for the text form of any value, a Decimal from any stored
 * form, and an integer range check.
 */
#include "sandbox/tsql/Convert.h"

#include "sandbox/tsql/Decimal.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/Temporal.h"
#include "sandbox/tsql/UniqueIdentifier.h"

#include <cmath>
#include <limits>

namespace kestrin::sandbox {

namespace {

// Returns the part of the type's name before any '('.
QString BaseName(const SqlType& type)
{
    return type.Name().section(QLatin1Char('('), 0, 0);
}

// The name the server's conversion errors give a type: decimal is "numeric" there.
QString ErrorName(const SqlType& type)
{
    return type.kind == TypeKind::Decimal ? QStringLiteral("numeric") : BaseName(type);
}

SqlError NotAllowed(const SqlType& from, const SqlType& to)
{
    return SqlError(529, 16,
                    QStringLiteral("Explicit conversion from data type %1 to %2 is not allowed.")
                        .arg(BaseName(from), BaseName(to)),
                    2);
}

// A value that is not bytes, or whose bytes do not parse, gives a default UniqueIdentifier.
UniqueIdentifier StoredUniqueIdentifier(const SqlValue& value)
{
    const QByteArray* bytes = std::get_if<QByteArray>(&value);
    return (bytes ? UniqueIdentifier::FromStorage(*bytes) : std::nullopt)
        .value_or(UniqueIdentifier());
}

// bigint's range is also the default for every other kind.
std::pair<int64_t, int64_t> IntegerRange(TypeKind kind)
{
    switch (kind) {
    case TypeKind::Bit:
        return {0, 1};
    case TypeKind::TinyInt:
        return {0, 255};
    case TypeKind::SmallInt:
        return {-32768, 32767};
    case TypeKind::Int:
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    default:
        return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    }
}

// Money keeps four decimals and 19 digits.
double CheckedMoney(double value, const SqlType& from)
{
    // Rounds to four decimals (1.23456 gives 1.2346) and requires magnitude below 1e15. NaN fails
    // the negated comparison and overflows as well.
    const double rounded = std::round(value * 10000.0) / 10000.0;
    if (!(std::fabs(rounded) < 1e15)) {
        throw SqlError::Overflow(QStringLiteral("money"), ErrorName(from));
    }
    return rounded;
}

QString FloatText(double value)
{
    // Whole numbers below 1e6 print as integers, so 42.0 gives "42". Other values get six
    // significant digits.
    if (value == std::trunc(value) && std::fabs(value) < 1e6) {
        return QString::number(int64_t(value));
    }
    QString text = QString::number(value, 'g', 6);
    // The server writes three exponent digits: 1.23457e+006.
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        const QString digits = text.mid(e + 2);
        text = text.left(e + 2) + digits.rightJustified(3, QLatin1Char('0'));
    }
    return text;
}

QString MoneyText(double value)
{
    // Always two decimals: 12.5 gives "12.50".
    return QString::number(value, 'f', 2);
}

QString TemporalText(const Timestamp& stamp, const SqlType& from, int style)
{
    // With an explicit style, datetime2 passes its scale and the other types pass -1. Style 0 for
    // date is printed as style 23, and a style Styled rejects raises error 281.
    if (style >= 0) {
        if (auto styled = stamp.Styled(style, from.kind == TypeKind::DateTime2 ? from.scale : -1)) {
            if (from.kind == TypeKind::Date && style == 0) {
                return *stamp.Styled(23, 0);
            }
            return *styled;
        }
        throw SqlError(281, 16,
                       QStringLiteral("%1 is not a valid style number when converting from %2 to "
                                      "a character string.")
                           .arg(style)
                           .arg(BaseName(from)));
    }
    // Without a style, date uses style 23. time and datetime2 cut the canonical text to their
    // scale: time(3) keeps 9+3 = 12 characters, and scale 0 drops the point.
    switch (from.kind) {
    case TypeKind::Date:
        return *stamp.Styled(23, 0);
    case TypeKind::Time: {
        const QString full = stamp.Canonical().mid(11);
        return from.scale == 0 ? full.left(8) : full.left(9 + from.scale);
    }
    case TypeKind::DateTime2: {
        const QString full = stamp.Canonical();
        return from.scale == 0 ? full.left(19) : full.left(20 + from.scale);
    }
    default:
        return *stamp.Styled(0, -1);
    }
}

Timestamp StoredTimestamp(const SqlValue& value)
{
    const QString* text = std::get_if<QString>(&value);
    // Text that does not parse, or a non-text value, gives a default Timestamp.
    std::optional<Timestamp> stamp = text ? Timestamp::Parse(*text) : std::nullopt;
    return stamp.value_or(Timestamp{});
}

QString TemporalStorage(const Timestamp& stamp, const SqlType& to)
{
    switch (to.kind) {
    case TypeKind::Date:
        return stamp.Canonical().left(10);
    case TypeKind::Time:
        return stamp.RoundedToScale(to.scale).Canonical().mid(11);
    case TypeKind::DateTime:
        return stamp.RoundedToDateTime().Canonical();
    case TypeKind::SmallDateTime: {
        // Rounded to the minute.
        const int64_t minute = 60 * Timestamp::kTicksPerSecond;
        // Rounds to the nearest minute. Example: 23:59:45 becomes 24:00, which rolls over to 00:00
        // of the next day.
        Timestamp rounded{stamp.days, (stamp.ticks + minute / 2) / minute * minute};
        if (rounded.ticks >= Timestamp::kTicksPerDay) {
            rounded = {rounded.days + 1, 0};
        }
        return rounded.Canonical();
    }
    default:
        return stamp.RoundedToScale(to.scale).Canonical();
    }
}

QByteArray TextBytes(const QString& text, const SqlType& from)
{
    // Unicode text becomes its UTF-16 units as they lie in memory. Other text is encoded through
    // its collation's code page, with '?' for characters it lacks.
    if (from.IsUnicode()) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    const Collation* collation = from.collation ? from.collation : &Collation::Default();
    return collation->Page().Encode(text);
}

SqlValue ToInteger(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    // From decimal, bit is 1 for any nonzero value, even 0.5. Other targets take the integer part
    // and then the range check.
    if (from.kind == TypeKind::Decimal) {
        const Decimal decimal = StoredDecimal(value);
        if (to.kind == TypeKind::Bit) {
            return int64_t(decimal.Sign() != 0 ? 1 : 0);
        }
        const std::optional<int64_t> whole = decimal.ToInteger();
        if (!whole) {
            throw SqlError::Overflow(to.Name(), ErrorName(from));
        }
        const auto [low, high] = IntegerRange(to.kind);
        if (*whole < low || *whole > high) {
            throw SqlError::Overflow(to.Name(), ErrorName(from));
        }
        return *whole;
    }
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        return CheckedInteger(*integer, to);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // Values of 2^63 or more in magnitude, and NaN, overflow. The rest are truncated toward
        // zero, so -2.9 becomes -2.
        if (!(std::fabs(*real) < 9223372036854775808.0)) {
            throw SqlError::Overflow(to.Name());
        }
        return CheckedInteger(int64_t(std::trunc(*real)), to);
    }
    if (from.IsTemporal() || from.IsBinary()) {
        throw NotAllowed(from, to);
    }
    const QString text = AsText(value, from);
    const QString trimmed = text.trimmed();
    // Bit also accepts "true" and "false" in any case. Otherwise the trimmed text must be a whole
    // number, so "12.5" fails.
    if (to.kind == TypeKind::Bit) {
        if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return int64_t(1);
        }
        if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            return int64_t(0);
        }
    }
    bool ok = false;
    const qlonglong parsed = trimmed.toLongLong(&ok);
    if (!ok) {
        throw SqlError::ConversionFailed(BaseName(from), text, BaseName(to));
    }
    return CheckedInteger(parsed, to);
}

SqlValue ToFloat(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    double number = 0;
    if (from.kind == TypeKind::Decimal) {
        number = StoredDecimal(value).ToDouble();
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
        number = double(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        number = *real;
    } else if (from.IsTemporal() || from.IsBinary()) {
        throw NotAllowed(from, to);
    } else {
        // Parses the text as double. Money also rejects exponent notation, so "1e3" converts to
        // float but fails for money.
        const QString text = AsText(value, from).trimmed();
        bool ok = false;
        number = text.toDouble(&ok);
        const bool money = to.kind == TypeKind::Money;
        if (!ok || (money && text.contains(QLatin1Char('e'), Qt::CaseInsensitive))) {
            throw SqlError(8114, 16,
                           QStringLiteral("Error converting data type %1 to %2.")
                               .arg(BaseName(from),
                                    money ? QStringLiteral("money") : QStringLiteral("float")));
        }
    }
    // Only money is rounded and range-checked. float keeps the double as it is.
    return to.kind == TypeKind::Money ? CheckedMoney(number, from) : number;
}

SqlValue ToDecimal(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    std::optional<Decimal> decimal;
    if (from.kind == TypeKind::Decimal) {
        decimal = StoredDecimal(value);
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
        decimal = Decimal::Of(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        decimal = Decimal::FromDouble(*real);
    } else if (from.IsTemporal() || from.IsBinary()) {
        throw NotAllowed(from, to);
    } else {
        bool overflow = false;
        // The overflow flag separates overlong digits (an overflow error) from text that is no
        // number (error 8114).
        decimal = Decimal::Parse(AsText(value, from), overflow);
        if (!decimal && !overflow) {
            throw SqlError(
                8114, 16,
                QStringLiteral("Error converting data type %1 to numeric.").arg(BaseName(from)));
        }
    }
    if (decimal) {
        // Fitting to the target precision and scale can fail, which is reported as an overflow.
        decimal = decimal->Fitted(to.precision, to.scale);
    }
    if (!decimal) {
        throw SqlError::Overflow(QStringLiteral("numeric"), ErrorName(from));
    }
    return decimal->Storage();
}

SqlValue ToTemporal(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    if (from.IsTemporal()) {
        const Timestamp stamp = StoredTimestamp(value);
        if (from.kind == TypeKind::Time && to.kind != TypeKind::Time) {
            // A time moved to a date type lands on day 0 of the 1900 count, 1900-01-01, plus its
            // time.
            return TemporalStorage({Timestamp::FromDays1900(0, stamp.ticks)}, to);
        }
        return TemporalStorage(stamp, to);
    }
    if (from.IsText()) {
        const QString text = std::get<QString>(value);
        const std::optional<Timestamp> stamp = Timestamp::Parse(text);
        if (!stamp) {
            throw SqlError(241, 16,
                           QStringLiteral("Conversion failed when converting date and/or time "
                                          "from character string."));
        }
        return TemporalStorage(*stamp, to);
    }
    // A number counts days since 1900-01-01, with the fraction as time: 1.5 gives 1900-01-02
    // 12:00. Because of the floor, -0.25 gives day -1 plus 0.75 of a day, 1899-12-31 18:00.
    if (from.IsNumeric() && (to.kind == TypeKind::DateTime || to.kind == TypeKind::SmallDateTime)) {
        const double days = from.kind == TypeKind::Decimal ? StoredDecimal(value).ToDouble()
                            : std::holds_alternative<int64_t>(value)
                                ? double(std::get<int64_t>(value))
                                : std::get<double>(value);
        const double whole = std::floor(days);
        return TemporalStorage(
            Timestamp::FromDays1900(int64_t(whole),
                                    int64_t((days - whole) * double(Timestamp::kTicksPerDay))),
            to);
    }
    // Other sources, such as numbers converted to date or time, are not allowed.
    throw NotAllowed(from, to);
}

SqlValue ToText(const SqlValue& value, const SqlType& from, const SqlType& to, int style)
{
    QString text;
    if (from.IsTemporal()) {
        text = TemporalText(StoredTimestamp(value), from, style);
    } else if (from.IsBinary() && std::holds_alternative<QByteArray>(value)) {
        const QByteArray& bytes = std::get<QByteArray>(value);
        if (to.IsUnicode()) {
            // A Unicode target reads the bytes as UTF-16 units, and an odd last byte is dropped.
            // Otherwise the bytes are decoded through the target's code page.
            text = QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
        } else {
            text = (to.collation ? to.collation : &Collation::Default())->Page().Decode(bytes);
        }
    } else {
        text = AsText(value, from);
    }
    // The encode and decode round trip replaces characters the code page lacks with '?'. It is
    // skipped when every character fits.
    if (!to.IsUnicode()) {
        // Characters the target's code page cannot hold become '?'.
        const CodePage& page = (to.collation ? to.collation : &Collation::Default())->Page();
        if (!page.CanEncode(text)) {
            text = page.Decode(page.Encode(text));
        }
    }
    return text;
}

SqlValue ToBinary(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    if (from.IsUniqueIdentifier()) {
        return StoredUniqueIdentifier(value).Wire();
    }
    if (from.kind == TypeKind::Decimal) {
        throw NotAllowed(from, to);
    }
    if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        return *bytes;
    }
    if (const auto* text = std::get_if<QString>(&value)) {
        if (from.IsTemporal()) {
            throw NotAllowed(from, to);
        }
        return TextBytes(*text, from);
    }
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        // Integers become big-endian bytes of the source's width. Example: int 258 gives 00 00 01
        // 02. bigint and any other kind use 8 bytes.
        int width = 8;
        switch (from.kind) {
        case TypeKind::Bit:
        case TypeKind::TinyInt:
            width = 1;
            break;
        case TypeKind::SmallInt:
            width = 2;
            break;
        case TypeKind::Int:
            width = 4;
            break;
        default:
            break;
        }
        QByteArray bytes(width, Qt::Uninitialized);
        for (int i = 0; i < width; ++i) {
            bytes[width - 1 - i] = char((uint64_t(*integer) >> (8 * i)) & 0xFF);
        }
        return bytes;
    }
    throw NotAllowed(from, to);
}

SqlValue ToUniqueIdentifier(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    if (from.IsUniqueIdentifier()) {
        return value;
    }
    if (from.IsText()) {
        const std::optional<UniqueIdentifier> parsed = UniqueIdentifier::Parse(AsText(value, from));
        if (!parsed) {
            throw SqlError(8169, 16,
                           QStringLiteral("Conversion failed when converting from a character "
                                          "string to uniqueidentifier."));
        }
        return parsed->Storage();
    }
    if (from.IsBinary()) {
        // Takes the first kSize bytes and pads shorter input with zero bytes.
        QByteArray bytes = std::get<QByteArray>(value).left(UniqueIdentifier::kSize);
        bytes.append(QByteArray(UniqueIdentifier::kSize - bytes.size(), '\0'));
        return UniqueIdentifier::FromWire(bytes)->Storage();
    }
    throw NotAllowed(from, to);
}

SqlValue Fitted(SqlValue value, const SqlType& to, bool raise)
{
    // Only text and binary types with a finite length are fitted. Every other value passes
    // unchanged.
    if (to.IsMax() || !(to.IsText() || to.IsBinary())) {
        return value;
    }
    if (auto* text = std::get_if<QString>(&value)) {
        if (text->size() > to.length) {
            // Example: for char(3), "ab  " is cut to "ab " even by Assign, while "abcd" raises
            // under Assign.
            const bool blanksOnly = QStringView(*text).mid(to.length).trimmed().isEmpty();
            if (raise && !blanksOnly) {
                throw SqlError::Truncation();
            }
            text->truncate(to.length);
        } else if (to.kind == TypeKind::Char || to.kind == TypeKind::NChar) {
            *text = text->leftJustified(to.length, QLatin1Char(' '));
        }
    } else if (auto* bytes = std::get_if<QByteArray>(&value)) {
        // Any cut of binary raises under Assign. Fixed binary is padded with zero bytes.
        if (bytes->size() > to.length) {
            if (raise) {
                throw SqlError::Truncation();
            }
            bytes->truncate(to.length);
        } else if (to.kind == TypeKind::Binary) {
            bytes->append(QByteArray(to.length - bytes->size(), '\0'));
        }
    }
    return value;
}

SqlValue Converted(const SqlValue& value, const SqlType& from, const SqlType& to, int style)
{
    // NULL returns before any type check, so even a disallowed conversion of NULL succeeds.
    if (IsNull(value)) {
        return value;
    }
    // The uniqueidentifier target comes first so that every source reaches ToUniqueIdentifier. A
    // GUID source may only go to text or binary.
    if (to.IsUniqueIdentifier()) {
        return ToUniqueIdentifier(value, from, to);
    }
    if (from.IsUniqueIdentifier() && !to.IsText() && !to.IsBinary()) {
        throw NotAllowed(from, to);
    }
    if (to.IsInteger() || to.kind == TypeKind::Bit) {
        return ToInteger(value, from, to);
    }
    if (to.kind == TypeKind::Decimal) {
        return ToDecimal(value, from, to);
    }
    // Reached only after the integer, bit and decimal targets, so the remaining numeric kinds go
    // to ToFloat.
    if (to.IsNumeric()) {
        return ToFloat(value, from, to);
    }
    if (to.IsTemporal()) {
        return ToTemporal(value, from, to);
    }
    if (to.IsText()) {
        return ToText(value, from, to, style);
    }
    // Anything left over goes to ToBinary.
    return ToBinary(value, from, to);
}

} // namespace

QString AsText(const SqlValue& value, const SqlType& from)
{
    if (from.IsUniqueIdentifier() && !IsNull(value)) {
        return StoredUniqueIdentifier(value).ToString();
    }
    if (from.kind == TypeKind::Decimal && !IsNull(value)) {
        const Decimal decimal = StoredDecimal(value);
        // Fitted to the maximum precision at the type's scale, so the text shows the type's scale.
        // If fitting fails, the decimal is printed as stored.
        return decimal.Fitted(Decimal::kMaxPrecision, from.scale).value_or(decimal).ToString();
    }
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        return QString::number(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (from.kind == TypeKind::Money) {
            return MoneyText(*real);
        }
        // A double held for an integer type prints truncated.
        if (from.IsInteger()) {
            return QString::number(int64_t(*real));
        }
        return FloatText(*real);
    }
    if (const auto* text = std::get_if<QString>(&value)) {
        return *text;
    }
    if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        if (from.IsText()) {
            return (from.collation ? from.collation : &Collation::Default())->Page().Decode(*bytes);
        }
        // Non-text bytes print as "0x" and upper-case hex: bytes 0A FF give "0x0AFF".
        return QStringLiteral("0x") + QString::fromLatin1(bytes->toHex().toUpper());
    }
    return QString();
}

Decimal StoredDecimal(const SqlValue& value)
{
    std::optional<Decimal> decimal;
    if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        decimal = Decimal::FromStorage(*bytes);
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
        decimal = Decimal::Of(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        // Data folders of earlier versions kept decimals as doubles.
        decimal = Decimal::FromDouble(*real);
    } else if (const auto* text = std::get_if<QString>(&value)) {
        bool overflow = false;
        decimal = Decimal::Parse(*text, overflow);
    }
    if (!decimal) {
        // Any other stored form, or text that does not parse, raises error 8114.
        throw SqlError(8114, 16, QStringLiteral("Error converting data type to numeric."));
    }
    return *decimal;
}

int64_t CheckedInteger(int64_t value, const SqlType& to)
{
    if (to.kind == TypeKind::Bit) {
        return value != 0 ? 1 : 0;
    }
    const auto [low, high] = IntegerRange(to.kind);
    if (value < low || value > high) {
        // tinyint and smallint report the value: 300 converted to tinyint raises error 220 with
        // "value = 300". Other types raise the generic overflow.
        if (to.kind == TypeKind::TinyInt || to.kind == TypeKind::SmallInt) {
            throw SqlError(220, 16,
                           QStringLiteral("Arithmetic overflow error for data type %1, value = %2.")
                               .arg(to.Name())
                               .arg(value));
        }
        throw SqlError::Overflow(to.Name());
    }
    return value;
}

SqlValue Convert(const SqlValue& value, const SqlType& from, const SqlType& to, int style)
{
    // Passes the caller's style, and cuts over-long text or binary silently.
    return Fitted(Converted(value, from, to, style), to, false);
}

SqlValue Assign(const SqlValue& value, const SqlType& from, const SqlType& to)
{
    // Uses no style (-1), and raises a truncation error when non-blank text or any binary would be
    // cut.
    return Fitted(Converted(value, from, to, -1), to, true);
}

} // namespace kestrin::sandbox
