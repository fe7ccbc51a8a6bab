/*
 * Opens a lookup source, either a linked TDataSet or SQL built by TRoLookupSQL on a pooled
 * connection, and keeps its rows in the in-memory m_data, which an optional grid mirrors. Rows
 * that one open cannot take at once are fetched by a TRoFetchThread. Its requests are picked up on
 * this thread through posted events and a pickup timer, and every batch is answered so the thread
 * can go on or stop. Each open has a fetch id: CancelFetches advances it, so batches from earlier
 * opens are refused, and each fetch's end releases its connection. A frozen provider keeps a
 * single row and reopens the source when it is navigated away from that row.
 */
#include "provider/RoDataProvider.h"

#include "dbaccess/kvDatabase.h"
#include "platform/core/ApplicationErrors.h"
#include "platform/core/FormatDateTime.h"
#include "platform/core/FormatFloat.h"
#include "provider/RoConnectionPool.h"
#include "provider/RoLookupSQL.h"
#include "provider/RoStrConst.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

#include <limits>

namespace kestrin {

using namespace RoStrConst;

void ResetOpenParams(TRoDataProviderOpenParams& params)
{
    // Defaults first, then a data source that reads as unassigned, and an empty string as the
    // search value.
    params = TRoDataProviderOpenParams();
    ClearDataSourceInfo(params.DataSource);
    params.DataSource.Name = SUnassignedDataSource.toString();
    params.SearchValue = Variant(QString());
}

// What one open works on.
struct TRoDataProvider::OpenState
{
    // The pooled connection for this open. It is released when the open completes, or it moves
    // into the fetch job.
    TRoConnection* connection = nullptr;
    std::unique_ptr<TCustomDADataSet> query; // dsSQL
    TDataSet* source = nullptr;              // what the rows come from
    TRoSQLDialect dialect = sdUnspecified;
    TRoParamsEx params;
    // Rows already in m_data.
    int held = 0;
    // Rows still expected from the source, or the counted total when the count query ran.
    int expected = 0;
    // False when the count could not be derived, so the total shown is only an estimate.
    bool known = true;
    // True when nothing is left to fetch in the background.
    bool complete = false;
    bool useDocumentKeys = false;
};

namespace {

TRoMemoryDataSet* NewData()
{
    auto* data = new TRoMemoryDataSet();
    return data;
}

// The template with every bracketed token (brackets nest) replaced by what replace makes of it;
// the rest, and an unclosed token, stay as they are.
QString SubstituteBracketTokens(const QString& displayTemplate,
                                const std::function<QString(const QString&)>& replace)
{
    // Walks the template once, tracking bracket depth. Example: "[A] and [B[C]]" gives
    // replace("[A]") + " and " + replace("[B[C]]"). A ']' at depth 0 is copied as it is, and for
    // "x [A" the text "[A" is appended as it is.
    QString text;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i < displayTemplate.size(); ++i) {
        const QChar c = displayTemplate.at(i);
        if (c == QLatin1Char('[')) {
            if (depth++ == 0)
                start = i;
        } else if (c == QLatin1Char(']') && depth > 0) {
            if (--depth == 0)
                text += replace(displayTemplate.mid(start, i - start + 1));
        } else if (depth == 0) {
            text += c;
        }
    }
    if (depth > 0)
        text += displayTemplate.mid(start);
    return text;
}

bool TrimsValues(TDataSet& dataSet)
{
    // Only DA datasets trim values. An Oracle query, or one on an Oracle session, trims only when
    // TrimFixedChar is set; any other query trims when either option is set.
    auto* query = qobject_cast<TCustomDADataSet*>(&dataSet);
    if (!query)
        return false;
    if (qobject_cast<TOraQuery*>(query) || qobject_cast<TOraSession*>(query->Connection()))
        return query->Options.TrimFixedChar;
    return query->Options.TrimFixedChar || query->Options.TrimVarChar;
}

} // namespace

void CreateFields(TDataSet& source, TRoMemoryDataSet& data)
{
    // Rebuilds m_data's fields from the source's definitions, with attributes cleared, and reopens
    // it empty.
    data.Close();
    data.FieldDefs().Clear();
    for (int i = 0; i < source.FieldDefs().Count(); ++i) {
        TFieldDef def = source.FieldDefs()[i];
        def.ClearAttributes();
        switch (def.DataType) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftUnknown:
            // Blob, memo and unknown fields become 4000-character strings, so that the memory
            // dataset can hold them.
            def.DataType = TFieldType::ftString;
            def.Size = 4000;
            break;
        case TFieldType::ftWideMemo:
            // Wide text stays wide, so no character is lost.
            def.DataType = TFieldType::ftWideString;
            def.Size = 4000;
            break;
        default:
            break;
        }
        data.FieldDefs().Add(def);
    }
    if (auto* query = qobject_cast<TCustomDADataSet*>(&source); query && query->Connection())
        data.SetTextCodec(query->Connection()->Codec());
    data.Open();
}

