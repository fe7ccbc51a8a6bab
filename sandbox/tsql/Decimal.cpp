/*
 * Implements an exact decimal value made of a signed 128-bit unscaled integer and a scale.
 * Parsing, arithmetic, rounding and comparison lift operands into Exact, a sign-magnitude form
 * over the 512-bit Wide integer, and work there without a digit limit. Results then pass through
 * Finish, which rescales by rounding or truncating and returns nullopt when more than the
 * requested precision is needed. Storage and FromStorage map values to and from a fixed byte
 * layout: a sign byte followed by packed decimal digits at scale 38, complemented for negatives.
 * Failures are reported as nullopt, never as exceptions.
 */
#include "sandbox/tsql/Decimal.h"

#include <QLocale>

#include <array>
#include <cmath>
#include <limits>

namespace kestrin::sandbox {

namespace {

// __extension__ keeps pedantic builds from warning about the nonstandard 128-bit type; UInt128
// holds magnitudes, including that of the most negative Int128.
__extension__ using UInt128 = unsigned __int128;

// Powers of ten up to 10^9, the largest that fits a 32-bit factor, so longer powers are applied in
// steps of nine digits.
constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};

// An unsigned integer of 512 bits: room for the exact product or aligned sum of two 38-digit
// numbers and for a dividend scaled up by 10^76.
class Wide
{
public:
    static Wide Of(UInt128 value)
    {
        // Limbs are little-endian 32-bit words; only the low four are set, and the rest stay zero
        // from the member initializer.
        Wide wide;
        for (int i = 0; i < 4; ++i) {
            wide.m_limbs[size_t(i)] = uint32_t(value >> (32 * i));
        }
        return wide;
    }

    bool IsZero() const
    {
        for (const uint32_t limb : m_limbs) {
            if (limb != 0) {
                return false;
            }
        }
        return true;
    }

    void MultiplySmall(uint32_t factor)
    {
        uint64_t carry = 0;
        for (uint32_t& limb : m_limbs) {
            // A carry left after the top limb is dropped, so callers keep products under 512 bits.
            const uint64_t value = uint64_t(limb) * factor + carry;
            limb = uint32_t(value);
            carry = value >> 32;
        }
    }

    // Divides in place; returns the remainder.
    uint32_t DivideSmall(uint32_t divisor)
    {
        uint64_t remainder = 0;
        // Long division from the most significant limb down; the remainder joined with the next
        // limb fits 64 bits because the remainder is below the 32-bit divisor.
        for (size_t i = m_limbs.size(); i-- > 0;) {
            const uint64_t current = remainder << 32 | m_limbs[i];
            m_limbs[i] = uint32_t(current / divisor);
            remainder = current % divisor;
        }
        return uint32_t(remainder);
    }

    void MultiplyPow10(int exponent)
    {
        // Example: exponent 20 multiplies by 10^9 twice and then by 10^2; exponent 0 ends with a
        // multiply by 1.
        for (; exponent >= 9; exponent -= 9) {
            MultiplySmall(kPow10[9]);
        }
        MultiplySmall(kPow10[exponent]);
    }

    // Truncates.
    void DividePow10(int exponent)
    {
        // Truncating step by step gives the same floor as one division by the whole power.
        for (; exponent >= 9; exponent -= 9) {
            DivideSmall(kPow10[9]);
        }
        DivideSmall(kPow10[exponent]);
    }

    void Add(const Wide& other)
    {
        // As in MultiplySmall, a carry out of the top limb is lost.
        uint64_t carry = 0;
        for (size_t i = 0; i < m_limbs.size(); ++i) {
            const uint64_t value = uint64_t(m_limbs[i]) + other.m_limbs[i] + carry;
            m_limbs[i] = uint32_t(value);
            carry = value >> 32;
        }
    }

    // Requires *this >= other.
    void Subtract(const Wide& other)
    {
        int64_t borrow = 0;
        for (size_t i = 0; i < m_limbs.size(); ++i) {
            int64_t value = int64_t(m_limbs[i]) - other.m_limbs[i] - borrow;
            // A negative difference borrows 2^32 from the next limb.
            borrow = value < 0 ? 1 : 0;
            if (value < 0) {
                value += int64_t(1) << 32;
            }
            m_limbs[i] = uint32_t(value);
        }
    }

    int Compare(const Wide& other) const
    {
        for (size_t i = m_limbs.size(); i-- > 0;) {
            if (m_limbs[i] != other.m_limbs[i]) {
                return m_limbs[i] < other.m_limbs[i] ? -1 : 1;
            }
        }
        return 0;
    }

