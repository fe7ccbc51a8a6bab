/*
 * Implements the tagged value: the held alternative gives the type, and the As conversions either
 * map it to the wanted type or throw EConvertError. Conversions to and from text go through
 * TryTextToFloat and the current format settings. Their results therefore depend on the process's
 * decimal separator and date formats. Date-times are stored as UTC, keeping their wall-clock date
 * and time. ValuesEqual compares values of different types by checking pairs of kinds in a fixed
 * order.
 */
#include "platform/core/Variant.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <cmath>
#include <limits>

namespace kestrin {

namespace {

[[noreturn]] void CannotConvert(Variant::Type from, Variant::Type to)
{
    // The message uses the names from TypeName; a Bytes value read as Float, for example, names
    // "Bytes" and "Double".
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(Variant::TypeName(from), Variant::TypeName(to)));
}

} // namespace

Currency Currency::FromDouble(double value)
{
    // Currency holds the value times 10000, rounded half away from zero, so 1.23456 becomes 12346.
    return Currency{static_cast<int64_t>(std::llround(value * 10000.0))};
}

Variant::Variant(const QDateTime& value)
    : m_value(!value.isValid()              ? QDateTime()
              : value.timeSpec() == Qt::UTC ? value
                                            : QDateTime(value.date(), value.time(), Qt::UTC))
{}

Variant Variant::Null()
{
    Variant v;
    v.m_value = NullValue{};
    return v;
}

bool Variant::IsNumeric() const
{
    switch (type()) {
    case Type::Integer:
    case Type::Int64:
    case Type::Float:
    case Type::Currency:
        return true;
    default:
        return false;
    }
}

QString Variant::TypeName(Type type)
{
    switch (type) {
    case Type::Unassigned:
        return QStringLiteral("Empty");
    case Type::Null:
        return QStringLiteral("Null");
    case Type::Integer:
        return QStringLiteral("Integer");
    case Type::Int64:
        return QStringLiteral("Int64");
    case Type::Float:
        return QStringLiteral("Double");
    case Type::Currency:
        return QStringLiteral("Currency");
    case Type::DateTime:
        return QStringLiteral("Date");
    case Type::Boolean:
        return QStringLiteral("Boolean");
    case Type::String:
        return QStringLiteral("String");
    case Type::Bytes:
        return QStringLiteral("Bytes");
    }
    return QString();
}

int64_t Variant::AsInt64() const
{
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
        return 0;
    case Type::Integer:
        return std::get<int32_t>(m_value);
    case Type::Int64:
        return std::get<int64_t>(m_value);
    case Type::Boolean:
        // True counts as -1 and false as 0.
        return std::get<bool>(m_value) ? -1 : 0;
    case Type::Float:
    case Type::Currency: {
        const double d = AsFloat();
        // The negated range test also rejects NaN. The bounds are ±2^63, and rounding follows the
        // current mode, ties to even by default, so 2.5 gives 2.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            CannotConvert(type(), Type::Int64);
        return static_cast<int64_t>(std::nearbyint(d));
    }
    case Type::String: {
        const QString text = std::get<QString>(m_value).trimmed();
        bool ok = false;
        // Text is tried as an integer first so large values keep every digit; only then is it read
        // as a float and rounded, so "12.6" gives 13.
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return v;
        double d = 0;
        if (TryTextToFloat(text, d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<int64_t>(std::nearbyint(d));
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    case Type::DateTime:
    case Type::Bytes:
        CannotConvert(type(), Type::Int64);
    }
    return 0;
}

int32_t Variant::AsInteger() const
{
    const int64_t v = AsInt64();
    // The range is checked after widening, so an Int64 of 3000000000 throws instead of wrapping.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        CannotConvert(type(), Type::Integer);
    return static_cast<int32_t>(v);
}

double Variant::AsFloat() const
{
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
        return 0;
    case Type::Integer:
        return std::get<int32_t>(m_value);
    case Type::Int64:
        return static_cast<double>(std::get<int64_t>(m_value));
    case Type::Float:
        return std::get<double>(m_value);
    case Type::Currency:
        return std::get<Currency>(m_value).ToDouble();
    case Type::Boolean:
        return std::get<bool>(m_value) ? -1 : 0;
    case Type::String: {
        double d = 0;
        if (!TryTextToFloat(std::get<QString>(m_value), d))
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value")
                                    .arg(std::get<QString>(m_value)));
        return d;
    }
    case Type::DateTime:
    case Type::Bytes:
        CannotConvert(type(), Type::Float);
    }
    return 0;
}

Currency Variant::AsCurrency() const
{
    if (type() == Type::Currency)
        return std::get<Currency>(m_value);
    // Integer types scale to Currency exactly, without a trip through double.
    if (type() == Type::Integer || type() == Type::Int64)
        return Currency{AsInt64() * 10000};
    return Currency::FromDouble(AsFloat());
}

QDateTime Variant::AsDateTime() const
{
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
        return QDateTime();
    case Type::DateTime:
        return std::get<QDateTime>(m_value);
    case Type::String: {
        const QString text = std::get<QString>(m_value).trimmed();
        const FormatSettings& fs = CurrentFormatSettings();
        // The formats are tried in order and the first valid parse wins: the settings' date with
        // time, the date alone, then three fixed year-first forms.
        for (const QString& format :
             {fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat, fs.ShortDateFormat,
              QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
              QStringLiteral("yyyy-MM-dd")}) {
            QDateTime dt = QDateTime::fromString(text, format);
            if (dt.isValid())
                return QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    }
    default:
        CannotConvert(type(), Type::DateTime);
    }
}