TRoDataProvider::TRoDataProvider(QObject* owner) : QObject(owner), m_data(NewData())
{
    ResetOpenParams(m_openParams);
}

TRoDataProvider::~TRoDataProvider()
{
    // Nothing may be posted to this object from here on, and no handler of the owner runs.
    for (const auto& fetch : m_fetches) {
        fetch->DetachReceiver();
        fetch->Cancel();
    }
    for (auto& fetch : m_fetches) {
        // Each fetch is drained until its thread ends: batches are refused, and at the end the
        // thread is joined, its query dropped, its errors journaled, and its connection released.
        // The release force-closes the connection when the thread reported an error. Errors are
        // journaled, not thrown, because a destructor cannot pass them on.
        while (!fetch->Ended()) {
            TRoFetchRequest request = fetch->WaitForRequest();
            if (request.kind == TRoFetchRequest::Kind::Batch) {
                fetch->Answer(true);
                continue;
            }
            fetch->Join();
            TRoFetchJob& job = fetch->Job();
            job.Query.reset();
            std::exception_ptr pending;
            if (m_pendingErrorFetchId == job.FetchId)
                pending = std::exchange(m_pendingError, nullptr);
            for (const std::exception_ptr& error : {pending, request.Error}) {
                if (!error)
                    continue;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    JournalException(&e, nullptr, QStringLiteral("TRoDataProvider"),
                                     QStringLiteral("background fetch"));
                }
            }
            try {
                TRoConnectionPool::ReleaseConnection(job.Connection, bool(request.Error));
            } catch (const std::exception& e) {
                JournalException(&e, nullptr, QStringLiteral("TRoDataProvider"),
                                 QStringLiteral("release of a fetch connection"));
            }
        }
    }
    m_fetches.clear();
}

bool TRoDataProvider::IsEditing() const
{
    return m_active &&
           (m_data->State() == TDataSetState::dsEdit || m_data->State() == TDataSetState::dsInsert);
}

int TRoDataProvider::GetRecordCount() const
{
    // While frozen, the count from before freezing is reported, even though only one row remains;
    // a closed provider reports -1.
    if (m_frozen)
        return m_frozenRecordCount;
    if (!m_active)
        return -1;
    return m_data->RecordCount();
}

void TRoDataProvider::CheckActive() const
{
    if (!m_active)
        throw ERoDataProviderError(SClosedDataset.toString());
}

void TRoDataProvider::CheckCurrentRecord() const
{
    // m_currentRecNo is 0 when there is no current record.
    if (m_data->IsEmpty() || m_currentRecNo < 1)
        throw ERoDataProviderError(SNoActiveRecord.toString());
}

Variant TRoDataProvider::GetCurrentFieldValue(int index)
{
    if (!m_active)
        return Variant::Null();
    // m_data's cursor can be moved by other calls, such as SeekRecNo, so it is set back to the
    // current record first.
    m_data->SetRecNo(m_currentRecNo);
    return m_data->Fields(index)->Value();
}

void TRoDataProvider::GoToRecord(int recNo)
{
    bool wait = false;
    // Leaving the kept row of a frozen provider reopens the source and finds the kept row again by
    // all its field values. When it is found, its new position replaces recNo; in either case the
    // wait below is enabled.
    if (m_frozen && recNo > 0 && recNo != m_currentRecNo) {
        const std::vector<Variant> values = GetRowValues();
        QStringList names;
        for (int i = 0; i < m_data->FieldCount(); ++i)
            names.append(m_data->Fields(i)->FieldName());
        Refresh();
        if (!names.isEmpty() && m_data->Active() &&
            kestrin::Locate(*m_data, names.join(QLatin1Char(';')), values))
            recNo = m_data->RecNo();
        wait = true;
    }
    // Zero or a negative number clears the current record without checking that the provider is
    // open.
    if (recNo < 1) {
        m_currentRecNo = 0;
        return;
    }
    CheckActive();
    // The rows arrive through the event loop; input waits until the row is there.
    bool waited = false;
    // Only after such a reopen: it processes non-input events, blocking until some arrive, until
    // the fetch has delivered recNo rows or has ended (HandleEnd clears m_fetching).
    while (wait && m_fetching && m_data->RecordCount() < recNo) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
        waited = true;
    }
    // The input held back comes on the loop's next turn, not only at its next wake-up.
    if (waited)
        QAbstractEventDispatcher::instance()->wakeUp();
    m_data->SetRecNo(recNo);
    // Read back from the dataset rather than copied from recNo, so the current record is wherever
    // the dataset actually went.
    m_currentRecNo = m_data->RecNo();
}

