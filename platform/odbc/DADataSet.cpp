/*
 * Runs a dataset's SQL over its connection's ODBC statement and fills the record store from it.
 * Opening executes the SQL, turns the result columns into field definitions and trimming rules,
 * then fetches rows FetchRows at a time or all at once; FetchMore goes on later. Posting builds an
 * INSERT or UPDATE for one table from the modified fields and runs it on a separate statement.
 * Server work goes through the connection's Guarded, so failures reach its OnError.
 */
#include "platform/odbc/DADataSet.h"

#include "platform/odbc/OdbcStatement.h"
#include "platform/odbc/RowUpdate.h"

#include <climits>
#include <cstring>

namespace kestrin {

using enum TFieldType;

TCustomDADataSet::TCustomDADataSet(QObject* owner) : TDataSet(owner)
{
    // Any SQL change closes the dataset and rebuilds Params from the new text's markers.
    SQL.OnChange = [this] {
        Close();
        Params.Rebuild(ParseParameters(SQL.Text()).markers);
    };
}

TCustomDADataSet::~TCustomDADataSet()
{
    NotifyDestroying();
    m_statement.reset();
    if (m_connection)
        m_connection->UnregisterDataSet(this);
}

void TCustomDADataSet::SetConnection(TCustomDAConnection* connection)
{
    // Setting the same connection again keeps the dataset open; any other change closes it first.
    if (connection == m_connection)
        return;
    Close();
    if (m_connection)
        m_connection->UnregisterDataSet(this);
    m_connection = connection;
    if (m_connection)
        m_connection->RegisterDataSet(this);
}

TCustomDAConnection& TCustomDADataSet::ActiveConnection()
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("The dataset has no connection"));
    // A closed or lost connection is reopened on demand.
    if (!m_connection->Connected())
        m_connection->Connect();
    return *m_connection;
}

int TCustomDADataSet::StatementTimeout() const
{
    // The dataset's own positive time-out wins, otherwise the connection's applies: 0 here and 30
    // there gives 30.
    if (CommandTimeout > 0 || !m_connection)
        return CommandTimeout;
    return m_connection->CommandTimeout;
}

std::vector<BoundValue> TCustomDADataSet::BoundParams(const QStringList& markers) const
{
    std::vector<BoundValue> values;
    for (const QString& name : markers) {
        const TParam& param = Params.ParamByName(name);
        // Looked up by name for each marker, so a name used twice binds the same value twice.
        values.push_back({name, param.DataType, param.Value(), param.ParamType});
    }
    return values;
}

void TCustomDADataSet::ExecuteStatement(const QString& sql)
{
    TCustomDAConnection& connection = ActiveConnection();
    const ParsedStatement parsed = ParseParameters(sql);
    auto statement = std::make_unique<OdbcStatement>(connection.NativeHandle(), connection.Codec(),
                                                     connection.WideSqlText());
    statement->SetQueryTimeout(StatementTimeout());
    // StatementChanged reports the new handle before it runs and null again if it fails;
    // m_statement is replaced only on success.
    StatementChanged(statement->NativeHandle());
    try {
        statement->Execute(parsed.text, BoundParams(parsed.markers));
        m_rowsAffected = int(statement->RowsAffected());
        const std::vector<Variant>& outputs = statement->OutputValues();
        // Outputs follow marker order, and only output or input/output parameters take them back.
        for (size_t i = 0; i < outputs.size(); ++i) {
            TParam& param = Params.ParamByName(parsed.markers[int(i)]);
            if (param.ParamType == TParamType::ptOutput ||
                param.ParamType == TParamType::ptInputOutput)
                param.SetValue(outputs[i]);
        }
    } catch (...) {
        StatementChanged(nullptr);
        throw;
    }
    m_statement = std::move(statement);
}

void TCustomDADataSet::DropStatement()
{
    StatementChanged(nullptr);
    m_statement.reset();
}

void TCustomDADataSet::Execute()
{
    ExecuteText(SQL.Text());
}

void TCustomDADataSet::ExecuteText(const QString& sql)
{
    Close();
    ActiveConnection().Guarded([this, &sql] {
        // The statement is dropped right after execution, so no result is kept.
        RunServerWork([this, &sql] { ExecuteStatement(sql); });
        DropStatement();
    });
}

