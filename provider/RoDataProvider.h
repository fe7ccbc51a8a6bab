#pragma once

// The data provider: it builds a lookup's statement, runs it on a pooled connection (or reads a
// ready dataset), keeps the rows in its memory table and fetches the rest on a thread of its
// own, a batch at a time, while the control shows what has come.
//
// Threads. Everything here runs on the thread that owns the provider, except the fetch threads
// (RoFetchThread.h). A fetch thread hands each batch over and waits; the provider appends the
// rows, answers go-on or stop, and only then tells the grid and OnProgress. Every fetch the
// provider started stays in its list until the provider has taken its end and joined it; a
// newer open, a close or a freeze cancels the older ones (their batches are answered stop).
// Destroying the provider cancels and drains all of them. Errors of a fetch reach OnError on
// the owner's thread; one that no handler takes goes to the application's exception handler.

#include "platform/core/Variant.h"
#include "provider/RoCommon.h"
#include "provider/RoDataSource.h"
#include "provider/RoFetchThread.h"
#include "provider/RoMemoryDataSet.h"
#include "provider/RoParams.h"
#include "provider/RoSQLParser.h"

#include <QBasicTimer>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

class TRoConnection;
class TRoConnectionPool;

enum class TRoDataTypeHint : uint8_t { dhGeneric, dhDateTime };
enum class TRoMatchMode : uint8_t { mmAnywhere, mmBeginning };

// A RecordLimit that asks for every row, fetched in the background.
inline constexpr int RoAllRecords = 2147483647;

// Sent to the control that opened the provider: (0, 0) at every open, and (rows fetched, rows
// expected) when a background fetch stopped at its budget.
inline constexpr QEvent::Type RoRowsCutEvent = QEvent::Type(QEvent::User + 0x091B);

class TRoRowsCutEvent : public QEvent
{
public:
    TRoRowsCutEvent(int fetched, int expected)
        : QEvent(RoRowsCutEvent), Fetched(fetched), Expected(expected)
    {}
    const int Fetched;
    const int Expected;
};

// What a control asks of an open. The provider keeps a copy.
struct TRoDataProviderOpenParams
{
    TRoConnectionPool* Pool = nullptr; // required for SQL sources
    TRoDataSourceInfo DataSource;
    Variant SearchValue;
    TRoDataTypeHint DataTypeHint = TRoDataTypeHint::dhGeneric;
    TRoMatchMode MatchMode = TRoMatchMode::mmAnywhere;
    // 0 text search, 1 the rows around the value, 2 the row of the exact value.
    uint8_t LookupMode = 0;
    // The values of the data source's further key fields, from its current record.
    QPointer<TDataSet> KeyValuesDataSet;
    bool TextAsValue = false;
    TRoSQLOrderBy OrderBy;
    bool AllowWildcards = false;
    bool UnderscoreWildcard = false;
    // Rows wanted at once; 0 none (the columns only); RoAllRecords every row in the background.
    int RecordLimit = 0;
    // The control told of cut fetches (TRoRowsCutEvent), or nullptr.
    QPointer<QObject> NotifyWindow;
};

// The data source "Unassigned", an empty search value, no flags, no order, no limit.
void ResetOpenParams(TRoDataProviderOpenParams& params);

// The lookup grid as the provider drives it.
class IRoGrid
{
public:
    virtual void Clear() = 0;
    // count rows in all, held of them in the provider; known: count is the real total.
    virtual void SetRowCount(int count, int held, bool known) = 0;
    virtual void BindColumns() = 0;
    virtual void TruncateRows(int count) = 0;
    // count rows up to lastRow (0-based) have arrived; marked: it is the located row.
    virtual void MarkFetched(int lastRow, int count, bool marked) = 0;
    virtual void SyncFocus() = 0;

protected:
    ~IRoGrid() = default;
};

class IRoDataProvider
{
public:
    virtual bool GetActive() const = 0;
    virtual bool IsEditing() const = 0;
    virtual bool GetFetching() const = 0;
    virtual bool GetFrozen() const = 0;
    virtual TField* GetField(int index) const = 0;
    virtual int GetFieldCount() const = 0;
    // The count before freezing while frozen; -1 while closed.
    virtual int GetRecordCount() const = 0;
    virtual int GetCurrentRecNo() const = 0;
    virtual Variant GetCurrentFieldValue(int index) = 0;
    virtual void GoToRecord(int recNo) = 0;
    virtual TField* FieldByName(const QString& name) const = 0;
    virtual TField* FindField(const QString& name) const = 0;
    virtual Variant GetResultValue(int recNo) = 0;
    virtual QString GetDisplayText(int recNo) = 0;
    virtual bool Locate(const QStringList& keyFields, const std::vector<Variant>& values,
                        int options) = 0;
    virtual std::vector<Variant> GetRowValues() const = 0;
    virtual bool HasRecords(int count) const = 0;
    virtual void Close() = 0;
    virtual void Freeze(int recNo) = 0;
    virtual void Refresh() = 0;
    virtual void Reopen(const TRoSQLOrderBy& orderBy) = 0;
    virtual void Edit() = 0;
    virtual void Post() = 0;
    virtual void Cancel() = 0;

protected:
    ~IRoDataProvider() = default;
};

class IRoDataProviderEx : public IRoDataProvider
{
public:
    virtual int SeekRecNo(int recNo) = 0;
    virtual quint64 Open(const TRoDataProviderOpenParams& params) = 0;
    virtual TRoSQLOrderBy GetOrderBy() const = 0;

protected:
    ~IRoDataProviderEx() = default;
};

