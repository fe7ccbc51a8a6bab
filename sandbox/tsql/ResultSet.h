#pragma once

// The shape of a result set and the cells of its rows, as the storage produces them and the
// session sends them.

#include "sandbox/tsql/SqlType.h"
#include "sandbox/tsql/SqlValue.h"

#include <QByteArrayView>
#include <QString>

namespace kestrin::sandbox {

struct ResultColumn
{
    QString name;
    SqlType type;
    bool nullable = true;
    bool updatable = false; // a column of a base table
    bool identity = false;
};

// One value of a row as the storage hands it over, without copying: text is UTF-8.
struct Cell
{
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    double real = 0;
    QByteArrayView bytes;

    static Cell Of(const SqlValue& value, QByteArray& utf8Scratch);
    SqlValue Value() const; // a copy that outlives the storage
};

} // namespace kestrin::sandbox