void TCustomDADataSet::ReadFieldDefs()
{
    FieldDefs().Clear();
    m_trimming.clear();
    for (const ResultColumn& c : m_statement->Columns()) {
        TFieldDef def;
        def.Name = c.name;
        def.DataType = c.fieldType;
        // Long columns get size 0, while Precision keeps the driver's size for every type.
        if (IsStringFieldType(c.fieldType) || c.fieldType == ftBytes || c.fieldType == ftVarBytes)
            def.Size = c.isLong ? 0 : int(c.size);
        def.Precision = int(c.size);
        def.Scale = c.digits;
        def.Required = !c.nullable;
        FieldDefs().Add(def);
        // One rule per column, in column order, so Trims can index by field number: fixed-width
        // text trims under TrimFixedChar and variable text under TrimVarChar.
        m_trimming.push_back(
            c.fieldType == ftFixedChar || c.fieldType == ftFixedWideChar ? Trimming::FixedChar
            : c.fieldType == ftString || c.fieldType == ftWideString     ? Trimming::VarChar
                                                                         : Trimming::None);
    }
}

void TCustomDADataSet::OpenQuery(const std::function<void()>& thenWhat)
{
    ActiveConnection().Guarded([&] {
        RunServerWork([&] {
            ExecuteStatement(SQL.Text());
            // A statement without a result set fails before any field definition changes.
            if (!m_statement->HasResultSet())
                throw EDatabaseError(QStringLiteral("The SQL statement returns no rows"));
            ReadFieldDefs();
            thenWhat();
        });
    });
}

void TCustomDADataSet::InitFieldDefs()
{
    // Only the field definitions are wanted, so the statement is dropped at once.
    OpenQuery([this] { DropStatement(); });
}

void TCustomDADataSet::InternalOpen()
{
    OpenQuery([this] {
        Records().Reset(m_statement->StorageKinds());
        // The block size passed is INT_MAX when fetching all, otherwise FetchRows but at least 1.
        m_statement->PrepareFetch(m_fetchAll ? INT_MAX : std::max(FetchRows, 1));
        m_allFetched = false;
        if (m_fetchAll) {
            // FetchMore returns false once a fetch brings nothing, which ends the loop.
            while (FetchMore()) {
            }
        } else {
            FetchMore();
        }
    });
}

void TCustomDADataSet::InternalClose()
{
    DropStatement();
    m_allFetched = true;
    m_keyColumns.reset();
}

bool TCustomDADataSet::FetchMore()
{
    if (m_allFetched || !m_statement)
        return false;
    // FetchRows rows at a time, whatever the block size the driver allows.
    const int wanted = m_fetchAll ? 1 : std::max(FetchRows, 1);
    // With fetch-all each call reads one block and InternalOpen repeats it. Otherwise blocks are
    // read until at least FetchRows rows have arrived: FetchRows 25 with blocks of 10 reads three
    // blocks, 30 rows.
    int fetched = 0;
    while (fetched < wanted) {
        const int block = m_connection->Guarded([this] { return m_statement->Fetch(Records()); });
        // An empty block ends the result: the statement is closed and the store gives back its
        // spare room.
        if (block == 0) {
            m_allFetched = true;
            m_statement->Close();
            Records().ShrinkToFit();
            break;
        }
        fetched += block;
    }
    return fetched > 0;
}

void* TCustomDADataSet::NativeStatement() const
{
    return m_statement ? m_statement->NativeHandle() : nullptr;
}

Variant TCustomDADataSet::StoredValue(int row, int column) const
{
    const StorageKind kind = Records().Kind(column);
    // Columns without trimming, and null values, keep the base behaviour.
    if (!Trims(column) || Records().IsNull(row, column))
        return TDataSet::StoredValue(row, column);
    // Trailing blanks are cut from the stored bytes, before the text is built.
    QByteArrayView data = Records().Data(row, column);
    if (kind == StorageKind::Text8) {
        // Blanks are cut as bytes: both codecs map bytes below 0x80 to themselves, so 0x20 is
        // always a space.
        while (!data.isEmpty() && data.back() == ' ')
            data.chop(1);
        return Variant(DecodeText8(data));
    }
    const auto lastUnit = [&data] {
        char16_t unit;
        // memcpy reads the unit without assuming the data is aligned.
        std::memcpy(&unit, data.data() + data.size() - 2, sizeof unit);
        return unit;
    };
    // Two bytes per unit: "ab  " stored as 8 bytes loses its last 4.
    while (data.size() >= 2 && lastUnit() == u' ')
        data.chop(2);
    return Variant(DecodeText16(data));
}

bool TCustomDADataSet::Trims(int column) const
{
    return (m_trimming[column] == Trimming::FixedChar && Options.TrimFixedChar) ||
           (m_trimming[column] == Trimming::VarChar && Options.TrimVarChar);
}