// The row the provider's memory table stands on.
class IRoRecord
{
public:
    virtual Variant GetFieldValue(int index) const = 0;
    virtual QString GetFieldName(int index) const = 0;
    virtual int GetFieldCount() const = 0;
    virtual int GetRecNo() const = 0;
    virtual Variant GetFieldValueByName(const QString& name) const = 0;
    virtual TDataSet* GetDataSet() const = 0;

protected:
    ~IRoRecord() = default;
};

using TRoDataProviderErrorEvent = std::function<void(
    TRoConnection* connection, ERoDataProviderError& error, quint64 fetchId, bool& handled)>;
// count: -1 connecting, 0 query running, -2 finished, else the rows now held.
using TRoProgressEvent =
    std::function<void(int count, int total, bool totalKnown, quint64 fetchId)>;

class TRoDataProvider : public QObject, public IRoDataProviderEx, public IRoRecord
{
    Q_OBJECT
public:
    // owner: the control that uses the provider; it owns and frees it.
    explicit TRoDataProvider(QObject* owner = nullptr);
    // Cancels and drains every fetch; their errors are journaled, their connections released.
    ~TRoDataProvider() override;

    TRoDataProviderErrorEvent OnError;
    TRoProgressEvent OnProgress;
    TRoParamValueRequiredEvent OnParamValueRequired;

    void SetGrid(IRoGrid* grid) { m_grid = grid; }
    TRoMemoryDataSet* Data() const { return m_data.get(); }
    const TRoDataProviderOpenParams& OpenParams() const { return m_openParams; }
    quint64 FetchId() const { return m_fetchId; }

    // IRoDataProvider
    bool GetActive() const override { return m_active; }
    bool IsEditing() const override;
    bool GetFetching() const override { return m_fetching; }
    bool GetFrozen() const override { return m_frozen; }
    TField* GetField(int index) const override { return m_data->Fields(index); }
    int GetFieldCount() const override { return m_data->FieldCount(); }
    int GetRecordCount() const override;
    int GetCurrentRecNo() const override { return m_currentRecNo; }
    Variant GetCurrentFieldValue(int index) override;
    // Waits for the row while it is being fetched, keeping the event loop running (user input
    // held back) after a frozen provider was refreshed.
    void GoToRecord(int recNo) override;
    TField* FieldByName(const QString& name) const override { return m_data->FieldByName(name); }
    TField* FindField(const QString& name) const override { return m_data->FindField(name); }
    Variant GetResultValue(int recNo) override;
    QString GetDisplayText(int recNo) override;
    bool Locate(const QStringList& keyFields, const std::vector<Variant>& values,
                int options) override;
    std::vector<Variant> GetRowValues() const override;
    bool HasRecords(int count) const override;
    void Close() override;
    void Freeze(int recNo) override;
    void Refresh() override;
    void Reopen(const TRoSQLOrderBy& orderBy) override;
    void Edit() override;
    void Post() override;
    void Cancel() override;

    // IRoDataProviderEx
    int SeekRecNo(int recNo) override;
    quint64 Open(const TRoDataProviderOpenParams& params) override;
    TRoSQLOrderBy GetOrderBy() const override { return m_orderBy; }

    // IRoRecord
    Variant GetFieldValue(int index) const override;
    QString GetFieldName(int index) const override;
    int GetRecNo() const override;
    Variant GetFieldValueByName(const QString& name) const override;
    TDataSet* GetDataSet() const override { return m_data.get(); }

protected:
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct OpenState;

    void CancelFetches();
    void ClearData(int recNo);
    void CheckActive() const;
    void CheckCurrentRecord() const;
    void Progress(int count, int total, bool known, quint64 fetchId) const;
    void NotifyRowsCut(QObject* target, int fetched, int expected) const;
    TRoFetchThread* FindFetch(quint64 fetchId) const;
    // Takes and handles what the fetch has waiting, batch after batch, for one turn of the loop.
    void TakeRequests(quint64 fetchId);
    void HandleBatch(TRoFetchThread& fetch, const TRoFetchRequest& request);
    // Takes the end of a fetch: joins its thread, handles its errors, releases its connection,
    // frees the job. Raises an error no handler took.
    void HandleEnd(TRoFetchThread* fetch, TRoFetchRequest request);
    void HandleError(TRoConnection* connection, std::exception_ptr error, quint64 fetchId);
    void OpenSQL(OpenState& state);
    void OpenDataSet(OpenState& state);
    int CopyRows(TDataSet& source, bool all);

    bool m_active = false;
    bool m_fetching = false;
    bool m_frozen = false;
    int m_currentRecNo = 0;
    IRoGrid* m_grid = nullptr;
    std::unique_ptr<TRoMemoryDataSet> m_data;
    std::vector<std::unique_ptr<TRoFetchThread>> m_fetches;
    QBasicTimer m_pickup; // runs while there are fetches
    // An error met while appending a batch, kept for the end of its fetch.
    std::exception_ptr m_pendingError;
    quint64 m_pendingErrorFetchId = 0;
    int m_frozenRecordCount = -1;
    quint64 m_fetchId = 0;
    quint64 m_runningFetchId = 0;
    TRoDataProviderOpenParams m_openParams;
    TRoSQLOrderBy m_orderBy;
};

// A field's value as text: with format (or, when it is empty, the field's own display format
// for numbers and dates) for numbers and dates, else the field's text.
QString FormatFieldText(const TField& field, const QString& format);
// The distinct bracketed tokens of a display template, brackets included; brackets nest.
QStringList ExtractBracketTokens(const QString& displayTemplate);
// Memory table fields for the columns of source: blobs and memos become strings of 4000.
void CreateFields(TDataSet& source, TRoMemoryDataSet& data);

} // namespace kestrin