Variant TRoDataProvider::GetResultValue(int recNo)
{
    CheckActive();
    // A recNo of 0 or below keeps the current record.
    if (recNo > 0)
        GoToRecord(recNo);
    CheckCurrentRecord();
    m_data->SetRecNo(m_currentRecNo);
    return m_data->FieldByName(ResultFieldName(m_openParams.DataSource, true))->Value();
}

QString TRoDataProvider::GetDisplayText(int recNo)
{
    CheckActive();
    if (recNo > 0)
        GoToRecord(recNo);
    CheckCurrentRecord();
    m_data->SetRecNo(m_currentRecNo);
    const TRoDataSourceInfo& source = m_openParams.DataSource;
    QString displayTemplate = source.DisplayValue;
    // An empty template shows the first search field, as "[field]".
    if (displayTemplate.isEmpty())
        displayTemplate = QLatin1Char('[') + SearchFieldName(source, 0) + QLatin1Char(']');
    // One pass over the template: a value that holds a token is not replaced again.
    return SubstituteBracketTokens(displayTemplate, [this](const QString& token) {
        // The brackets are stripped: "[NAME]" looks up NAME. A token that names no field stays
        // literal, and a null value shows the dataset's NullText; "[CODE] - [NAME]" with CODE 7
        // and NAME null gives "7 - " followed by that text.
        const TField* field = m_data->FindField(token.mid(1, token.size() - 2));
        if (!field)
            return token;
        return field->IsNull() ? m_data->NullText(*field) : FormatFieldText(*field, QString());
    });
}

bool TRoDataProvider::Locate(const QStringList& keyFields, const std::vector<Variant>& values,
                             int options)
{
    // A closed or empty provider, or no key fields, finds nothing; a count of values that does not
    // match the key fields raises.
    if (!m_active || m_data->IsEmpty() || keyFields.isEmpty())
        return false;
    if (qsizetype(values.size()) != keyFields.size())
        throw ERoDataProviderError(SInvalidLocateParameter.toString());
    if (m_frozen)
        Refresh();
    if (!kestrin::Locate(*m_data, keyFields.join(QLatin1Char(';')), values, options))
        return false;
    // Makes the found record current, which moves m_currentRecNo along with m_data's cursor.
    GoToRecord(m_data->RecNo());
    return true;
}

std::vector<Variant> TRoDataProvider::GetRowValues() const
{
    // The values of the record at m_data's cursor, in field order.
    std::vector<Variant> values;
    for (int i = 0; i < m_data->FieldCount(); ++i)
        values.push_back(m_data->Fields(i)->Value());
    return values;
}

bool TRoDataProvider::HasRecords(int count) const
{
    return m_active && m_data->RecordCount() >= count;
}

void TRoDataProvider::CancelFetches()
{
    // A new id makes HandleBatch refuse the batches of every earlier fetch; Cancel asks each
    // thread to stop.
    ++m_fetchId;
    for (const auto& fetch : m_fetches)
        fetch->Cancel();
}

void TRoDataProvider::Close()
{
    CancelFetches();
    // With 0, the memory dataset is replaced entirely.
    ClearData(0);
    m_active = false;
    m_frozen = false;
    m_currentRecNo = 0;
    m_frozenRecordCount = -1;
    EmptyOrderBy(m_orderBy);
}

void TRoDataProvider::ClearData(int recNo)
{
    // Keeps only row recNo. Its values are read, the dataset is emptied, and the row is appended
    // again; if a value fails, the append is cancelled.
    if (recNo > 0 && m_active) {
        m_data->SetRecNo(recNo);
        const std::vector<Variant> kept = GetRowValues();
        if (m_grid)
            m_grid->Clear();
        m_currentRecNo = 0;
        m_data->Clear();
        m_data->Append();
        try {
            for (int i = 0; i < m_data->FieldCount(); ++i)
                m_data->Fields(i)->SetValue(kept[size_t(i)]);
            m_data->Post();
        } catch (...) {
            m_data->Cancel();
        }
        m_currentRecNo = 1;
        if (m_grid) {
            // The grid is told that one row exists, that it is fetched, and that nothing follows
            // it.
            m_grid->SetRowCount(1, 1, true);
            m_grid->MarkFetched(0, 1, true);
            m_grid->TruncateRows(1);
        }
        return;
    }
    if (m_grid)
        m_grid->Clear();
    // Otherwise the grid is cleared and m_data becomes a new, inactive dataset.
    m_data.reset(NewData());
}

