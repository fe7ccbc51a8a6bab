#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <variant>

namespace kestrin {

// A fixed-point amount with four decimals, stored scaled by 10,000.
struct Currency
{
    int64_t scaled = 0;

    static Currency FromDouble(double value);
    double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
    bool operator==(const Currency&) const = default;
};

// The one value type of the system: unassigned, null, integer, 64-bit integer, float, currency,
// date-time, boolean, string or bytes (blob contents). Date-times are wall-clock times without a
// zone; they are held as UTC so that no daylight-saving gap of the machine can shift them.
class Variant
{
public:
    enum class Type {
        Unassigned,
        Null,
        Integer,
        Int64,
        Float,
        Currency,
        DateTime,
        Boolean,
        String,
        Bytes
    };

    Variant() = default;
    Variant(int value) : m_value(int32_t(value)) {}
    Variant(int64_t value) : m_value(value) {}
    Variant(double value) : m_value(value) {}
    Variant(Currency value) : m_value(value) {}
    Variant(const QDateTime& value);
    Variant(bool value) : m_value(value) {}
    Variant(const QString& value) : m_value(value) {}
    Variant(QString&& value) : m_value(std::move(value)) {}
    Variant(const char* value) : m_value(QString::fromUtf8(value)) {}
    Variant(const QByteArray& value) : m_value(value) {}
    Variant(QByteArray&& value) : m_value(std::move(value)) {}

    static Variant Null();

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool IsUnassigned() const { return type() == Type::Unassigned; }
    bool IsNull() const { return type() == Type::Null; }
    // Unassigned or null: no value to read.
    bool IsEmpty() const { return IsUnassigned() || IsNull(); }
    bool IsNumeric() const;

    // Conversions raise EConvertError for a value that does not convert; an empty value
    // reads as 0, false, "" or an invalid date-time.
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    QDateTime AsDateTime() const;
    bool AsBoolean() const;
    // Bytes read as text one character per byte; text reads as bytes in UTF-8.
    QString AsString() const;
    QByteArray AsBytes() const;

    // Exact equality of type and value; see ValuesEqual for the framework's looser comparison.
    bool operator==(const Variant&) const = default;

    static QString TypeName(Type type);

private:
    struct NullValue
    {
        bool operator==(const NullValue&) const = default;
    };
    std::variant<std::monostate, NullValue, int32_t, int64_t, double, Currency, QDateTime, bool,
                 QString, QByteArray>
        m_value;
};

// The framework's value equality: unassigned equals only unassigned, null only null, a number
// equals a string that reads as the same floating-point number, an unreadable string is unequal,
// otherwise the values are compared.
bool ValuesEqual(const Variant& a, const Variant& b);

// Reads text as a number with the current decimal separator (or "."); false when it does not.
bool TryTextToFloat(const QString& text, double& value);

} // namespace kestrin
