/*
 * Describes SQL Server column types as SqlType values. It builds them with per-kind defaults,
 * parses a type name with its parenthesised arguments, renders a type back as a name, maps it to
 * an SQLite storage class and ranks kinds against each other. Of is the common starting point:
 * Text, Decimal, DateTime2, Sysname and FromName all begin from its defaults and then overwrite
 * only the fields they set. FromName rejects bad input by returning no value rather than raising.
 */
#include "sandbox/tsql/SqlType.h"

#include <QList>

namespace kestrin::sandbox {

// Sets only the fields a kind needs. Decimal gets precision 18 and money gets 19 with scale 4.
// Datetime2 and time get fractional scale 7. Text and binary kinds get length 1, and only the text
// kinds get the default collation. Other fields keep SqlType's own defaults.
SqlType SqlType::Of(TypeKind kind)
{
    SqlType type;
    type.kind = kind;
    switch (kind) {
    case TypeKind::Decimal:
        type.precision = 18;
        break;
    case TypeKind::Money:
        type.precision = 19;
        type.scale = 4;
        break;
    case TypeKind::DateTime2:
    case TypeKind::Time:
        type.scale = 7;
        break;
    case TypeKind::Char:
    case TypeKind::VarChar:
    case TypeKind::NChar:
    case TypeKind::NVarChar:
        type.length = 1;
        type.collation = &Collation::Default();
        break;
    case TypeKind::Binary:
    case TypeKind::VarBinary:
        type.length = 1;
        break;
    default:
        break;
    }
    return type;
}

// A null collation keeps the default that Of gave text kinds, so Text(TypeKind::VarChar, 50,
// nullptr) is varchar(50) with the default collation.
SqlType SqlType::Text(TypeKind kind, int length, const Collation* collation)
{
    SqlType type = Of(kind);
    type.length = length;
    if (collation) {
        type.collation = collation;
    }
    return type;
}

SqlType SqlType::Decimal(int precision, int scale)
{
    SqlType type = Of(TypeKind::Decimal);
    type.precision = precision;
    type.scale = scale;
    return type;
}

SqlType SqlType::DateTime2(int scale)
{
    SqlType type = Of(TypeKind::DateTime2);
    type.scale = scale;
    return type;
}

// Sysname is nvarchar(128) under the default collation.
SqlType SqlType::Sysname()
{
    return Text(TypeKind::NVarChar, 128, &Collation::Default());
}

// Matching ignores case. The arguments are the numbers written in parentheses, and max means
// "(max)" was written. The result is empty for an unknown name or for any argument count or value
// outside what the kind allows.
std::optional<SqlType> SqlType::FromName(const QString& name, const QList<int>& arguments, bool max)
{
    struct Named
    {
        const char* name;
        TypeKind kind;
    };
    // Several names share a kind: integer is int and numeric is decimal. Smallmoney is money,
    // sysname is nvarchar, and text, ntext and image are varchar, nvarchar and varbinary.
    static constexpr Named kNames[] = {
        {"bit", TypeKind::Bit},
        {"tinyint", TypeKind::TinyInt},
        {"smallint", TypeKind::SmallInt},
        {"int", TypeKind::Int},
        {"integer", TypeKind::Int},
        {"bigint", TypeKind::BigInt},
        {"real", TypeKind::Real},
        {"float", TypeKind::Float},
        {"decimal", TypeKind::Decimal},
        {"numeric", TypeKind::Decimal},
        {"money", TypeKind::Money},
        {"smallmoney", TypeKind::Money},
        {"char", TypeKind::Char},
        {"character", TypeKind::Char},
        {"varchar", TypeKind::VarChar},
        {"nchar", TypeKind::NChar},
        {"nvarchar", TypeKind::NVarChar},
        {"sysname", TypeKind::NVarChar},
        {"text", TypeKind::VarChar},
        {"ntext", TypeKind::NVarChar},
        {"binary", TypeKind::Binary},
        {"varbinary", TypeKind::VarBinary},
        {"image", TypeKind::VarBinary},
        {"date", TypeKind::Date},
        {"time", TypeKind::Time},
        {"datetime", TypeKind::DateTime},
        {"smalldatetime", TypeKind::SmallDateTime},
        {"datetime2", TypeKind::DateTime2},
        {"uniqueidentifier", TypeKind::UniqueIdentifier},
    };
    const QString lower = name.toLower();
    for (const Named& named : kNames) {
        if (lower != QLatin1String(named.name)) {
            continue;
        }
        SqlType type = Of(named.kind);
        // Text, ntext and image become max-length types. Like sysname, they take neither arguments
        // nor max.
        const bool legacyLong = lower == QLatin1String("text") || lower == QLatin1String("ntext") ||
                                lower == QLatin1String("image");
        if (lower == QLatin1String("sysname")) {
            type.length = 128;
            return arguments.isEmpty() && !max ? std::optional(type) : std::nullopt;
        }
        if (legacyLong) {
            type.length = kMax;
            return arguments.isEmpty() && !max ? std::optional(type) : std::nullopt;
        }
        // Real accepts no arguments, so real(10) is rejected.
        if (lower == QLatin1String("real")) {
            return arguments.isEmpty() ? std::optional(type) : std::nullopt;
        }
        // Only varchar, nvarchar and varbinary allow max; char(max) or nchar(max) gives no type.
        if (max) {
            if (named.kind != TypeKind::VarChar && named.kind != TypeKind::NVarChar &&
                named.kind != TypeKind::VarBinary) {
                return std::nullopt;
            }
            type.length = kMax;
            return type;
        }
        switch (named.kind) {
        case TypeKind::Char:
        case TypeKind::VarChar:
        case TypeKind::Binary:
        case TypeKind::VarBinary:
        case TypeKind::NChar:
        case TypeKind::NVarChar: {
            // Takes at most one length, from 1 up to 4000 for Unicode kinds or 8000 for the
            // others. For example, nvarchar(5000) is rejected while varchar(5000) is accepted.
            // Without a length, the type keeps length 1 from Of.
            if (arguments.size() > 1) {
                return std::nullopt;
            }
            const int limit = type.IsUnicode() ? 4000 : 8000;
            if (!arguments.isEmpty()) {
                if (arguments[0] < 1 || arguments[0] > limit) {
                    return std::nullopt;
                }
                type.length = arguments[0];
            }
            return type;
        }
        // Precision must lie in 1..38. A given precision sets scale to 0 unless a second argument
        // follows, and the scale must lie in 0..precision. So decimal(10,2) is accepted and
        // decimal(5,6) is rejected. With no arguments, the type keeps precision 18 from Of.
        case TypeKind::Decimal:
            if (arguments.size() > 2 ||
                (!arguments.isEmpty() && (arguments[0] < 1 || arguments[0] > 38))) {
                return std::nullopt;
            }
            if (!arguments.isEmpty()) {
                type.precision = arguments[0];
                type.scale = arguments.size() > 1 ? arguments[1] : 0;
                if (type.scale < 0 || type.scale > type.precision) {
                    return std::nullopt;
                }
            }
            if (lower == QLatin1String("smallmoney")) {
                type.precision = 10;
            }
            return type;
        // A mantissa of 1..24 bits turns float into real, so float(24) is real and float(25) stays
        // float. Values outside 1..53 are rejected.
        case TypeKind::Float:
            if (arguments.size() > 1 ||
                (!arguments.isEmpty() && (arguments[0] < 1 || arguments[0] > 53))) {
                return std::nullopt;
            }
            if (!arguments.isEmpty() && arguments[0] <= 24) {
                type.kind = TypeKind::Real;
            }
            return type;
        // The one argument is the fractional-second scale in 0..7; without it, the scale stays 7
        // from Of.
        case TypeKind::DateTime2:
        case TypeKind::Time:
            if (arguments.size() > 1 ||
                (!arguments.isEmpty() && (arguments[0] < 0 || arguments[0] > 7))) {
                return std::nullopt;
            }
            if (!arguments.isEmpty()) {
                type.scale = arguments[0];
            }
            return type;
        // Every remaining kind, such as int, bit, money or date, accepts no arguments.
        default:
            return arguments.isEmpty() ? std::optional(type) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Renders the type in T-SQL form. Text and binary kinds show their length, or "max" when the
// length is kMax. Decimal shows precision and scale, as in decimal(10,2), and time and datetime2
// show their scale. Money is always named "money" because only the kind is looked at.
QString SqlType::Name() const
{
    const auto sized = [this](const char* base) {
        return QStringLiteral("%1(%2)").arg(
            QLatin1String(base), length == kMax ? QStringLiteral("max") : QString::number(length));
    };
    switch (kind) {
    case TypeKind::Bit:
        return QStringLiteral("bit");
    case TypeKind::TinyInt:
        return QStringLiteral("tinyint");
    case TypeKind::SmallInt:
        return QStringLiteral("smallint");
    case TypeKind::Int:
        return QStringLiteral("int");
    case TypeKind::BigInt:
        return QStringLiteral("bigint");
    case TypeKind::Real:
        return QStringLiteral("real");
    case TypeKind::Float:
        return QStringLiteral("float");
    case TypeKind::Decimal:
        return QStringLiteral("decimal(%1,%2)").arg(precision).arg(scale);
    case TypeKind::Money:
        return QStringLiteral("money");
    case TypeKind::Char:
        return sized("char");
    case TypeKind::VarChar:
        return sized("varchar");
    case TypeKind::NChar:
        return sized("nchar");
    case TypeKind::NVarChar:
        return sized("nvarchar");
    case TypeKind::Binary:
        return sized("binary");
    case TypeKind::VarBinary:
        return sized("varbinary");
    case TypeKind::Date:
        return QStringLiteral("date");
    case TypeKind::Time:
        return QStringLiteral("time(%1)").arg(scale);
    case TypeKind::DateTime:
        return QStringLiteral("datetime");
    case TypeKind::SmallDateTime:
        return QStringLiteral("smalldatetime");
    case TypeKind::DateTime2:
        return QStringLiteral("datetime2(%1)").arg(scale);
    case TypeKind::UniqueIdentifier:
        return QStringLiteral("uniqueidentifier");
    }
    return QString();
}

// Gives the SQLite storage class for values of this type. Integer kinds and bit are stored as
// integers. Float, real and money are stored as reals. Decimal, uniqueidentifier and the binary
// kinds are stored as blobs. Text and all date and time kinds fall to text.
StorageClass SqlType::Storage() const
{
    switch (kind) {
    case TypeKind::Bit:
    case TypeKind::TinyInt:
    case TypeKind::SmallInt:
    case TypeKind::Int:
    case TypeKind::BigInt:
        return StorageClass::Integer;
    case TypeKind::Real:
    case TypeKind::Float:
    case TypeKind::Money:
        return StorageClass::Real;
    case TypeKind::Decimal:          // Decimal::Storage()
    case TypeKind::UniqueIdentifier: // UniqueIdentifier::Storage()
    case TypeKind::Binary:
    case TypeKind::VarBinary:
        return StorageClass::Blob;
    default:
        return StorageClass::Text;
    }
}

bool SqlType::IsInteger() const
{
    return kind == TypeKind::TinyInt || kind == TypeKind::SmallInt || kind == TypeKind::Int ||
           kind == TypeKind::BigInt;
}

// Bit counts as numeric here even though IsInteger leaves it out.
bool SqlType::IsNumeric() const
{
    return IsInteger() || kind == TypeKind::Bit || kind == TypeKind::Real ||
           kind == TypeKind::Float || kind == TypeKind::Decimal || kind == TypeKind::Money;
}

// Covers char and varchar plus the Unicode kinds tested by IsUnicode.
bool SqlType::IsText() const
{
    return kind == TypeKind::Char || kind == TypeKind::VarChar || IsUnicode();
}

bool SqlType::IsUnicode() const
{
    return kind == TypeKind::NChar || kind == TypeKind::NVarChar;
}

bool SqlType::IsBinary() const
{
    return kind == TypeKind::Binary || kind == TypeKind::VarBinary;
}

bool SqlType::IsTemporal() const
{
    return kind == TypeKind::Date || kind == TypeKind::Time || kind == TypeKind::DateTime ||
           kind == TypeKind::SmallDateTime || kind == TypeKind::DateTime2;
}

// Ranks each kind. Date and time kinds rank highest, then numbers from float down to bit, then
// uniqueidentifier, then text with Unicode above non-Unicode, and binary lowest. For example, int
// is 14 and decimal is 18. Any value the switch does not name gets 0.
int Precedence(TypeKind kind)
{
    switch (kind) {
    case TypeKind::DateTime2:
        return 25;
    case TypeKind::DateTime:
        return 24;
    case TypeKind::SmallDateTime:
        return 23;
    case TypeKind::Date:
        return 22;
    case TypeKind::Time:
        return 21;
    case TypeKind::Float:
        return 20;
    case TypeKind::Real:
        return 19;
    case TypeKind::Decimal:
        return 18;
    case TypeKind::Money:
        return 17;
    case TypeKind::BigInt:
        return 15;
    case TypeKind::Int:
        return 14;
    case TypeKind::SmallInt:
        return 13;
    case TypeKind::TinyInt:
        return 12;
    case TypeKind::Bit:
        return 11;
    case TypeKind::UniqueIdentifier:
        return 9;
    case TypeKind::NVarChar:
        return 8;
    case TypeKind::NChar:
        return 7;
    case TypeKind::VarChar:
        return 6;
    case TypeKind::Char:
        return 5;
    case TypeKind::VarBinary:
        return 4;
    case TypeKind::Binary:
        return 3;
    }
    return 0;
}

} // namespace kestrin::sandbox
