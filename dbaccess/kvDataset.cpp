/*
 * Implements TkvDataset, the dataset that binds to a TkvDatabase. Construction binds it to the
 * default connection and creates a report wrapper. SetActive traces each open through the journal
 * and the connection's OnTrace, and keeps an open failure in OpenError instead of raising it
 * unless m_raiseOpenErrors is set. Before an open, DoBeforeOpen finds a connection and can rebuild
 * the fields while keeping each field's settings. Between open and close, numeric fields run typed
 * text through NumberCleanup. Post can own a transaction, inserts fill an empty anQId, and blob
 * streams pass through a wrapper that other code can install.
 */
#include "dbaccess/kvDatabase.h"

#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"

#include <cmath>
#include <map>

namespace kestrin {

// The set-text handler numeric fields get while the dataset is open.
struct TkvDataset::NumberCleanup
{
    // Back pointer used to find the field's earlier set-text handler in m_setTextHelpers.
    TkvDataset* dataSet;

    // Cleans the text with the current separators, then hands the cleaned text to the first saved
    // handler for this field; with none saved it stores the text directly.
    void operator()(TField* field, const QString& text) const
    {
        const FormatSettings& fs = CurrentFormatSettings();
        const QString cleaned = CleanNumberText(text, field->IsIntegerKind(), fs.DecimalSeparator,
                                                fs.ThousandSeparator);
        for (const TSetTextHelper& helper : dataSet->m_setTextHelpers) {
            if (helper.field == field) {
                helper.previous(field, cleaned);
                return;
            }
        }
        field->SetAsString(cleaned);
    }
};

TkvDataset::TkvDataset(QObject* owner) : TCustomMSDataSet(owner)
{
    Options.ReturnParams = true;
    Options.QueryIdentity = true;
    // Kept false, matching SetQueryRecCount, which forces it to false whatever it is given.
    Options.QueryRecCount = false;
    Options.TrimFixedChar = true;
    Options.StrictUpdate = false;
    Options.TrimVarChar = true;
    // Every row is fetched from the start; the override below never turns this off again.
    TCustomMSDataSet::SetFetchAll(true);
    // Binds at construction only when a default connection already exists; otherwise DoBeforeOpen
    // looks for one later.
    if (TkvDatabase* database = DefaultDatabase())
        SetDatabase(database);
    RegisterReportDataSet(this);
    // OpenDataSource false keeps reports from opening or closing the dataset themselves.
    m_reportWrapper = new TfrxDBDataset(this);
    m_reportWrapper->DataSet = this;
    m_reportWrapper->OpenDataSource = false;
}

TkvDataset::~TkvDataset()
{
    // Close runs DoBeforeClose, which restores the fields' own handlers before the helpers and the
    // report wrapper go away.
    NotifyDestroying();
    Close();
    m_setTextHelpers.clear();
    UnregisterReportDataSet(this);
    delete m_reportWrapper;
}

void TkvDataset::SetName(const QString& name)
{
    TCustomMSDataSet::SetName(name);
    // The wrapper's name follows the dataset's name, and the wrapper is recreated if it is
    // missing.
    if (!m_reportWrapper) {
        m_reportWrapper = new TfrxDBDataset(this);
        m_reportWrapper->DataSet = this;
        m_reportWrapper->OpenDataSource = false;
    }
    m_reportWrapper->SetName(name);
}

void TkvDataset::SetDatabase(TkvDatabase* database)
{
    // m_database is a QPointer, so it reads null once the connection is destroyed. Passing null
    // leaves the current client connection in place.
    m_database = database;
    if (!database)
        return;
    // Prepared first so that Connection() returns the client connection made from the settings.
    database->PrepareConnection();
    SetConnection(database->Connection());
}

void TkvDataset::SetFetchAll(bool value)
{
    if (value)
        TCustomMSDataSet::SetFetchAll(true);
}

void TkvDataset::RunServerWork(const std::function<void()>& work)
{
    // The busy indicator ends on scope exit, even when the work raises.
    WaitCursor wait;
    work();
}

void TkvDataset::SetActive(bool value)
{
    // Only a change from inactive to active counts as an open; closes and repeated activations are
    // not traced.
    const bool opening = value && !Active();
    const QString sql = SQL.Text();
    uint32_t startTick = 0;
    double startMs = 0;
    if (opening) {
        if (TraceToJournal())
            JournalAction(this, QStringLiteral("BeforeOpen"), QStringLiteral("SQL --> ") + sql);
        if (m_database && m_database->OnTrace) {
            startTick = GetTickCount();
            startMs = MillisecondClock();
            // Only the low 16 bits of the tick go out; for example, a tick of 70000 is passed as
            // 4464.
            m_database->OnTrace(this, QStringLiteral("Before Open"), sql, 0, startTick & 0xFFFF);
        }
    }
    // Reset only on opening, so a failed close leaves the previous open's result in place.
    if (opening)
        m_openError = nullptr;
    try {
        TCustomMSDataSet::SetActive(value);
    } catch (const std::exception& error) {
        if (opening)
            m_openError = std::current_exception();
        if (m_database && m_database->OnTrace && m_database->OnTraceError)
            m_database->OnTraceError(error, this, QStringLiteral("On Open SQL: ") + sql, 0, 0,
                                     QStringLiteral("Hidden Exception"));
        if (opening)
            JournalException(&error, this, QStringLiteral("Open"),
                             QStringLiteral("OnOpen. SQL --> ") + sql);
        if (m_raiseOpenErrors)
            throw;
        return;
    }
    // Checked again because the open can end without the dataset being active.
    if (opening && Active()) {
        if (TraceToJournal())
            JournalAction(this, QStringLiteral("AfterOpen"), QStringLiteral("SQL --> ") + sql);
        if (m_database && m_database->OnTrace) {
            // Milliseconds modulo 65536; an open that took 70000 ms reports 4464.
            const auto elapsed =
                uint16_t(int64_t(std::floor(MillisecondClock() - startMs)) & 0xFFFF);
            m_database->OnTrace(this, QStringLiteral("After Open"),
                                QStringLiteral("Records: %1").arg(RecordCount()), elapsed,
                                startTick & 0xFFFF);
        }
    }
}

void TkvDataset::DoBeforeOpen()
{
    // With no connection, the defaults file is loaded at design time first; then the default
    // connection is connected and bound.
    if (!m_database) {
        if (IsDesigning())
            LoadDefaultDatabase();
        if (TkvDatabase* database = DefaultDatabase()) {
            database->SetConnected(true);
            SetDatabase(database);
        }
    }
    if (m_database && RebuildFieldsBeforeOpen)
        RebuildFields();
    TCustomMSDataSet::DoBeforeOpen();
}

void TkvDataset::RebuildFields()
{
    // The per-field settings that survive a rebuild, matched again by lower-case field name.
    struct Kept
    {
        QString displayLabel;
        QString origin;
        TDataSet* lookupDataSet;
        TFieldNotifyEvent onChange;
        TFieldGetTextEvent onGetText;
        TFieldSetTextEvent onSetText;
        TFieldNotifyEvent onValidate;
        QString editMask;
        QString displayFormat;
        QString editFormat;
    };
    std::map<QString, Kept> kept;
    // Goes backwards because RemoveField shrinks the field list. Only data fields are saved and
    // removed.
    for (int i = FieldCount() - 1; i >= 0; --i) {
        TField* field = Fields(i);
        if (field->FieldKind() != TFieldKind::fkData)
            continue;
        Kept k{field->DisplayLabel(),
               field->Origin,
               field->LookupDataSet,
               field->OnChange,
               field->OnGetText,
               field->OnSetText,
               field->OnValidate,
               {},
               {},
               {}};
        // Which formats are kept depends on the type; the rest stay empty and are written back
        // empty.
        if (IsStringFieldType(field->DataType())) {
            k.editMask = field->EditMask;
        } else if (field->IsNumeric()) {
            k.displayFormat = field->DisplayFormat;
            k.editFormat = field->EditFormat;
        } else if (IsDateTimeFieldType(field->DataType())) {
            k.displayFormat = field->DisplayFormat;
            k.editMask = field->EditMask;
        }
        // If two names differ only in case, the field with the lower index wins.
        kept[field->FieldName().toLower()] = k;
        RemoveField(field);
    }
    InitFieldDefs();
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        TFieldDef& def = FieldDefs()[i];
        if (def.Hidden)
            continue;
        // Every rebuilt field loses its stored attributes and is made not required.
        def.ClearAttributes();
        def.Required = false;
        if (FieldNamesToUpperCase)
            def.Name = def.Name.toUpper();
        TField* field = AddField(def.Name, def.DataType, def.Size);
        const auto found = kept.find(def.Name.toLower());
        if (found == kept.end())
            continue;
        const Kept& k = found->second;
        field->SetDisplayLabel(k.displayLabel);
        field->Origin = k.origin;
        field->LookupDataSet = k.lookupDataSet;
        field->OnChange = k.onChange;
        field->OnGetText = k.onGetText;
        field->OnSetText = k.onSetText;
        field->OnValidate = k.onValidate;
        field->EditMask = k.editMask;
        field->DisplayFormat = k.displayFormat;
        field->EditFormat = k.editFormat;
    }
}

