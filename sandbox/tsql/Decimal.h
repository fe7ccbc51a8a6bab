#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrin::sandbox {

__extension__ using Int128 = __int128;

enum class DecimalOperation { Add, Subtract, Multiply, Divide, Modulo };

// An exact decimal number as the server keeps decimal and numeric values: an integer of at most
// 38 digits and a scale (the digits after the point).
class Decimal
{
public:
    static constexpr int kMaxPrecision = 38;
    // What SQLite holds for a decimal: the same bytes for the same value whatever the scale,
    // ordered as the numbers are, so that comparisons, ORDER BY, GROUP BY and DISTINCT work on
    // the stored form.
    static constexpr int kStorageSize = 39;

    Decimal() = default;
    static Decimal Of(int64_t integer);
    // unscaled / 10^scale; |unscaled| < 10^38, 0 <= scale <= 38.
    static Decimal FromUnscaled(Int128 unscaled, int scale);
    // [blanks][sign]digits[.digits][blanks]; nullopt for anything else, and for a number of more
    // than 38 significant digits with overflow set.
    static std::optional<Decimal> Parse(QStringView text, bool& overflow);
    // The shortest text that reads back as the double; nullopt when not finite or too large.
    static std::optional<Decimal> FromDouble(double value);
    static std::optional<Decimal> FromStorage(QByteArrayView bytes);

    // The value as decimal(precision, scale), rounded half away from zero (or truncated);
    // nullopt when it needs more digits than the precision allows.
    std::optional<Decimal> Fitted(int precision, int scale, bool truncate = false) const;
    // a op b as decimal(precision, scale): exact, then rounded (division truncates, as the
    // server does); nullopt on overflow. The divisor of Divide and Modulo is not zero.
    static std::optional<Decimal> Calculate(DecimalOperation operation, const Decimal& a,
                                            const Decimal& b, int precision, int scale);

    QString ToString() const; // "-12.50": every digit of the scale, a zero before the point
    QByteArray Storage() const;
    double ToDouble() const;
    // Truncated toward zero; nullopt when it does not fit 64 bits.
    std::optional<int64_t> ToInteger() const;
    int Sign() const;
    int Scale() const { return m_scale; }
    Int128 Unscaled() const { return m_unscaled; }
    // The digits before the point: 0 for a value below 1.
    int IntegerDigits() const;
    Decimal Negated() const;
    Decimal Absolute() const;
    // Rounded to a number of digits after the point (negative: before it), half away from zero
    // or truncated; the scale stays. nullopt on overflow of the precision.
    std::optional<Decimal> Rounded(int digits, bool truncate, int precision) const;
    // The nearest whole number below (floor) or above (ceiling), at scale 0.
    Decimal Floor() const;
    Decimal Ceiling() const;
    int Compare(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return Compare(other) == 0; }

private:
    Decimal(Int128 unscaled, int scale) : m_unscaled(unscaled), m_scale(scale) {}

    Int128 m_unscaled = 0; // value = m_unscaled / 10^m_scale, at most 38 digits
    int m_scale = 0;
};

// The bytes of the wire form of DECIMALN/NUMERICN for a value with the type's scale: a sign byte
// (1 for positive) and the magnitude as a little-endian integer of size - 1 bytes.
int DecimalWireSize(int precision);

} // namespace kestrin::sandbox