bool Variant::AsBoolean() const
{
    switch (type()) {
    case Type::Boolean:
        return std::get<bool>(m_value);
    case Type::String: {
        const QString text = std::get<QString>(m_value).trimmed();
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (TryTextToFloat(text, d))
            return d != 0;
        // Text that is neither "True"/"False" nor a number throws.
        CannotConvert(type(), Type::Boolean);
    }
    case Type::DateTime:
    case Type::Bytes:
        CannotConvert(type(), Type::Boolean);
    default:
        // Numbers are true when nonzero; Unassigned and Null read as 0 and so give false.
        return AsFloat() != 0;
    }
}

QString Variant::AsString() const
{
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
        return QString();
    case Type::Integer:
        return QString::number(std::get<int32_t>(m_value));
    case Type::Int64:
        return QString::number(std::get<int64_t>(m_value));
    case Type::Boolean:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::String:
        return std::get<QString>(m_value);
    case Type::Bytes:
        // Bytes are read as Latin-1, one character per byte.
        return QString::fromLatin1(std::get<QByteArray>(m_value));
    case Type::Float: {
        // Writes 15 significant digits in general form, with the point swapped for the current
        // decimal separator.
        QString text = QString::number(AsFloat(), 'g', 15);
        text.replace(QLatin1Char('.'), CurrentFormatSettings().DecimalSeparator);
        return text;
    }
    case Type::Currency: {
        // From the scaled integer: a double holds neither 1.005 nor 18 digits exactly.
        const int64_t scaled = std::get<Currency>(m_value).scaled;
        // The magnitude is taken in unsigned arithmetic so the most negative value does not
        // overflow. A scaled value of -12345 gives "-1.2345", and 15000 gives "1.5".
        const uint64_t magnitude = scaled < 0 ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
        QString text = QString::number(magnitude / 10000);
        QString fraction = QString::number(magnitude % 10000).rightJustified(4, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0'))) {
            fraction.chop(1);
        }
        if (!fraction.isEmpty()) {
            text += CurrentFormatSettings().DecimalSeparator + fraction;
        }
        return scaled < 0 ? QLatin1Char('-') + text : text;
    }
    case Type::DateTime: {
        const QDateTime dt = std::get<QDateTime>(m_value);
        const FormatSettings& fs = CurrentFormatSettings();
        // A time of exactly midnight writes the date alone.
        if (dt.time() == QTime(0, 0))
            return dt.toString(fs.ShortDateFormat);
        return dt.toString(fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat);
    }
    }
    return QString();
}

QByteArray Variant::AsBytes() const
{
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
        return QByteArray();
    case Type::Bytes:
        return std::get<QByteArray>(m_value);
    case Type::String:
        // Strings are written as UTF-8.
        return std::get<QString>(m_value).toUtf8();
    default:
        CannotConvert(type(), Type::Bytes);
    }
}

bool TryTextToFloat(const QString& text, double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The current decimal separator becomes a point before parsing, so with "," as separator "1,5"
    // reads as 1.5.
    t.replace(CurrentFormatSettings().DecimalSeparator, QLatin1Char('.'));
    bool ok = false;
    value = t.toDouble(&ok);
    return ok;
}

bool ValuesEqual(const Variant& a, const Variant& b)
{
    // Unassigned equals only Unassigned, and Null only Null, before any conversion is tried.
    if (a.IsUnassigned() || b.IsUnassigned())
        return a.IsUnassigned() && b.IsUnassigned();
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    using T = Variant::Type;
    if (a.type() == T::String && b.type() == T::String)
        return a.AsString() == b.AsString();
    // Text against a number compares as doubles; text that does not parse makes the values unequal
    // rather than raising an error.
    if ((a.IsNumeric() && b.type() == T::String) || (a.type() == T::String && b.IsNumeric())) {
        const Variant& text = a.type() == T::String ? a : b;
        const Variant& number = a.type() == T::String ? b : a;
        double d = 0;
        return TryTextToFloat(text.AsString(), d) && d == number.AsFloat();
    }
    if (a.IsNumeric() && b.IsNumeric()) {
        // Two integer types compare exactly as int64, which avoids double rounding above 2^53.
        if ((a.type() == T::Integer || a.type() == T::Int64) &&
            (b.type() == T::Integer || b.type() == T::Int64))
            return a.AsInt64() == b.AsInt64();
        return a.AsFloat() == b.AsFloat();
    }
    // Both sides convert to Boolean, and a failed conversion means unequal. True thus equals any
    // nonzero number, and the text "yes" equals no Boolean.
    if (a.type() == T::Boolean || b.type() == T::Boolean) {
        try {
            return a.AsBoolean() == b.AsBoolean();
        } catch (const EConvertError&) {
            return false;
        }
    }
    if (a.type() == T::DateTime && b.type() == T::DateTime)
        return a.AsDateTime() == b.AsDateTime();
    if (a.type() == T::DateTime || b.type() == T::DateTime) {
        const Variant& other = a.type() == T::DateTime ? b : a;
        // A date-time equals only another date-time or a string that AsDateTime parses to the same
        // value.
        if (other.type() != T::String)
            return false;
        try {
            return a.AsDateTime() == b.AsDateTime();
        } catch (const EConvertError&) {
            return false;
        }
    }
    // Remaining pairs, such as two byte arrays or bytes against another type, fall back to
    // operator==.
    return a == b;
}

} // namespace kestrin