void TkvDataset::CreateFields()
{
    TCustomMSDataSet::CreateFields();
    // Names are upper-cased only while the dataset is bound to a connection.
    if (m_database && FieldNamesToUpperCase) {
        for (int i = 0; i < FieldCount(); ++i)
            Fields(i)->SetFieldName(Fields(i)->FieldName().toUpper());
    }
}

void TkvDataset::DoAfterOpen()
{
    // Skipped at design time, so designers edit the fields' own handlers.
    if (!IsDesigning())
        InstallNumberCleanup();
    TCustomMSDataSet::DoAfterOpen();
}

void TkvDataset::DoBeforeClose()
{
    // Runs before the base close so that the fields still exist when their handlers are restored.
    RemoveNumberCleanup();
    TCustomMSDataSet::DoBeforeClose();
}

void TkvDataset::InstallNumberCleanup()
{
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields(i);
        // Required is cleared on every field, not only on numeric ones.
        field->Required = false;
        if (field->ReadOnly || field->FieldKind() != TFieldKind::fkData || !field->IsNumeric())
            continue;
        // A previous handler is saved only when there is one; NumberCleanup then forwards to it.
        if (field->OnSetText)
            m_setTextHelpers.push_back({field->OnSetText, field});
        field->OnSetText = NumberCleanup{this};
    }
}