QStringView TCustomDADataSet::FieldText(const TField& field, QString& buffer) const
{
    // Trimmed text is cut where the value is built.
    if (field.FieldNo() >= 0 && size_t(field.FieldNo()) < m_trimming.size() &&
        Trims(field.FieldNo())) {
        buffer = FieldValue(field).AsString();
        return buffer;
    }
    return TDataSet::FieldText(field, buffer);
}

QString TCustomDADataSet::DecodeText8(QByteArrayView bytes) const
{
    // Without a connection the base dataset's decoding applies.
    return m_connection ? m_connection->Codec().Decode(bytes) : TDataSet::DecodeText8(bytes);
}

QByteArray TCustomDADataSet::EncodeText8(const QString& text, const QString& columnName) const
{
    return m_connection
               ? m_connection->Codec().Encode(text, QStringLiteral("column '%1'").arg(columnName))
               : TDataSet::EncodeText8(text, columnName);
}

QStringList TCustomDADataSet::KeyColumns(const QString& table)
{
    // Queried once per open, since InternalClose resets the cache; a failed query counts as no
    // key, so updates then match on the columns.
    if (!m_keyColumns) {
        try {
            m_keyColumns = OdbcStatement::PrimaryKeyColumns(m_connection->NativeHandle(), table,
                                                            StatementTimeout());
        } catch (const EDatabaseError&) {
            m_keyColumns = QStringList();
        }
        // A key is only usable when the result carries all of its columns.
        for (const QString& column : *m_keyColumns) {
            // One missing column discards the whole key.
            if (FieldDefs().IndexOf(column) < 0) {
                m_keyColumns = QStringList();
                break;
            }
        }
    }
    return *m_keyColumns;
}

void TCustomDADataSet::InternalPost()
{
    if (CachedUpdates)
        throw EDatabaseError(QStringLiteral("Cached updates are not supported"));
    const bool inserting = State() == TDataSetState::dsInsert;
    ActiveConnection().Guarded(
        [this, inserting] { RunServerWork([this, inserting] { ApplyRecord(inserting); }); });
}

void TCustomDADataSet::ApplyRecord(bool inserting)
{
    TCustomDAConnection& connection = ActiveConnection();
    // UpdatingTable wins; otherwise the single table the statement reads, and an empty name is
    // refused.
    const QString table = UpdatingTable.isEmpty() ? SingleFromTable(SQL.Text()) : UpdatingTable;
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral(
            "Cannot find the table to update: the statement does not read exactly one table"));
    std::vector<ColumnValue> changed;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields(i);
        if (!IsFieldModified(*field))
            continue;
        const Variant value = field->Value();
        // Inserts leave out empty values, and updates leave out values equal to the old ones even
        // when the field is marked modified.
        if (inserting ? value.IsEmpty() : value == field->OldValue())
            continue;
        changed.push_back(
            {FieldDefs()[field->FieldNo()].Name, FieldDefs()[field->FieldNo()].DataType, value});
    }
    BoundStatement statement;
    if (inserting) {
        statement = InsertStatement(connection.Dialect(), table, changed);
    } else {
        // An update with no changed value sends nothing and leaves m_rowsAffected as it was.
        if (changed.empty())
            return;
        const QStringList keys = KeyColumns(table);
        std::vector<ColumnValue> where;
        for (int column = 0; column < FieldDefs().Count(); ++column) {
            const TFieldDef& def = FieldDefs()[column];
            // Without a key every named non-blob column identifies the row; with one, only the key
            // columns, matched without regard to case.
            const bool wanted = keys.isEmpty()
                                    ? !IsBlobFieldType(def.DataType) && !def.Name.isEmpty()
                                    : keys.contains(def.Name, Qt::CaseInsensitive);
            // TDataSet::StoredValue is called directly, so the WHERE values are untrimmed, as
            // stored for the current row.
            if (wanted)
                where.push_back(
                    {def.Name, def.DataType, TDataSet::StoredValue(CurrentRow(), column)});
        }
        if (where.empty())
            throw EDatabaseError(QStringLiteral("Cannot identify the record to update"));
        // The last argument tells UpdateStatement that no key was found.
        statement = UpdateStatement(connection.Dialect(), table, changed, where, keys.isEmpty());
    }
    OdbcStatement runner(connection.NativeHandle(), connection.Codec(), connection.WideSqlText());
    runner.SetQueryTimeout(StatementTimeout());
    runner.Execute(statement.sql, statement.values);
    m_rowsAffected = int(runner.RowsAffected());
    // With StrictUpdate an update must touch exactly one row; inserts are not checked.
    if (Options.StrictUpdate && !inserting && m_rowsAffected != 1)
        throw EDatabaseError(QStringLiteral("Update failed. Found %1 records").arg(m_rowsAffected));
}

} // namespace kestrin