void TRoDataProvider::Freeze(int recNo)
{
    if (m_frozen)
        return;
    // Stops the background fetches, so no batch arrives after the rows have been cut.
    CancelFetches();
    if (m_data->Active()) {
        // The count is kept before the rows are cut.
        m_frozenRecordCount = m_data->RecordCount();
        ClearData(recNo);
        m_active = m_data->Active();
        // The current record is 1 when a row was kept.
        m_currentRecNo = m_data->RecordCount() > 0 ? 1 : m_data->RecordCount();
    } else {
        if (!HasNoRowSource(m_openParams.DataSource)) {
            // The columns without rows, so the grid keeps its columns.
            TRoDataProviderOpenParams columnsOnly;
            ResetOpenParams(columnsOnly);
            columnsOnly.Pool = m_openParams.Pool;
            columnsOnly.DataSource = m_openParams.DataSource;
            // Open sets m_active and clears m_frozen; both are set back below.
            Open(columnsOnly);
        }
        m_active = false;
        m_currentRecNo = 0;
        m_frozenRecordCount = -1;
    }
    m_frozen = true;
}

void TRoDataProvider::Refresh()
{
    // An empty order keeps the order in the stored parameters.
    Reopen(TRoSQLOrderBy());
}

void TRoDataProvider::Reopen(const TRoSQLOrderBy& orderBy)
{
    CheckActive();
    // A copy, because Open assigns m_openParams while it still reads its argument.
    TRoDataProviderOpenParams params = m_openParams;
    if (OrderByCount(orderBy) > 0)
        params.OrderBy = orderBy;
    Open(params);
    if (m_grid)
        m_grid->SyncFocus();
}

void TRoDataProvider::Edit()
{
    CheckActive();
    CheckCurrentRecord();
    m_data->SetRecNo(m_currentRecNo);
    m_data->Edit();
}

void TRoDataProvider::Post()
{
    if (IsEditing())
        m_data->Post();
}

void TRoDataProvider::Cancel()
{
    if (IsEditing())
        m_data->Cancel();
}

int TRoDataProvider::SeekRecNo(int recNo)
{
    // Moves only m_data's cursor, not m_currentRecNo, and returns where it landed; 0 when m_data
    // is inactive.
    if (!m_data->Active())
        return 0;
    m_data->SetRecNo(recNo);
    return m_data->RecNo();
}

Variant TRoDataProvider::GetFieldValue(int index) const
{
    return m_data->Fields(index)->Value();
}

QString TRoDataProvider::GetFieldName(int index) const
{
    return m_data->Fields(index)->FieldName();
}

int TRoDataProvider::GetRecNo() const
{
    return m_data->RecNo();
}

Variant TRoDataProvider::GetFieldValueByName(const QString& name) const
{
    return m_data->FieldByName(name)->Value();
}

void TRoDataProvider::Progress(int count, int total, bool known, quint64 fetchId) const
{
    // In this file's calls, count -1 marks the start of an open and -2 the end of its rows.
    if (OnProgress)
        OnProgress(count, total, known, fetchId);
}

void TRoDataProvider::NotifyRowsCut(QObject* target, int fetched, int expected) const
{
    // Sent synchronously; (0, 0) at the start of an open tells the window that nothing is cut yet.
    if (!target)
        return;
    TRoRowsCutEvent event(fetched, expected);
    QCoreApplication::sendEvent(target, &event);
}

int TRoDataProvider::CopyRows(TDataSet& source, bool all)
{
    // On the first copy, fields are built, and columns described in the data source get their
    // display format (numeric and date-time fields only) and null text; other fields get an empty
    // null text.
    if (!m_data->Active()) {
        CreateFields(source, *m_data);
        const TRoDataSourceColumns& columns = m_openParams.DataSource.Columns;
        m_data->NullValues.clear();
        for (int i = 0; i < m_data->FieldCount(); ++i) {
            TField* field = m_data->Fields(i);
            const int column = IndexOfColumn(columns, field->FieldName());
            if (column >= 0 && (field->IsNumeric() || IsDateTimeFieldType(field->DataType())))
                field->DisplayFormat = ColumnDisplayFormat(columns, column);
            m_data->NullValues.append(column >= 0 ? ColumnNullValue(columns, column) : QString());
        }
    }
    if (!source.Active())
        return 0;
    // With all set, every record from the first one is copied; otherwise only the source's current
    // record is copied.
    const int count = all ? source.RecordCount() : (source.RecordCount() > 0 ? 1 : 0);
    if (count == 0)
        return 0;
    if (all)
        source.First();
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            source.Next();
        m_data->AppendFromDataSet(source);
        // The lookup location is tried once, when the first row arrives.
        if (m_data->RecordCount() == 1)
            m_data->LocateByParams();
    }
    if (all)
        m_data->First();
    return count;
}

