#pragma once

#include "sandbox/tsql/Collation.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrin::sandbox {

enum class TypeKind {
    Bit,
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Real,
    Float,
    Decimal,
    Money,
    Char,
    VarChar,
    NChar,
    NVarChar,
    Binary,
    VarBinary,
    Date,
    Time,
    DateTime,
    SmallDateTime,
    DateTime2,
    UniqueIdentifier,
};

// How a value of a type is kept in SQLite.
enum class StorageClass { Integer, Real, Text, Blob };

// A SQL Server data type with its length, precision, scale and (for text) collation.
struct SqlType
{
    static constexpr int kMax = -1; // the length of (max) types

    TypeKind kind = TypeKind::Int;
    int length = 0; // characters for char types, bytes for binary types, or kMax
    int precision = 0;
    int scale = 0;
    const Collation* collation = nullptr; // char types only

    static SqlType Of(TypeKind kind);
    static SqlType Text(TypeKind kind, int length, const Collation* collation);
    static SqlType Decimal(int precision, int scale);
    static SqlType DateTime2(int scale);
    static SqlType Sysname(); // nvarchar(128) in the server's collation

    // The type named by a T-SQL type name with its arguments, e.g. ("varchar", {30}); an empty
    // argument list gives the name's defaults. nullopt for an unknown name or bad arguments.
    static std::optional<SqlType> FromName(const QString& name, const QList<int>& arguments,
                                           bool max = false);

    QString Name() const; // "varchar(30)", as errors and definitions write it
    StorageClass Storage() const;
    bool IsInteger() const;
    bool IsNumeric() const; // integer, float, decimal, money and bit
    bool IsText() const;
    bool IsUnicode() const;
    bool IsBinary() const;
    bool IsTemporal() const;
    bool IsUniqueIdentifier() const { return kind == TypeKind::UniqueIdentifier; }
    bool IsMax() const { return length == kMax; }
    bool operator==(const SqlType&) const = default;
};

// SQL Server's data type precedence: the type of a mixed expression is the higher one.
int Precedence(TypeKind kind);

} // namespace kestrin::sandbox