void TkvDataset::RemoveNumberCleanup()
{
    for (const TSetTextHelper& helper : m_setTextHelpers)
        helper.field->OnSetText = helper.previous;
    m_setTextHelpers.clear();
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields(i);
        // Removes the cleanup handlers of fields that had no handler of their own.
        if (field->OnSetText.target<NumberCleanup>())
            field->OnSetText = nullptr;
    }
}

void TkvDataset::Post()
{
    bool ownsTransaction = false;
    // Owns a transaction only when none is open; otherwise the post joins the outer transaction.
    if (AutoTransactOnPost && m_database && !m_database->InTransaction()) {
        m_database->StartTransaction();
        ownsTransaction = true;
    }
    try {
        TCustomMSDataSet::Post();
    } catch (...) {
        // A failed post rolls back only its own transaction, reports fromError true and raises
        // again.
        if (ownsTransaction)
            m_database->Rollback();
        if (AfterPostEx)
            AfterPostEx(this, true);
        throw;
    }
    if (ownsTransaction)
        m_database->Commit();
    if (AfterPostEx)
        AfterPostEx(this, false);
}

void TkvDataset::ApplyRecord(bool inserting)
{
    TCustomMSDataSet::ApplyRecord(inserting);
    if (!inserting)
        return;
    TField* identity = FindField(QStringLiteral("anQId"));
    // Only an empty anQId after an insert is filled in.
    if (!identity || !identity->IsNull())
        return;
    // @@IDENTITY belongs to the session that inserted: ask this dataset's own connection.
    try {
        if (m_database) {
            // The default of -1 when no row comes back, and any value below 1, leave the field
            // empty; errors are ignored.
            const int value = m_database->SelectInt(QStringLiteral("Select @@IDENTITY"), -1);
            if (value >= 1) {
                // The field stays writable after this.
                identity->ReadOnly = false;
                identity->SetAsInteger(value);
            }
        }
    } catch (const std::exception&) {
    }
}

namespace {

TkvBlobStreamWrapper& BlobStreamWrapper()
{
    // Empty until InstallBlobStreamWrapper is called.
    static TkvBlobStreamWrapper wrapper;
    return wrapper;
}

} // namespace

void InstallBlobStreamWrapper(TkvBlobStreamWrapper wrapper)
{
    BlobStreamWrapper() = std::move(wrapper);
}

std::unique_ptr<QIODevice> TkvDataset::InternalCreateBlobStream(TField* field, TBlobStreamMode mode)
{
    std::unique_ptr<QIODevice> stream = TCustomMSDataSet::InternalCreateBlobStream(field, mode);
    const TkvBlobStreamWrapper& wrapper = BlobStreamWrapper();
    // Without a wrapper, the client's stream is returned unchanged.
    return wrapper ? wrapper(*this, field, mode, std::move(stream)) : std::move(stream);
}

} // namespace kestrin