quint64 TRoDataProvider::Open(const TRoDataProviderOpenParams& params)
{
    NotifyRowsCut(params.NotifyWindow, 0, 0);
    const TRoDataSourceInfo& info = params.DataSource;
    // Sources are checked before Close, so a missing data set or pool raises and leaves the
    // previous result open.
    if (info.Source == TRoDataSource::dsDataSet) {
        if (!info.DataSet)
            throw ERoDataSourceError(SDataSourceNotLinked.toString());
        if (!info.DataSet->Active())
            info.DataSet->Open();
    } else if (!params.Pool) {
        throw ERoDataProviderError(SPoolNotInitialized.toString());
    }
    Close();
    // Close has just advanced m_fetchId; this id marks the new open as the running one.
    m_runningFetchId = m_fetchId;
    m_openParams = params;
    m_fetching = false;
    m_data->LocatedRecNo = 0;
    m_data->LocatedMarked = 0;
    m_data->LocateMode = params.LookupMode;
    Progress(-1, 0, true, m_fetchId);

    OpenState state;
    state.params.OnParamValueRequired = OnParamValueRequired;
    // Document keys are asked for only when the parent is a widget.
    state.useDocumentKeys = parent() && parent()->isWidgetType() && HookUsesDocumentKeys(parent());
    if (info.Source == TRoDataSource::dsDataSet) {
        state.source = info.DataSet;
        m_data->TrimValues = TrimsValues(*state.source);
        OpenDataSet(state);
    } else {
        OpenSQL(state);
    }

    const bool sourceOpen = state.source && state.source->Active();
    int total = state.held;
    // Example: a SQL open with a counted total of 120 and nothing held gives a total of 120; a
    // dataset open holding 12 rows with 0 expected gives 12.
    if (state.known)
        total = state.held + state.expected;
    else if (sourceOpen)
        total = state.source->RecordCount() + state.held;
    if (sourceOpen) {
        if (m_grid)
            m_grid->SetRowCount(total, state.held, state.known);
        // Only when rows are expected. The dataset path copies its rows itself and sets expected
        // to 0.
        if (state.expected > 0)
            state.held += CopyRows(*state.source, true);
        // Fields are made even when no row was copied, so the grid still gets its columns.
        if (!m_data->Active() || m_data->FieldCount() == 0)
            CreateFields(*state.source, *m_data);
        if (m_grid)
            m_grid->BindColumns();
    }
    if (m_grid) {
        if (m_data->LocatedMarked > 0)
            m_grid->MarkFetched(0, 1, true);
        // The located row is marked at the top, and the rows that LocatedMarked did not count are
        // marked as ordinary fetched rows.
        if (state.held > 0 && m_data->LocatedMarked < state.held)
            m_grid->MarkFetched(state.held - 1, state.held - m_data->LocatedMarked, false);
    }
    Progress(state.held, total, state.known, m_fetchId);

    if (state.complete) {
        if (m_grid)
            m_grid->TruncateRows(total);
        Progress(-2, total, state.known, m_fetchId);
        if (state.query) {
            state.query->Close();
            state.query.reset();
            // A normal release, so the connection goes back to the pool.
            TRoConnectionPool::ReleaseConnection(state.connection, false);
        }
    } else {
        TRoFetchJob job;
        // The connection and query move into the job; HandleEnd or the destructor releases them
        // when the thread ends.
        job.Connection = state.connection;
        job.Query = std::move(state.query);
        job.FetchId = m_fetchId;
        job.ExpectedCount = total;
        job.CountKnown = state.known;
        m_fetches.push_back(
            std::make_unique<TRoFetchThread>(std::move(job), this, bool(params.NotifyWindow)));
        m_fetching = true;
        m_fetches.back()->Start();
        // The pickup timer runs while any fetch remains, and HandleEnd stops it after the last
        // one.
        if (!m_pickup.isActive())
            m_pickup.start(RoPickupInterval, Qt::PreciseTimer, this);
    }
    m_active = true;
    // Empty data has no current record. Without a located row the first row is current; -1 (key
    // not found) also means no current record.
    if (m_data->IsEmpty())
        m_currentRecNo = 0;
    else if (m_data->LocatedRecNo == 0)
        m_currentRecNo = 1;
    else
        m_currentRecNo = m_data->LocatedRecNo == -1 ? 0 : m_data->LocatedRecNo;
    // Returned so that the caller can match progress reports to this open.
    return m_fetchId;
}

