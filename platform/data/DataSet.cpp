/*
 * Keeps a dataset's rows in a RecordStore and drives the cursor, the edit buffer and the field
 * bindings over them. Opening runs InternalOpen, makes default fields from FieldDefs when there
 * are none, then binds each data field to its column by name; closing undoes these steps.
 * Navigation fetches rows lazily through FetchMore and fires AfterScroll only when the row
 * actually changes. Edit, Insert and Append fill a per-column buffer with modified flags; field
 * reads prefer that buffer, and Post copies only the modified columns into the store after
 * InternalPost. Writing blob streams are tracked so that Post closes them into the buffer while
 * Cancel and Close close them without effect.
 */
#include "platform/data/DataSet.h"

#include "platform/core/Exceptions.h"
#include "platform/data/BlobStream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace kestrin {

using enum TDataSetState;

namespace {

// An unassigned handler is skipped, so every event is optional.
void Fire(const TDataSetNotifyEvent& event, TDataSet* dataSet)
{
    if (event)
        event(dataSet);
}

[[noreturn]] void NotEditing()
{
    throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
}

} // namespace

TDataSet::TDataSet(QObject* owner) : TComponent(owner) {}

TDataSet::~TDataSet()
{
    // Leaving edit mode first means the writers closed below find no edit to store into.
    m_state = dsInactive;
    DiscardBlobWriters();
}

void TDataSet::SetActive(bool value)
{
    if (value == Active())
        return;
    if (value)
        OpenCursor();
    else
        CloseCursor();
}

void TDataSet::OpenCursor()
{
    // On any failure the partial open is undone, default fields are dropped while persistent ones
    // stay, and the exception propagates with the state still inactive, so AfterOpen never fires.
    DoBeforeOpen();
    try {
        // Rows are cleared before InternalOpen so it fills an empty store.
        m_records.Reset({});
        InternalOpen();
        if (m_fields.empty()) {
            CreateFields();
            // Marks the fields as made here, so Close or a failed open deletes them.
            m_defaultFields = true;
        }
        BindFields();
    } catch (...) {
        InternalClose();
        if (m_defaultFields)
            m_fields.clear();
        m_defaultFields = false;
        m_records.Reset({});
        throw;
    }
    m_state = dsBrowse;
    // Bof is always true after opening; Eof only when no row was fetched.
    m_current = m_records.RowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_records.RowCount() == 0;
    DoAfterOpen();
}

void TDataSet::CloseCursor()
{
    DoBeforeClose();
    // Set before discarding writers for the same reason as in the destructor.
    m_state = dsInactive;
    DiscardBlobWriters();
    InternalClose();
    if (m_defaultFields)
        m_fields.clear();
    m_defaultFields = false;
    // Persistent fields lose their column, so they read as null until the next open binds them.
    for (auto& field : m_fields)
        field->SetFieldNo(-1);
    m_records.Reset({});
    m_current = -1;
    m_bof = m_eof = true;
    DoAfterClose();
}

// Posts a pending edit, reopens the source, then fetches up to the old record number and clamps
// it. Example: at record 7 with a source now holding 4 rows, FetchTo(6) runs out, and current
// becomes clamp(7, 1, 4) - 1 = 3, the fourth record. AfterScroll is not fired.
void TDataSet::Refresh()
{
    CheckBrowseMode();
    const int recNo = RecNo();
    InternalClose();
    m_records.Reset({});
    try {
        InternalOpen();
        BindFields();
    } catch (...) {
        // A source that cannot reopen leaves the dataset fully closed.
        CloseCursor();
        throw;
    }
    FetchTo(recNo - 1);
    const int rows = m_records.RowCount();
    m_current = rows == 0 ? -1 : std::clamp(recNo, 1, rows) - 1;
    m_bof = m_current <= 0;
    m_eof = rows == 0;
}

void TDataSet::DoBeforeOpen()
{
    Fire(BeforeOpen, this);
}

void TDataSet::DoAfterOpen()
{
    Fire(AfterOpen, this);
}

void TDataSet::DoBeforeClose()
{
    Fire(BeforeClose, this);
}

void TDataSet::DoAfterClose()
{
    Fire(AfterClose, this);
}