    static Wide Multiply(const Wide& a, const Wide& b)
    {
        Wide product;
        const size_t size = a.m_limbs.size();
        for (size_t i = 0; i < size; ++i) {
            // Schoolbook multiplication; partial products at limb 16 or beyond are not kept, so
            // the true product must fit 512 bits.
            if (a.m_limbs[i] == 0) {
                continue;
            }
            uint64_t carry = 0;
            for (size_t j = 0; i + j < size; ++j) {
                const uint64_t value =
                    uint64_t(a.m_limbs[i]) * b.m_limbs[j] + product.m_limbs[i + j] + carry;
                product.m_limbs[i + j] = uint32_t(value);
                carry = value >> 32;
            }
        }
        return product;
    }

    // Divides in place by a nonzero divisor, bit by bit; returns the remainder.
    Wide DivideWide(const Wide& divisor)
    {
        Wide quotient;
        Wide remainder;
        // Binary long division: each dividend bit, most significant first, is shifted into the
        // remainder, and whenever the remainder reaches the divisor it is reduced and that
        // quotient bit is set.
        for (int bit = int(m_limbs.size()) * 32 - 1; bit >= 0; --bit) {
            remainder.ShiftLeftOne();
            remainder.m_limbs[0] |= (m_limbs[size_t(bit / 32)] >> (bit % 32)) & 1;
            if (remainder.Compare(divisor) >= 0) {
                remainder.Subtract(divisor);
                quotient.m_limbs[size_t(bit / 32)] |= uint32_t(1) << (bit % 32);
            }
        }
        *this = quotient;
        return remainder;
    }

    // True when the value has fewer than `digits` decimal digits.
    bool Below(int digits) const
    {
        // Example: Below(38) compares against 10^38, so every 38-digit value passes and 10^38
        // itself fails.
        Wide limit = Of(1);
        limit.MultiplyPow10(digits);
        return Compare(limit) < 0;
    }

    // The value when it fits 128 bits.
    UInt128 Narrow() const
    {
        UInt128 value = 0;
        // Only the low four limbs are read; callers check the size first, as Finish does with
        // Below.
        for (size_t i = 4; i-- > 0;) {
            value = value << 32 | m_limbs[i];
        }
        return value;
    }

private:
    void ShiftLeftOne()
    {
        uint32_t carry = 0;
        for (uint32_t& limb : m_limbs) {
            const uint32_t next = limb >> 31;
            limb = limb << 1 | carry;
            carry = next;
        }
    }

