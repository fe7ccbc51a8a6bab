#pragma once

#include "platform/core/Component.h"
#include "platform/data/Field.h"
#include "platform/data/RecordStore.h"

#include <QIODevice>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;

// A set of rows with a current record, read and edited through fields. Subclasses say where the
// rows come from (InternalOpen, FetchMore) and where edits go (InternalPost); the rows themselves
// are kept here in a RecordStore.
class TDataSet : public TComponent
{
    Q_OBJECT
public:
    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // Reads the rows again, keeping the record number where it can.
    virtual void Refresh();

    TFieldDefs& FieldDefs() { return m_fieldDefs; }
    const TFieldDefs& FieldDefs() const { return m_fieldDefs; }
    int FieldCount() const { return int(m_fields.size()); }
    TField* Fields(int index) const { return m_fields.at(index).get(); }
    TField* FindField(const QString& fieldName) const;
    TField* FieldByName(const QString& fieldName) const; // raises "Field '%s' not found"
    // A persistent field: it outlives Close and is bound to the column of its name on Open.
    TField* AddField(const QString& fieldName, TFieldType dataType, int size = 0,
                     TFieldKind kind = TFieldKind::fkData);
    void RemoveField(TField* field);

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    int RecordCount() const { return m_records.RowCount(); }
    // Bytes the rows take in memory.
    size_t RecordMemoryUsage() const { return m_records.MemoryUsage(); }
    // 1 for the first record; 0 without a current record.
    int RecNo() const;
    void SetRecNo(int recNo);

    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    void Cancel();
    bool CanModify() const { return Active() && !IsReadOnly(); }

    // A stream over a blob field of the current record: reading delivers its bytes, writing
    // replaces them when the stream is closed or destroyed, at the latest when the record is
    // posted. A writing stream still open when the edit is cancelled or the dataset closes is
    // closed without effect.
    std::unique_ptr<QIODevice> CreateBlobStream(TField* field, TBlobStreamMode mode);
    // A blob field's whole content as a reading stream delivers it, in one array of its size.
    QByteArray ReadBlob(TField* field);

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent AfterScroll, OnNewRecord;

    // Field access (TField calls these).
    Variant FieldValue(const TField& field) const;
    bool FieldIsNull(const TField& field) const;
    // The value as text, as FieldValue(field).AsString() gives it, without building a string
    // where the record holds it as shown: stored UTF-16 text is viewed where it lies and integers
    // are written into buffer, whose room is reused. Valid until the record or buffer changes.
    virtual QStringView FieldText(const TField& field, QString& buffer) const;
    Variant OldFieldValue(const TField& field) const;
    void SetFieldValue(TField& field, const Variant& value);

    // 8-bit text as the rows hold it, to and from Unicode. Encoding raises for a character the
    // column cannot hold.
    virtual QString DecodeText8(QByteArrayView bytes) const;
    virtual QByteArray EncodeText8(const QString& text, const QString& columnName) const;

protected:
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    // Finds the columns (FieldDefs) and the first rows (Records()).
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    // Fields for the columns when the dataset has no persistent fields.
    virtual void CreateFields();
    // Applies the edited record where the rows come from, before it is stored here.
    virtual void InternalPost() {}
    // Appends the next rows to Records(); false when there are none.
    virtual bool FetchMore() { return false; }
    virtual bool IsReadOnly() const { return false; }
    // The stream CreateBlobStream hands out.
    virtual std::unique_ptr<QIODevice> InternalCreateBlobStream(TField* field,
                                                                TBlobStreamMode mode);
    RecordStore& Records() { return m_records; }
    const RecordStore& Records() const { return m_records; }
    // The row the current record is kept in; -1 when there is none (or while inserting).
    int CurrentRow() const { return m_state == TDataSetState::dsInsert ? -1 : m_current; }
    bool IsFieldModified(const TField& field) const;
    bool HasDefaultFields() const { return m_defaultFields; }
    void CheckActive() const;
    // Fields take a name made of the dataset's name and the field name when the dataset has one.
    QString FieldComponentName(const QString& fieldName) const;
    // A stored cell as a value; subclasses may present it differently (trimmed text).
    virtual Variant StoredValue(int row, int column) const;
    // UTF-16 text as the rows hold it (host byte order).
    static QString DecodeText16(QByteArrayView bytes);

private:
    void OpenCursor();
    void CloseCursor();
    void BindFields();
    void CheckBrowseMode();
    void StartEditing(TDataSetState state, int insertAt);
    void StoreEditedRecord();
    void SetStoredValue(int row, int column, const Variant& value);
    bool FetchTo(int row);
    void MoveTo(int row);
    void StoreBlobWriters();
    void DiscardBlobWriters();

    TDataSetState m_state = TDataSetState::dsInactive;
    TFieldDefs m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_fields;
    bool m_defaultFields = false;
    RecordStore m_records;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    int m_insertAt = 0;
    std::vector<Variant> m_editValues;
    std::vector<bool> m_modified;
    // Writing blob streams handed out for the current edit.
    std::vector<QPointer<QIODevice>> m_blobWriters;
};

} // namespace kestrin