void TRoDataProvider::OpenSQL(OpenState& state)
{
    TRoDataProviderOpenParams& params = m_openParams;
    state.connection = params.Pool->GetConnection();
    try {
        // The connection is force-closed if no query can be made for it.
        state.query = CreateQuery(*state.connection->Native().Connection());
    } catch (...) {
        TRoConnectionPool::ReleaseConnection(state.connection, true);
        throw;
    }
    // SQL results always trim their values.
    m_data->TrimValues = true;
    state.dialect =
        state.connection->ProviderKind() == TRoProviderKind::pkOracle ? sdOracle : sdSQLServer;
    state.connection->AssignToDataSet(state.query.get());
    try {
        // The key direction of a lookup combo box; keys sort newest first elsewhere.
        const QVariant sortDescending =
            parent() ? parent()->property("SortDescending") : QVariant();
        TRoLookupSQL builder(params, state.dialect, state.useDocumentKeys,
                             sortDescending.isValid() ? sortDescending.toBool() : true);
        builder.ServerVersion = state.query->Connection()->ServerVersion();
        QString sql = builder.Build(state.params, *m_data->LocateParams, m_data->TrimValues);
        sql = builder.Finalize(sql, state.params);
        // Keeps the order the builder actually used.
        AssignOrderBy(m_orderBy, builder.OrderUsed());

        TCustomDADataSet& query = *state.query;
        const int limit = params.RecordLimit;
        // Mode 2 looks up one key, so one row is expected and no count query runs.
        if (params.LookupMode == 2) {
            state.expected = 1;
        } else if (limit > 0) {
            query.Close();
            query.SetFetchAll(true);
            QString countSql;
            try {
                // The result is counted first with the same parameters; the query is then closed
                // and reused for the rows.
                countSql = TRoSQLParser(sql, state.dialect).CountSQL(false);
            } catch (const ERoSQLError&) {
                state.known = false;
                // Without a count the total is unknown, and the limit plus one is expected.
                // Example: a limit of 50 expects 51, so the partial fetch below applies.
                state.expected = limit == RoAllRecords ? limit : limit + 1;
            }
            if (state.known) {
                query.SQL.SetText(countSql);
                state.params.ApplyToDataSet(query, state.useDocumentKeys);
                query.Open();
                state.expected = query.Fields(0)->AsInteger();
                query.Close();
            }
        }
        const bool background = limit == RoAllRecords;
        // When more rows exist than the limit, or in the background case, rows are fetched in
        // rounds. Example: a limit of 50 with 120 counted gives FetchRows 50; a limit of 50 with
        // 30 counted fetches all 30 at once.
        if (limit < state.expected || background) {
            query.SetFetchAll(false);
            query.FetchRows = background ? 25 : (limit < 2 ? 1 : limit);
        } else {
            query.SetFetchAll(true);
        }
        query.SQL.SetText(sql);
        state.params.ApplyToDataSet(query, state.useDocumentKeys);
        Progress(0, state.expected, state.known, m_fetchId);
        // In the background case the query is not opened here. source stays null, so Open copies
        // nothing and hands the unopened query to the fetch job.
        if (!background) {
            query.Open();
            // If every row arrived on opening, the open is complete and its count is exact.
            if (query.AllRowsFetched()) {
                state.complete = true;
                state.known = true;
                state.expected = query.RecordCount();
            }
            state.source = &query;
        }
    } catch (...) {
        // The query is dropped before its connection is force-closed.
        state.query.reset();
        TRoConnectionPool::ReleaseConnection(state.connection, true);
        throw;
    }
}

void TRoDataProvider::OpenDataSet(OpenState& state)
{
    TRoDataProviderOpenParams& params = m_openParams;
    TDataSet& dataSet = *state.source;
    TRoLookupSQL builder(params, sdUnspecified, state.useDocumentKeys, true);
    // Mode 0 without a record limit only builds the fields; no rows are copied.
    if (params.LookupMode == 0 && params.RecordLimit < 1) {
        CreateFields(dataSet, *m_data);
    } else if (params.LookupMode == 0) {
        // Mode 0 with a limit keeps the rows whose search fields match the pattern built for the
        // SQL Server dialect. An empty pattern keeps every row, and CopyRows first builds the
        // fields.
        const QString pattern = TRoLookupSQL::SearchPattern(params, sdSQLServer);
        const QStringList fields = SearchFieldNames(params.DataSource);
        CopyRows(dataSet, false);
        m_data->Clear();
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            bool visible = pattern.isEmpty();
            for (qsizetype i = 0; i < fields.size() && !visible; ++i) {
                const TField* field = dataSet.FindField(fields[i]);
                visible = field && MatchesLike(field->AsString(), pattern);
            }
            if (visible)
                m_data->AppendFromDataSet(dataSet);
        }
        m_data->First();
    } else if (params.LookupMode == 1) {
        // Mode 1 copies every row and locates the key row among them.
        CopyRows(dataSet, true);
        QString unused;
        m_data->LocateParams->Clear();
        builder.KeyCondition(*m_data->LocateParams, m_data->TrimValues, false, false, unused);
        m_data->LocateByParams();
    } else {
        TRoParamsEx keys;
        QString unused;
        builder.KeyCondition(keys, m_data->TrimValues, false, false, unused);
        // Any other mode copies only the key row. If the plain key values miss and trimming is on,
        // the trimmed values are tried; when no key is found the data is empty and LocatedRecNo is
        // -1.
        const bool found = keys.Count() > 0 &&
                           (kestrin::Locate(dataSet, keys.FieldNames(), keys.GetValues()) ||
                            (m_data->TrimValues &&
                             kestrin::Locate(dataSet, keys.FieldNames(), keys.GetTrimmedValues())));
        if (found) {
            CopyRows(dataSet, false);
            m_data->LocatedRecNo = 1;
            m_data->LocatedMarked = 1;
        } else {
            CopyRows(dataSet, false);
            m_data->Clear();
            m_data->LocatedRecNo = -1;
        }
    }
    // A linked dataset is always read in full here, so nothing is fetched in the background.
    state.held = m_data->RecordCount();
    state.expected = 0;
    state.known = true;
    state.complete = true;
    Progress(0, state.held, true, m_fetchId);
}