    std::array<uint32_t, 16> m_limbs{};
};

// A value during a calculation: sign, magnitude and scale, without a limit on the digits.
struct Exact
{
    // The value is magnitude / 10^scale, with the sign kept apart so Wide stays unsigned.
    Wide magnitude;
    bool negative = false;
    int scale = 0;
};

UInt128 MagnitudeOf(Int128 value)
{
    // Negating value + 1 avoids overflow on the most negative Int128, whose magnitude fits only
    // unsigned.
    return value < 0 ? UInt128(-(value + 1)) + 1 : UInt128(value);
}

Exact ExactOf(Int128 unscaled, int scale)
{
    return {Wide::Of(MagnitudeOf(unscaled)), unscaled < 0, scale};
}

void Align(Exact& a, Exact& b)
{
    // Raises the smaller scale to the larger one exactly: 2.5 and 4 become 25 and 40 at scale 1.
    const int scale = std::max(a.scale, b.scale);
    a.magnitude.MultiplyPow10(scale - a.scale);
    b.magnitude.MultiplyPow10(scale - b.scale);
    a.scale = b.scale = scale;
}

// The exact value at a scale, rounded half away from zero or truncated; nullopt when it needs
// more than `precision` digits.
std::optional<Decimal> Finish(Exact exact, int precision, int scale, bool truncate)
{
    // Lowering the scale adds half of the dropped unit before truncating, which rounds the
    // magnitude half away from zero: 1.25 to scale 1 is 125 + 5 = 130, then 13, i.e. 1.3; with
    // truncate it is 1.2.
    if (scale < exact.scale) {
        const int drop = exact.scale - scale;
        if (!truncate) {
            Wide half = Wide::Of(5);
            half.MultiplyPow10(drop - 1);
            exact.magnitude.Add(half);
        }
        exact.magnitude.DividePow10(drop);
    } else if (scale > exact.scale) {
        // The magnitude is raised only while it has at most 38 digits, so the multiply stays
        // inside the Wide.
        if (!exact.magnitude.Below(Decimal::kMaxPrecision)) {
            return std::nullopt;
        }
        exact.magnitude.MultiplyPow10(scale - exact.scale);
    }
    // Example: 12345 at precision 4 is not below 10^4, so the result is nullopt.
    if (!exact.magnitude.Below(precision)) {
        return std::nullopt;
    }
    const auto magnitude = Int128(exact.magnitude.Narrow());
    return Decimal::FromUnscaled(exact.negative ? -magnitude : magnitude, scale);
}

Int128 Pow10(int exponent)
{
    // Int128 holds 10^38, so exponents up to 38 are exact.
    Int128 value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

} // namespace

Decimal Decimal::Of(int64_t integer)
{
    return Decimal(integer, 0);
}

Decimal Decimal::FromUnscaled(Int128 unscaled, int scale)
{
    return Decimal(unscaled, scale);
}

std::optional<Decimal> Decimal::Parse(QStringView text, bool& overflow)
{
    overflow = false;
    const QStringView trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('-') || trimmed[i] == QLatin1Char('+'))) {
        negative = trimmed[i] == QLatin1Char('-');
        ++i;
    }
    Exact exact;
    exact.negative = negative;
    bool point = false;
    int digits = 0;
    int significant = 0;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        // Only the first point separates; a second one fails the digit test below, which makes the
        // text invalid.
        if (c == QLatin1Char('.') && !point) {
            point = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        // Every digit after the point raises the scale, leading zeros included, so "0.05" becomes
        // magnitude 5 at scale 2.
        ++digits;
        if (point) {
            ++exact.scale;
        }
        // Leading zeros do not count as significant, so long runs of them never reach the
        // 120-digit limit.
        if (significant == 0 && c == QLatin1Char('0')) {
            continue;
        }
        // Beyond 120 digits the value cannot fit any type; the Wide would overflow.
        if (++significant > 120) {
            overflow = true;
            return std::nullopt;
        }
        exact.magnitude.MultiplySmall(10);
        exact.magnitude.Add(Wide::Of(uint32_t(c.unicode() - '0')));
    }
    // Text without any digit, such as "-" or ".", is invalid rather than an overflow.
    if (digits == 0) {
        return std::nullopt;
    }
    // Trailing zeros give way when there are too many digits; beyond the 38th after the point
    // digits round away.
    Exact reduced = exact;
    // Example: "1." followed by 40 zeros is 10^40 at scale 40; three zeros are stripped, leaving
    // 10^37 at scale 37. Stripping stops at the first nonzero digit and leaves the rest for Finish
    // to round.
    while (reduced.scale > 0 &&
           (reduced.scale > kMaxPrecision || !reduced.magnitude.Below(kMaxPrecision))) {
        Wide copy = reduced.magnitude;
        if (copy.DivideSmall(10) != 0) {
            break;
        }
        reduced.magnitude = copy;
        --reduced.scale;
    }
    // A failure at this point means the value is out of range, not malformed, so overflow tells
    // the two apart.
    const std::optional<Decimal> value =
        Finish(reduced, kMaxPrecision, std::min(reduced.scale, kMaxPrecision), false);
    if (!value) {
        overflow = true;
    }
    return value;
}

std::optional<Decimal> Decimal::FromDouble(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    bool overflow = false;
    // Shortest round-trip digits in fixed notation keep binary noise out of the decimal. The
    // overflow flag is discarded, so an out-of-range double also yields nullopt.
    return Parse(QString::number(value, 'f', QLocale::FloatingPointShortest), overflow);
}

std::optional<Decimal> Decimal::FromStorage(QByteArrayView bytes)
{
    // This is the layout Storage writes: a sign byte, 1 for zero or positive and 0 for negative,
    // then two packed digits per byte.
    if (bytes.size() != kStorageSize || uint8_t(bytes[0]) > 1) {
        return std::nullopt;
    }
    const bool negative = bytes[0] == 0;
    Exact exact;
    exact.negative = negative;
    exact.scale = kMaxPrecision;
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        for (const int shift : {4, 0}) {
            // High nibble first; a nibble above 9 is not a digit. For negatives each digit is
            // stored as 9 minus itself, and that is undone here.
            int digit = (uint8_t(bytes[i]) >> shift) & 0x0F;
            if (digit > 9) {
                return std::nullopt;
            }
            exact.magnitude.MultiplySmall(10);
            exact.magnitude.Add(Wide::Of(uint32_t(negative ? 9 - digit : digit)));
        }
    }
    // Trailing zeros after the point are removed, giving the smallest scale that holds the value
    // exactly.
    while (exact.scale > 0) {
        Wide copy = exact.magnitude;
        if (copy.DivideSmall(10) != 0) {
            break;
        }
        exact.magnitude = copy;
        --exact.scale;
    }
    // Truncating at the same scale means Finish only checks the digit count.
    return Finish(exact, kMaxPrecision, exact.scale, true);
}

