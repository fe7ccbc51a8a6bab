#pragma once

#include "platform/data/Field.h"
#include "platform/data/Params.h"
#include "platform/data/RecordStore.h"
#include "platform/odbc/CodePage.h"
#include "platform/odbc/OdbcApi.h"

#include <memory>
#include <vector>

namespace kestrin {

// One value bound to a "?" marker; an output marker (OUTPUT parameter of a procedure) also
// brings a value back.
struct BoundValue
{
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    Variant value;
    TParamType direction = TParamType::ptInput;
};

// A result column and how it is fetched.
struct ResultColumn
{
    QString name;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    bool nullable = true;
    TFieldType fieldType = TFieldType::ftUnknown;
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLLEN width = 0;    // bytes of one value in the fetch buffer
    bool isLong = false; // read piece by piece (SQLGetData), never bound
};

// One ODBC statement: runs SQL with bound values and appends its rows to a RecordStore, a block
// of rows per fetch (column-wise bound buffers) unless the result has long columns.
class OdbcStatement
{
public:
    OdbcStatement(void* dbc, TextCodec codec, bool wideSqlText = true);

    void SetQueryTimeout(int seconds);
    // Runs the statement and moves to its first result set, if any. With output markers it runs
    // to its end (the values come after every result set), skipping the rows.
    void Execute(const QString& sql, const std::vector<BoundValue>& values);
    // The value each output marker brought back, by marker; null for the other markers.
    const std::vector<Variant>& OutputValues() const { return m_outputValues; }
    bool HasResultSet() const { return !m_columns.empty(); }
    SQLLEN RowsAffected() const { return m_rowsAffected; }
    const std::vector<ResultColumn>& Columns() const { return m_columns; }
    std::vector<StorageKind> StorageKinds() const;

    // Binds the fetch buffers for blocks of up to `rows` rows (fewer when the result has long
    // columns or the driver says so).
    void PrepareFetch(int rows);
    // Appends up to one block of rows; returns how many (0 at the end of the result).
    int Fetch(RecordStore& store);
    void Close();
    // The statement handle (SQLHSTMT), for a cancel from another thread.
    void* NativeHandle() const { return m_stmt.Get(); }

    // The primary key columns of a table ("name", "schema.name", "[schema].[name]"), waiting at
    // most timeoutSeconds for the server (0: without limit).
    static QStringList PrimaryKeyColumns(void* dbc, const QString& table, int timeoutSeconds);

private:
    void Describe();
    void StoreCell(RecordStore& store, int row, int column, const char* data, SQLLEN length);
    void StoreLongCell(RecordStore& store, int row, int column);

    odbc::Handle m_stmt;
    TextCodec m_codec;
    bool m_wideSqlText;
    std::vector<ResultColumn> m_columns;
    SQLLEN m_rowsAffected = -1;
    std::vector<Variant> m_outputValues;
    int m_rowsetSize = 1;
    int m_boundColumns = 0;
    SQLULEN m_rowsFetched = 0;
    // Not zero-filled: a block is sized for many rows, and the driver writes those it fetches.
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<std::unique_ptr<SQLLEN[]>> m_indicators;
    std::vector<SQLUSMALLINT> m_rowStatus;
};

// One parameter of a stored procedure as the server describes it ("@" left off the name).
struct ProcedureParameter
{
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    TParamType direction = TParamType::ptInput;
};

// The parameters of a stored procedure ("name", "schema.name") in their order, the return value
// (ptResult) first when the server reports one; waits at most timeoutSeconds (0: without limit).
std::vector<ProcedureParameter> ProcedureParameters(void* dbc, const QString& procedure,
                                                    int timeoutSeconds);

} // namespace kestrin