TRoFetchThread* TRoDataProvider::FindFetch(quint64 fetchId) const
{
    for (const auto& fetch : m_fetches) {
        if (fetch->FetchId() == fetchId)
            return fetch.get();
    }
    // nullptr once the fetch has ended and been removed.
    return nullptr;
}

void TRoDataProvider::customEvent(QEvent* event)
{
    if (const TRoFetchEvent* fetchEvent = TRoFetchEvent::Received(event))
        TakeRequests(fetchEvent->FetchId);
}

void TRoDataProvider::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_pickup.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // The ids are collected first, because TakeRequests can remove fetches and change m_fetches
    // during the loop.
    std::vector<quint64> fetchIds;
    for (const auto& fetch : m_fetches) {
        // A fetch closed or replaced while the server kept it waiting gives its connection back
        // soon, not when the server answers.
        fetch->CheckServerWait();
        fetchIds.push_back(fetch->FetchId());
    }
    for (const quint64 fetchId : fetchIds)
        TakeRequests(fetchId);
}

void TRoDataProvider::TakeRequests(quint64 fetchId)
{
    QElapsedTimer turn;
    turn.start();
    // A handler may close, reopen or end fetches: the fetch is looked up again every time.
    while (TRoFetchThread* fetch = FindFetch(fetchId)) {
        // Each turn takes at most RoPickupTurn milliseconds; a posted event brings the rest.
        if (turn.elapsed() >= RoPickupTurn) {
            // The rest in a later turn, so that the loop keeps turning.
            TRoFetchEvent::Post(this, fetchId);
            return;
        }
        TRoFetchRequest request = fetch->TakeRequest();
        // None means the thread has nothing queued at the moment.
        if (request.kind == TRoFetchRequest::Kind::None)
            return;
        try {
            if (request.kind == TRoFetchRequest::Kind::Batch)
                HandleBatch(*fetch, request);
            else
                HandleEnd(fetch, std::move(request));
        } catch (...) {
            // Nothing is thrown on through the event loop.
            HandleApplicationException(std::current_exception());
        }
    }
}

void TRoDataProvider::HandleBatch(TRoFetchThread& fetch, const TRoFetchRequest& request)
{
    const TRoFetchJob& job = fetch.Job();
    // A batch from a cancelled or replaced open is refused, and Answer(true) tells its thread to
    // stop.
    if (job.FetchId != m_fetchId) {
        fetch.Answer(true);
        return;
    }
    bool created = false;
    bool located = false;
    bool stop = false;
    int rows = 0;
    // The batch's rows form a list linked through Next.
    for (const TRoRowData* row = request.FirstRow; row; row = row->Next) {
        try {
            if (!m_data->Active()) {
                // After a Close, m_data is new and inactive, so the fields come from the job's
                // query.
                CreateFields(*job.Query, *m_data);
                created = true;
            }
            m_data->AppendRow(*row);
            ++rows;
            if (m_data->RecordCount() == 1)
                located = m_data->LocateByParams();
        } catch (...) {
            // The partial append is cancelled, and the error waits for HandleEnd under this
            // fetch's id.
            m_data->Cancel();
            m_pendingError = std::current_exception();
            m_pendingErrorFetchId = job.FetchId;
            stop = true;
            break;
        }
    }
    // The rows are in; the thread fetches on while the grid is told.
    fetch.Answer(stop);
    if (stop || rows == 0)
        return;
    const int count = m_data->RecordCount();
    if (m_grid) {
        if (created) {
            m_grid->SetRowCount(job.ExpectedCount, count, job.CountKnown);
            m_grid->BindColumns();
        }
        // Example: 25 new rows that include the located row mark 1 row at the top and 24 more as
        // fetched.
        int unmarked = rows;
        if (located) {
            m_grid->MarkFetched(0, 1, true);
            --unmarked;
        }
        if (unmarked > 0)
            m_grid->MarkFetched(count - 1, unmarked, false);
    }
    Progress(count, job.ExpectedCount, job.CountKnown, job.FetchId);
}