std::optional<Decimal> Decimal::Fitted(int precision, int scale, bool truncate) const
{
    return Finish(ExactOf(m_unscaled, m_scale), precision, scale, truncate);
}

std::optional<Decimal> Decimal::Calculate(DecimalOperation operation, const Decimal& a,
                                          const Decimal& b, int precision, int scale)
{
    Exact x = ExactOf(a.m_unscaled, a.m_scale);
    Exact y = ExactOf(b.m_unscaled, b.m_scale);
    switch (operation) {
    case DecimalOperation::Subtract:
        // Subtraction is addition of the negated right operand.
        y.negative = !y.negative;
        [[fallthrough]];
    case DecimalOperation::Add:
        Align(x, y);
        // With equal signs the magnitudes add; otherwise the smaller is taken from the larger,
        // whose sign stays: 2.5 + -4 aligns to 25 and 40, giving 15 negative, i.e. -1.5.
        if (x.negative == y.negative) {
            x.magnitude.Add(y.magnitude);
        } else if (x.magnitude.Compare(y.magnitude) >= 0) {
            x.magnitude.Subtract(y.magnitude);
        } else {
            y.magnitude.Subtract(x.magnitude);
            x = y;
        }
        break;
    case DecimalOperation::Multiply:
        // Scales add: 1.5 * 2.25 is 15 * 225 = 3375 at scale 3, i.e. 3.375.
        x.magnitude = Wide::Multiply(x.magnitude, y.magnitude);
        x.negative = x.negative != y.negative;
        x.scale += y.scale;
        break;
    case DecimalOperation::Divide: {
        // The dividend is rescaled so that the integer quotient lands at the requested scale: 1 /
        // 3 at scale 6 shifts by 6, and 1000000 / 3 = 333333, i.e. 0.333333. A negative shift
        // truncates the dividend first.
        const int shift = scale + y.scale - x.scale;
        if (shift >= 0) {
            x.magnitude.MultiplyPow10(shift);
        } else {
            x.magnitude.DividePow10(-shift);
        }
        x.magnitude.DivideWide(y.magnitude);
        x.negative = x.negative != y.negative;
        x.scale = scale;
        // Quotients are truncated and return here, bypassing the rounding Finish below.
        return Finish(x, precision, scale, true);
    }
    case DecimalOperation::Modulo:
        // The remainder takes the dividend's sign.
        Align(x, y);
        // DivideWide leaves the quotient in place and returns the remainder, which becomes the
        // result: -7 % 3 gives 1 with the sign of -7, i.e. -1.
        x.magnitude = x.magnitude.DivideWide(y.magnitude);
        break;
    }
    if (x.magnitude.IsZero()) {
        x.negative = false;
    }
    // Sums, differences, products and remainders round half away from zero to the target scale.
    return Finish(x, precision, scale, false);
}

