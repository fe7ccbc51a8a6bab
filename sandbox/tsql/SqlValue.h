#pragma once

#include "sandbox/tsql/SqlType.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

namespace kestrin::sandbox {

// A value as SQLite keeps it: NULL, integer, real, text or bytes. Its SQL Server type travels
// beside it (SqlType); varchar bytes are text here, decoded through their code page, and a
// decimal is the bytes of Decimal::Storage().
using SqlValue = std::variant<std::monostate, int64_t, double, QString, QByteArray>;

inline bool IsNull(const SqlValue& value)
{
    return std::holds_alternative<std::monostate>(value);
}

struct TypedValue
{
    SqlValue value;
    SqlType type;
};

} // namespace kestrin::sandbox
