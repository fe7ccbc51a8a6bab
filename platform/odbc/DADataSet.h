#pragma once

#include "platform/core/StringList.h"
#include "platform/data/DataSet.h"
#include "platform/data/Params.h"
#include "platform/odbc/DAConnection.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class OdbcStatement;
struct BoundValue;

struct TDADataSetOptions
{
    bool ReturnParams = false;
    bool QueryIdentity = true;
    bool QueryRecCount = false;
    bool TrimFixedChar = true; // trailing blanks of char(n) values are not shown
    bool TrimVarChar = false;  // nor those of varchar(n) values; memo and long text keep theirs
    bool StrictUpdate = true;  // an update must change exactly one row
    bool FlatBuffers = false;
    bool NonBlocking = false;
    bool LocalMasterDetail = false;
    int DetailDelay = 0;
    bool UpdateAllFields = false;
};

enum class TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };

// A dataset over an SQL statement on an ODBC connection. ":name" parameters travel as bound
// values, never inside the SQL text. Rows are fetched in blocks; FetchAll reads all of them at
// open, otherwise FetchRows at a time as the cursor moves. A posted edit is written back to the
// statement's single table: an UPDATE of the changed columns of exactly that row (found by the
// table's primary key, else by all its original values) or an INSERT.
class TCustomDADataSet : public TDataSet
{
    Q_OBJECT
public:
    explicit TCustomDADataSet(QObject* owner = nullptr);
    ~TCustomDADataSet() override;

    TCustomDAConnection* Connection() const { return m_connection; }
    virtual void SetConnection(TCustomDAConnection* connection);

    // Replacing the text closes the dataset and rebuilds Params (keeping values by name).
    StringList SQL;
    StringList SQLInsert, SQLUpdate, SQLDelete, SQLRefresh; // kept for the settings that write them
    StringList Macros;
    TParams Params;
    TParam& ParamByName(const QString& name) const { return Params.ParamByName(name); }

    bool FetchAll() const { return m_fetchAll; }
    virtual void SetFetchAll(bool value) { m_fetchAll = value; }
    int FetchRows = 25;
    bool UniDirectional = false;
    bool ReadOnly = false;
    bool CachedUpdates = false;
    int CommandTimeout = 0;
    // The table edits are written to; empty takes the statement's single FROM table.
    QString UpdatingTable;
    bool Debug = false;
    QString Filter;
    bool Filtered = false;
    int FilterOptions = 0;
    int RefreshOptions = 0;
    bool AutoCalcFields = true;
    TDADataSetOptions Options;

    // Whether the last row of the result has been fetched.
    bool AllRowsFetched() const { return m_allFetched; }
    // Runs the statement without keeping a cursor.
    void Execute();
    // Runs other SQL with this dataset's Params, without keeping a cursor.
    void ExecuteText(const QString& sql);
    // Rows the last Execute or posted edit changed (-1 when the driver does not say).
    int RowsAffected() const { return m_rowsAffected; }
    // The ODBC statement (SQLHSTMT) of the open result, or null; lives until the dataset
    // closes. Another thread may cancel it (SQLCancel) while this one fetches.
    void* NativeStatement() const;

    QString DecodeText8(QByteArrayView bytes) const override;
    QStringView FieldText(const TField& field, QString& buffer) const override;
    QByteArray EncodeText8(const QString& text, const QString& columnName) const override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool FetchMore() override;
    void InternalPost() override;
    bool IsReadOnly() const override { return ReadOnly; }
    Variant StoredValue(int row, int column) const override;

    // Work that waits for the server (execute, open, fetch all, apply an edit).
    virtual void RunServerWork(const std::function<void()>& work) { work(); }
    // The driver's handle of the statement the dataset runs, before it is sent, and nullptr
    // before it is freed: another thread may cancel the statement through the handle meanwhile.
    virtual void StatementChanged(void* /*nativeStatement*/) {}
    // Writes the edited record to the server.
    virtual void ApplyRecord(bool inserting);
    // Reads the column definitions of the statement's result from the server again.
    void InitFieldDefs();

    TCustomDAConnection& ActiveConnection();
    // CommandTimeout, or the connection's when the dataset sets none.
    int StatementTimeout() const;

private:
    // Forgets the statement, telling StatementChanged first.
    void DropStatement();
    std::vector<BoundValue> BoundParams(const QStringList& markers) const;
    void ExecuteStatement(const QString& sql);
    void ReadFieldDefs();
    // Runs the statement, reads its column definitions, then does the rest of the work.
    void OpenQuery(const std::function<void()>& thenWhat);
    QStringList KeyColumns(const QString& table);

    bool m_fetchAll = false;
    QPointer<TCustomDAConnection> m_connection;
    std::unique_ptr<OdbcStatement> m_statement;
    bool m_allFetched = true;
    int m_rowsAffected = -1;
    std::optional<QStringList> m_keyColumns;
    // Which trimming option applies to each column's values.
    enum class Trimming { None, FixedChar, VarChar };
    std::vector<Trimming> m_trimming;
    // The column's stored text loses its trailing blanks when read.
    bool Trims(int column) const;
};

} // namespace kestrin