QString TDataSet::FieldComponentName(const QString& fieldName) const
{
    // Without a dataset name the field gets an empty component name.
    return Name().isEmpty() ? QString() : Name() + fieldName;
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < m_fieldDefs.Count(); ++i) {
        const TFieldDef& def = m_fieldDefs[i];
        // Hidden definitions get no field.
        if (def.Hidden)
            continue;
        auto field = std::make_unique<TField>(this, def.Name, def.DataType, def.Size);
        field->Required = def.Required;
        field->ReadOnly = def.ReadOnly;
        field->SetName(FieldComponentName(def.Name));
        m_fields.push_back(std::move(field));
    }
}

void TDataSet::BindFields()
{
    for (auto& field : m_fields) {
        // Only data fields take a column; a data field whose name has no column makes the open
        // fail.
        if (field->FieldKind() != TFieldKind::fkData)
            continue;
        const int column = m_fieldDefs.IndexOf(field->FieldName());
        if (column < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
        field->SetFieldNo(column);
    }
}

TField* TDataSet::FindField(const QString& fieldName) const
{
    // Case-insensitive; with duplicate names the first field wins.
    for (const auto& field : m_fields) {
        if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& fieldName) const
{
    TField* field = FindField(fieldName);
    if (!field)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
    return field;
}

TField* TDataSet::AddField(const QString& fieldName, TFieldType dataType, int size, TFieldKind kind)
{
    // Only while closed, so the field is never taken for a default field and survives Close.
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot add a field to an open dataset"));
    m_fields.push_back(std::make_unique<TField>(this, fieldName, dataType, size, kind));
    m_fields.back()->SetName(FieldComponentName(fieldName));
    return m_fields.back().get();
}

void TDataSet::RemoveField(TField* field)
{
    // The field is destroyed here; a pointer not held in the list changes nothing.
    std::erase_if(m_fields, [field](const auto& f) { return f.get() == field; });
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    // A pending edit is posted, not cancelled, before moving; if Post raises, the move does not
    // happen.
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

// Returns whether the row exists now, fetching until it does or FetchMore gives up. Row -1 fetches
// nothing and returns false; INT_MAX fetches everything and returns false.
bool TDataSet::FetchTo(int row)
{
    while (row >= m_records.RowCount()) {
        if (!FetchMore())
            return false;
    }
    return row >= 0;
}

void TDataSet::MoveTo(int row)
{
    // Callers set Bof and Eof first, so an AfterScroll handler sees the new flags.
    const bool moved = row != m_current;
    m_current = row;
    if (moved)
        Fire(AfterScroll, this);
}

void TDataSet::First()
{
    CheckBrowseMode();
    // Unlike Last, this fetches nothing.
    m_bof = true;
    m_eof = m_records.RowCount() == 0;
    MoveTo(m_eof ? -1 : 0);
}

void TDataSet::Last()
{
    CheckBrowseMode();
    // Fetches every remaining row; with none, the record becomes -1.
    FetchTo(INT_MAX);
    m_eof = true;
    m_bof = m_records.RowCount() == 0;
    MoveTo(m_records.RowCount() - 1);
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

// Returns how far the record actually moved. Example: at row 2 with 5 rows and no more to fetch,
// MoveBy(4) targets 6, FetchTo fails, Eof is set, the target becomes row 4 and 2 is returned. At
// row 1, MoveBy(-3) sets Bof, stops at row 0 and returns -1. Distance 0 leaves both flags as they
// are.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    if (m_records.RowCount() == 0) {
        m_bof = m_eof = true;
        return 0;
    }
    int target = m_current + distance;
    if (distance > 0) {
        m_bof = false;
        m_eof = !FetchTo(target);
        if (m_eof)
            target = m_records.RowCount() - 1;
    } else if (distance < 0) {
        m_eof = false;
        m_bof = target < 0;
        if (m_bof)
            target = 0;
    }
    const int moved = target - m_current;
    MoveTo(target);
    return moved;
}

bool TDataSet::IsEmpty() const
{
    // A record being inserted counts as content even when no row is stored.
    return m_state != dsInsert && m_records.RowCount() == 0;
}

int TDataSet::RecNo() const
{
    // An inserted record has no row until it is posted.
    return m_state == dsInsert ? 0 : m_current + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckBrowseMode();
    // A relative move, so a number past the end stops on the last record with Eof set. Example: at
    // record 3, SetRecNo(1) is MoveBy(-2).
    MoveBy(recNo - RecNo());
}

void TDataSet::StartEditing(TDataSetState state, int insertAt)
{
    // All columns start unassigned and unmodified, so reads fall back to the stored row until a
    // field is set.
    m_editValues.assign(m_records.ColumnCount(), Variant());
    m_modified.assign(m_records.ColumnCount(), false);
    m_insertAt = insertAt;
    m_state = state;
}

void TDataSet::Edit()
{
    CheckActive();
    // Already editing is a no-op; an empty dataset turns Edit into Insert.
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    Fire(BeforeEdit, this);
    StartEditing(dsEdit, m_current);
    Fire(AfterEdit, this);
}

void TDataSet::Insert()
{
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    Fire(BeforeInsert, this);
    // The new record goes before the current row, or at row 0 when there is none.
    StartEditing(dsInsert, std::max(m_current, 0));
    Fire(OnNewRecord, this);
    Fire(AfterInsert, this);
}

void TDataSet::Append()
{
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    Fire(BeforeInsert, this);
    // All rows are fetched so the new record lands after the true last row.
    FetchTo(INT_MAX);
    StartEditing(dsInsert, m_records.RowCount());
    Fire(OnNewRecord, this);
    Fire(AfterInsert, this);
}

void TDataSet::Post()
{
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Open writers are closed first so their content is in the edit buffer before BeforePost and
    // the required check see it.
    StoreBlobWriters();
    Fire(BeforePost, this);
    // Checked after BeforePost, so its handler can still fill a required field; a failure here or
    // in InternalPost leaves the dataset editing and the store untouched.
    for (const auto& field : m_fields) {
        if (field->Required && field->FieldKind() == TFieldKind::fkData && field->IsNull())
            throw EDatabaseError(
                QStringLiteral("Field '%1' must have a value").arg(field->DisplayLabel()));
    }
    InternalPost();
    StoreEditedRecord();
    m_state = dsBrowse;
    Fire(AfterPost, this);
}

void TDataSet::StoreEditedRecord()
{
    int row = m_current;
    // An insert opens a new row at the saved position and makes it the current record.
    if (m_state == dsInsert) {
        row = m_insertAt;
        m_records.InsertRow(row);
        m_current = row;
        m_bof = m_eof = false;
    }
    for (int column = 0; column < m_records.ColumnCount(); ++column) {
        // Only columns that were set are written, converted to the column's storage kind.
        if (m_modified[column])
            SetStoredValue(row, column, m_editValues[column]);
    }
}

void TDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    Fire(BeforeCancel, this);
    // The buffer is left as it is but no longer consulted, since IsFieldModified requires an edit
    // state; an inserted record never reaches the store.
    m_state = dsBrowse;
    DiscardBlobWriters();
    Fire(AfterCancel, this);
}

bool TDataSet::IsFieldModified(const TField& field) const
{
    const int column = field.FieldNo();
    // The flags stay stale after an edit ends; the state check keeps them from being read.
    return (m_state == dsEdit || m_state == dsInsert) && column >= 0 && m_modified[column];
}

Variant TDataSet::FieldValue(const TField& field) const
{
    const int column = field.FieldNo();
    if (field.FieldKind() != TFieldKind::fkData || column < 0)
        return Variant::Null();
    // Lookup order: the edit buffer, then null while inserting or without a current record, then
    // the stored cell.
    if (IsFieldModified(field))
        return m_editValues[column];
    if (m_state == dsInsert || m_current < 0)
        return Variant::Null();
    return StoredValue(m_current, column);
}

bool TDataSet::FieldIsNull(const TField& field) const
{
    const int column = field.FieldNo();
    if (field.FieldKind() != TFieldKind::fkData || column < 0)
        return true;
    // An unassigned buffer value counts as null as well.
    if (IsFieldModified(field))
        return m_editValues[column].IsEmpty();
    return m_state == dsInsert || m_current < 0 || m_records.IsNull(m_current, column);
}

QStringView TDataSet::FieldText(const TField& field, QString& buffer) const
{
    const int column = field.FieldNo();
    const bool stored = field.FieldKind() == TFieldKind::fkData && column >= 0 &&
                        !IsFieldModified(field) && CurrentRow() >= 0 &&
                        !m_records.IsNull(m_current, column);
    if (stored && m_records.Kind(column) == StorageKind::Text16) {
        const QByteArrayView bytes = m_records.Data(m_current, column);
        // A view into the store itself: two bytes per UTF-16 unit.
        return QStringView(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }
    if (stored && (m_records.Kind(column) == StorageKind::Int32 ||
                   m_records.Kind(column) == StorageKind::Int64)) {
        const int64_t value = m_records.Kind(column) == StorageKind::Int32
                                  ? m_records.Int32(m_current, column)
                                  : m_records.Int64(m_current, column);
        // Digits from the right; the magnitude is taken unsigned so that the lowest value fits.
        char16_t digits[24];
        qsizetype at = std::size(digits);
        // Example: for the lowest 64-bit value, unsigned negation yields 9223372036854775808, 19
        // digits plus the sign, within the 24 places.
        uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
        do {
            digits[--at] = char16_t(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            digits[--at] = u'-';
        const qsizetype length = qsizetype(std::size(digits)) - at;
        buffer.resize(length);
        std::copy(digits + at, std::end(digits), reinterpret_cast<char16_t*>(buffer.data()));
        return buffer;
    }
    // Every other case goes through FieldValue.
    buffer = FieldValue(field).AsString();
    return buffer;
}

Variant TDataSet::OldFieldValue(const TField& field) const
{
    const int column = field.FieldNo();
    // The stored value regardless of the edit buffer; null while inserting, as CurrentRow is -1
    // then.
    if (field.FieldKind() != TFieldKind::fkData || column < 0 || CurrentRow() < 0)
        return Variant::Null();
    return StoredValue(m_current, column);
}

void TDataSet::SetFieldValue(TField& field, const Variant& value)
{
    // Order of checks: edit state, read-only, binding, coercion, Text8 range, then OnValidate; a
    // raise at any step leaves the buffer unchanged. An unbound or non-data field is ignored
    // silently.
    if (m_state != dsEdit && m_state != dsInsert)
        NotEditing();
    if (field.ReadOnly)
        throw EDatabaseError(
            QStringLiteral("Field '%1' cannot be modified").arg(field.DisplayLabel()));
    const int column = field.FieldNo();
    if (field.FieldKind() != TFieldKind::fkData || column < 0)
        return;
    const Variant coerced = field.Coerce(value);
    // A character the column cannot hold is refused now, not when the record goes out.
    if (m_records.Kind(column) == StorageKind::Text8 && !coerced.IsNull())
        EncodeText8(coerced.AsString(), field.FieldName());
    if (field.OnValidate)
        field.OnValidate(&field);
    m_editValues[column] = coerced;
    m_modified[column] = true;
    if (field.OnChange)
        field.OnChange(&field);
}

Variant TDataSet::StoredValue(int row, int column) const
{
    if (m_records.IsNull(row, column))
        return Variant::Null();
    switch (m_records.Kind(column)) {
    case StorageKind::Int32:
        return Variant(int(m_records.Int32(row, column)));
    case StorageKind::Int64:
        return Variant(m_records.Int64(row, column));
    case StorageKind::Double:
        return Variant(m_records.Double(row, column));
    case StorageKind::Currency:
        return Variant(Currency{m_records.Int64(row, column)});
    case StorageKind::DateTime:
        // Date-times are kept as milliseconds since the epoch and read back as UTC, matching the
        // rule of Variant.
        return Variant(QDateTime::fromMSecsSinceEpoch(m_records.Int64(row, column), Qt::UTC));
    case StorageKind::Boolean:
        return Variant(m_records.Boolean(row, column));
    case StorageKind::Text8:
        return Variant(DecodeText8(m_records.Data(row, column)));
    case StorageKind::Text16:
        return Variant(DecodeText16(m_records.Data(row, column)));
    case StorageKind::Bytes:
        return Variant(m_records.Data(row, column).toByteArray());
    }
    return Variant::Null();
}

void TDataSet::SetStoredValue(int row, int column, const Variant& value)
{
    // Unassigned and null both become a null cell.
    if (value.IsEmpty()) {
        m_records.SetNull(row, column);
        return;
    }
    switch (m_records.Kind(column)) {
    case StorageKind::Int32:
        m_records.SetInt32(row, column, value.AsInteger());
        break;
    case StorageKind::Int64:
        m_records.SetInt64(row, column, value.AsInt64());
        break;
    case StorageKind::Double:
        m_records.SetDouble(row, column, value.AsFloat());
        break;
    case StorageKind::Currency:
        m_records.SetInt64(row, column, value.AsCurrency().scaled);
        break;
    case StorageKind::DateTime:
        m_records.SetInt64(row, column, value.AsDateTime().toMSecsSinceEpoch());
        break;
    case StorageKind::Boolean:
        m_records.SetBoolean(row, column, value.AsBoolean());
        break;
    case StorageKind::Text8:
        m_records.SetData(row, column, EncodeText8(value.AsString(), m_fieldDefs[column].Name));
        break;
    case StorageKind::Text16: {
        const QString text = value.AsString();
        // The raw UTF-16 units in host byte order, as DecodeText16 and FieldText read them.
        m_records.SetData(
            row, column,
            QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        break;
    }
    case StorageKind::Bytes:
        m_records.SetData(row, column, value.AsBytes());
        break;
    }
}

QString TDataSet::DecodeText16(QByteArrayView bytes)
{
    // An odd trailing byte is dropped: 7 bytes give 3 characters.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    if (!text.isEmpty())
        std::memcpy(text.data(), bytes.data(), size_t(text.size()) * 2);
    return text;
}

QString TDataSet::DecodeText8(QByteArrayView bytes) const
{
    return QString::fromLatin1(bytes);
}

QByteArray TDataSet::EncodeText8(const QString& text, const QString& columnName) const
{
    // Checked first so that toLatin1 never substitutes a character; everything up to U+00FF
    // passes.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            throw EConvertError(QStringLiteral("The character '%1' cannot be stored in column '%2'")
                                    .arg(c)
                                    .arg(columnName));
    }
    return text.toLatin1();
}

std::unique_ptr<QIODevice> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    std::unique_ptr<QIODevice> stream = InternalCreateBlobStream(field, mode);
    // Only writers are tracked; entries whose stream has been destroyed are pruned on each call.
    // The caller owns the stream.
    if (mode != TBlobStreamMode::bmRead) {
        std::erase_if(m_blobWriters, [](const QPointer<QIODevice>& writer) { return !writer; });
        m_blobWriters.emplace_back(stream.get());
    }
    return stream;
}

QByteArray TDataSet::ReadBlob(TField* field)
{
    // The temporary stream lives until the whole expression ends.
    return ReadToEnd(*CreateBlobStream(field, TBlobStreamMode::bmRead));
}

// What a stream still open holds belongs to the record being posted.
void TDataSet::StoreBlobWriters()
{
    // The list is taken and emptied before closing, so each writer is closed here only once.
    for (const QPointer<QIODevice>& writer : std::exchange(m_blobWriters, {})) {
        if (writer)
            writer->close();
    }
}

// Called once the edit has ended: a stream closed now finds no record to write to and drops its
// content, as the edit did; left open, it would write into a later edit, or into a field already
// freed.
void TDataSet::DiscardBlobWriters()
{
    for (const QPointer<QIODevice>& writer : std::exchange(m_blobWriters, {})) {
        // Errors are swallowed per writer so that every writer is closed.
        try {
            if (writer)
                writer->close();
        } catch (const std::exception&) {
        }
    }
}

std::unique_ptr<QIODevice> TDataSet::InternalCreateBlobStream(TField* field, TBlobStreamMode mode)
{
    CheckActive();
    // Reading works in any active state; writing only while editing or inserting.
    if (mode != TBlobStreamMode::bmRead && m_state != dsEdit && m_state != dsInsert)
        NotEditing();
    return std::make_unique<TBlobStream>(field, mode);
}

} // namespace kestrin
