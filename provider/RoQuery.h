#pragma once

#include "platform/odbc/MSDataSet.h"
#include "platform/odbc/OraSession.h"
#include "provider/RoMemoryDataSet.h"

#include <memory>
#include <vector>

namespace kestrin {

// Told of every record a query fetches, on the thread that fetches it.
class IRoRecordTracker
{
public:
    virtual void RecordFetched(TCustomDADataSet& dataSet, int row) = 0;
    // Around each fetch from the server; false from BeginServerFetch: do not fetch, stop moving.
    virtual bool BeginServerFetch() = 0;
    virtual void EndServerFetch() = 0;
    // The query's statement about to be sent to open it (the wait for the server that follows
    // counts as a fetch from the server, until EndServerFetch), or nullptr before it is freed.
    virtual void StatementChanged(void* statement) = 0;

protected:
    ~IRoRecordTracker() = default;
};

// The provider's queries: they copy a record's stored bytes into a row, and move forward
// reporting each record they pass to a tracker, without keeping the rows behind them.
class IRoTrackedQuery
{
public:
    // The records up to the current one count as already handed over.
    virtual void SetRecordTracker(IRoRecordTracker* tracker) = 0;
    // Copies the stored bytes of row (0-based among the rows held) into into.
    virtual void ReadRow(int row, TRoRowData& into) const = 0;
    // Passes up to count more records, fetching as needed; returns how many it passed. The
    // current record is undefined afterwards: for the thread that fetches in the background.
    virtual int MoveForward(int count) = 0;
    // Whether every record has been passed.
    virtual bool EndOfRows() const = 0;
    // The records the query has passed since it opened.
    virtual int RecordsPassed() const = 0;

protected:
    ~IRoTrackedQuery() = default;
};

template <typename Query> class TRoTrackedQuery : public Query, public IRoTrackedQuery
{
public:
    TRoTrackedQuery() : Query(nullptr) {}

    void SetRecordTracker(IRoRecordTracker* tracker) override;
    void ReadRow(int row, TRoRowData& into) const override;
    int MoveForward(int count) override;
    bool EndOfRows() const override;
    int RecordsPassed() const override { return m_passed; }

protected:
    void InternalOpen() override;
    void StatementChanged(void* nativeStatement) override;

private:
    // How ReadRow copies a column, worked out once per open.
    struct ColumnCopy
    {
        StorageKind Kind;
        bool Trimmed;
    };

    bool Trimmed(int column) const;
    // FetchMore inside the tracker's BeginServerFetch and EndServerFetch.
    bool FetchMoreTracked();

    IRoRecordTracker* m_tracker = nullptr;
    std::vector<ColumnCopy> m_copies;
    int m_reported = 0; // rows held that were handed over
    int m_passed = 0;
};

class TRoMSQuery : public TRoTrackedQuery<TMSQuery>
{
};

class TRoOraQuery : public TRoTrackedQuery<TOraQuery>
{
};

// A query for connection (TRoOraQuery for an Oracle session, else TRoMSQuery): flat rows,
// trimmed fixed-length text (for SQL Server all text), forward only, read only.
std::unique_ptr<TCustomDADataSet> CreateQuery(TCustomDAConnection& connection);

} // namespace kestrin