QString Decimal::ToString() const
{
    UInt128 magnitude = MagnitudeOf(m_unscaled);
    QString digits;
    // Digits come out least significant first; the do-while yields "0" for zero.
    do {
        digits.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (m_scale > 0) {
        // Padding to scale + 1 digits keeps a zero before the point: unscaled 5 at scale 3 becomes
        // "0005", then "0.005".
        digits = digits.rightJustified(m_scale + 1, QLatin1Char('0'));
        digits.insert(digits.size() - m_scale, QLatin1Char('.'));
    }
    return m_unscaled < 0 ? QLatin1Char('-') + digits : digits;
}

QByteArray Decimal::Storage() const
{
    // The value at scale 38: 76 digits, 38 before the point and 38 after it.
    Wide wide = Wide::Of(MagnitudeOf(m_unscaled));
    // Every value is raised to scale 38 so that all stored forms share one digit layout.
    wide.MultiplyPow10(kMaxPrecision - m_scale);
    std::array<uint8_t, 2 * kMaxPrecision> digits{};
    // Digits are taken in chunks of nine from the low end; 76 digits need eight full chunks and
    // four digits of a ninth, and the inner loop stops at the start of the array.
    for (size_t end = digits.size(); end > 0;) {
        uint32_t chunk = wide.DivideSmall(kPow10[9]);
        for (int k = 0; k < 9 && end > 0; ++k) {
            digits[--end] = uint8_t(chunk % 10);
            chunk /= 10;
        }
    }
    const bool negative = m_unscaled < 0;
    QByteArray bytes(kStorageSize, Qt::Uninitialized);
    // A sign byte of 0 for negatives and 1 otherwise places negatives before zero and positives in
    // byte-wise order.
    bytes[0] = char(negative ? 0 : 1);
    for (size_t i = 0; i < size_t(kMaxPrecision); ++i) {
        uint8_t high = digits[2 * i];
        uint8_t low = digits[2 * i + 1];
        if (negative) {
            // Larger magnitudes sort first among negative numbers.
            high = uint8_t(9 - high);
            low = uint8_t(9 - low);
        }
        bytes[qsizetype(i + 1)] = char(high << 4 | low);
    }
    return bytes;
}

double Decimal::ToDouble() const
{
    return ToString().toDouble();
}

std::optional<int64_t> Decimal::ToInteger() const
{
    // Int128 division truncates toward zero, so -2.7 gives -2; a whole part outside int64 yields
    // nullopt.
    const Int128 whole = m_unscaled / Pow10(m_scale);
    if (whole < std::numeric_limits<int64_t>::min() ||
        whole > std::numeric_limits<int64_t>::max()) {
        return std::nullopt;
    }
    return int64_t(whole);
}

int Decimal::Sign() const
{
    return m_unscaled < 0 ? -1 : m_unscaled > 0 ? 1 : 0;
}

int Decimal::IntegerDigits() const
{
    // Only whole-part digits count; a value below 1, such as 0.5, has 0.
    UInt128 whole = MagnitudeOf(m_unscaled) / UInt128(Pow10(m_scale));
    int digits = 0;
    for (; whole != 0; whole /= 10) {
        ++digits;
    }
    return digits;
}

Decimal Decimal::Negated() const
{
    return Decimal(-m_unscaled, m_scale);
}

Decimal Decimal::Absolute() const
{
    return m_unscaled < 0 ? Negated() : *this;
}

std::optional<Decimal> Decimal::Rounded(int digits, bool truncate, int precision) const
{
    // Asking for at least as many fractional digits as are stored changes nothing.
    if (digits >= m_scale) {
        return *this;
    }
    // A negative digits value rounds left of the point, and the drop is capped at 76 digits.
    // Example: 1234.5 with digits -2 drops 3 digits: 12345 + 500 = 12845, truncated to 12, then
    // back to 12000 at scale 1, i.e. 1200.0.
    const int drop = std::min(m_scale - digits, 2 * kMaxPrecision);
    Exact exact = ExactOf(m_unscaled, m_scale);
    if (!truncate) {
        Wide half = Wide::Of(5);
        half.MultiplyPow10(drop - 1);
        exact.magnitude.Add(half);
    }
    exact.magnitude.DividePow10(drop);
    exact.magnitude.MultiplyPow10(drop);
    if (exact.magnitude.IsZero()) {
        exact.negative = false;
    }
    // The scale is kept and Finish only checks precision, since rounding up can add a digit: 99.5
    // rounded to 0 digits is 100.0.
    return Finish(exact, precision, m_scale, true);
}

Decimal Decimal::Floor() const
{
    const Int128 unit = Pow10(m_scale);
    // Division truncates toward zero, so a negative value with a fraction steps down once: -2.5
    // gives -2, then -3, at scale 0.
    Int128 whole = m_unscaled / unit;
    if (m_unscaled < 0 && m_unscaled % unit != 0) {
        --whole;
    }
    return Decimal(whole, 0);
}

Decimal Decimal::Ceiling() const
{
    const Int128 unit = Pow10(m_scale);
    Int128 whole = m_unscaled / unit;
    // Mirrors Floor: only positive values with a fraction step up, so 2.1 gives 3 and -2.1 gives
    // -2.
    if (m_unscaled > 0 && m_unscaled % unit != 0) {
        ++whole;
    }
    return Decimal(whole, 0);
}

int Decimal::Compare(const Decimal& other) const
{
    // Different signs decide alone; otherwise the aligned magnitudes are compared, and the result
    // is flipped for negatives, where the larger magnitude is the smaller value.
    if (Sign() != other.Sign()) {
        return Sign() < other.Sign() ? -1 : 1;
    }
    Exact a = ExactOf(m_unscaled, m_scale);
    Exact b = ExactOf(other.m_unscaled, other.m_scale);
    Align(a, b);
    const int magnitude = a.magnitude.Compare(b.magnitude);
    return Sign() < 0 ? -magnitude : magnitude;
}

int DecimalWireSize(int precision)
{
    // Byte size by precision: up to 9 digits take 5, up to 19 take 9, up to 28 take 13, and
    // anything larger takes 17.
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

} // namespace kestrin::sandbox