void TRoDataProvider::HandleEnd(TRoFetchThread* fetch, TRoFetchRequest request)
{
    // Joined first, so the thread no longer touches the job while it is taken apart.
    fetch->Join();
    const auto it = std::find_if(m_fetches.begin(), m_fetches.end(),
                                 [fetch](const auto& f) { return f.get() == fetch; });
    // TakeRequests found this fetch in m_fetches, so the search succeeds.
    std::unique_ptr<TRoFetchThread> ended = std::move(*it);
    m_fetches.erase(it);
    if (m_fetches.empty())
        m_pickup.stop();
    TRoFetchJob& job = ended->Job();
    job.Query.reset();
    // Only the running open updates the cut notice, the grid and the progress; an older fetch
    // still releases its connection.
    const bool current = job.FetchId == m_runningFetchId;
    if (current && request.Cut)
        NotifyRowsCut(m_openParams.NotifyWindow, request.RecordsPassed, job.ExpectedCount);
    if (current) {
        m_fetching = false;
        const int count = m_data->Active() ? m_data->RecordCount() : 0;
        if (m_grid)
            m_grid->TruncateRows(count);
        Progress(-2, count, true, m_fetchId);
    }
    // A connection whose fetch failed and was not handled leaves the pool.
    bool forceClose = false;
    std::exception_ptr unhandled;
    std::exception_ptr pending;
    // A row-copy error of this fetch is offered first. If it goes unhandled, the thread's own
    // error is not offered, and forceClose stays false.
    if (m_pendingErrorFetchId == job.FetchId)
        pending = std::exchange(m_pendingError, nullptr);
    if (pending) {
        try {
            HandleError(job.Connection, pending, job.FetchId);
        } catch (...) {
            unhandled = std::current_exception();
        }
    }
    if (!unhandled && request.Error) {
        try {
            HandleError(job.Connection, request.Error, job.FetchId);
        } catch (...) {
            unhandled = std::current_exception();
            forceClose = true;
        }
    }
    // After a failed fetch a failing release (its commit) is a consequence: it is journaled.
    const bool failed = pending || request.Error;
    try {
        TRoConnectionPool::ReleaseConnection(job.Connection, forceClose);
    } catch (const std::exception& e) {
        // A release failure is raised only after a fetch that did not fail.
        if (!failed)
            throw;
        JournalException(&e, this, QStringLiteral("TRoDataProvider"),
                         QStringLiteral("release of a failed fetch's connection"));
    }
    // Raised last, so the connection has already been released.
    if (unhandled)
        std::rethrow_exception(unhandled);
}

void TRoDataProvider::HandleError(TRoConnection* connection, std::exception_ptr error,
                                  quint64 fetchId)
{
    // The wrapper takes the cause's message; a cause that is already an ERoDataProviderError is
    // passed on as it is.
    ERoDataProviderError wrapped = ERoDataProviderError::FromCause(error);
    try {
        std::rethrow_exception(error);
    } catch (const ERoDataProviderError& e) {
        wrapped = e;
    } catch (...) {
    }
    if (!OnError)
        throw wrapped;
    bool handled = false;
    // OnError may mark the error handled; otherwise it is thrown to the caller.
    OnError(connection, wrapped, fetchId, handled);
    if (!handled)
        throw wrapped;
}

QString FormatFieldText(const TField& field, const QString& format)
{
    using enum TFieldType;
    const TFieldType type = field.DataType();
    const bool dateTime = IsDateTimeFieldType(type);
    // An explicit format wins. Otherwise numeric and date-time fields use their DisplayFormat, and
    // other fields get an empty pattern, which falls through to Text(). Example: an integer field
    // with DisplayFormat "0.0" and no format uses "0.0".
    const QString pattern =
        !format.isEmpty() || !(field.IsNumeric() || dateTime) ? format : field.DisplayFormat;
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        if (!pattern.isEmpty())
            return FormatFloat(pattern, field.AsInteger());
        break;
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    // Large integers are formatted through the floating-point path.
    case ftLargeint:
        if (!pattern.isEmpty())
            return FormatFloat(pattern, field.AsFloat());
        break;
    case ftCurrency:
        // Without a pattern an amount shows two decimals, grouped.
        return FormatFloat(pattern.isEmpty() ? QStringLiteral("#,##0.00") : pattern,
                           field.AsFloat());
    case ftDate:
    case ftTime:
    case ftDateTime:
        if (!pattern.isEmpty())
            return FormatDateTime(pattern, field.AsDateTime());
        break;
    default:
        break;
    }
    return field.Text();
}

QStringList ExtractBracketTokens(const QString& displayTemplate)
{
    QStringList tokens;
    // Reuses the substitution with a replacer that returns each token unchanged, collecting the
    // distinct outermost tokens with their brackets, in first-seen order. Example: "[A] [B[C]]
    // [A]" gives "[A]" and "[B[C]]".
    SubstituteBracketTokens(displayTemplate, [&tokens](const QString& token) {
        if (!tokens.contains(token))
            tokens.append(token);
        return token;
    });
    return tokens;
}

} // namespace kestrin
