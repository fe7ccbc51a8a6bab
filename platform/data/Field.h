#pragma once

#include "platform/core/Variant.h"
#include "platform/data/RecordStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

class TDataSet;

enum class TFieldType {
    ftUnknown,
    ftString,
    ftFixedChar,
    ftWideString,
    ftFixedWideChar,
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftBlob,
    ftMemo,
    ftWideMemo,
    ftGuid,
    ftFMTBcd, // a decimal beyond ftBCD's reach, held as its exact text
};

enum class TFieldKind { fkData, fkCalculated, fkLookup };

bool IsIntegerFieldType(TFieldType type);
bool IsNumericFieldType(TFieldType type); // integer kinds, float, currency, BCD
bool IsDateTimeFieldType(TFieldType type);
bool IsStringFieldType(TFieldType type);
bool IsBlobFieldType(TFieldType type);
StorageKind StorageKindOf(TFieldType type);

// What the server says of one result column.
struct TFieldDef
{
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0; // characters for text, bytes for binary, 0 for the rest
    int Precision = 0;
    int Scale = 0;
    bool Required = false;
    bool Hidden = false;
    bool ReadOnly = false;

    void ClearAttributes()
    {
        Hidden = false;
        ReadOnly = false;
    }
};

class TFieldDefs
{
public:
    int Count() const { return int(m_defs.size()); }
    TFieldDef& operator[](int index) { return m_defs.at(index); }
    const TFieldDef& operator[](int index) const { return m_defs.at(index); }
    void Add(TFieldDef def) { m_defs.push_back(std::move(def)); }
    void Clear() { m_defs.clear(); }
    int IndexOf(const QString& name) const; // without regard to case; -1 when absent

private:
    std::vector<TFieldDef> m_defs;
};

class TField;
using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, QString& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const QString& text)>;

// One column of a dataset as the program sees it: typed reading and writing of the current
// record's value, text conversion with handlers, display attributes.
class TField
{
public:
    TField(TDataSet* dataSet, const QString& fieldName, TFieldType dataType, int size = 0,
           TFieldKind kind = TFieldKind::fkData);

    TDataSet* DataSet() const { return m_dataSet; }
    const QString& FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name) { m_fieldName = name; }
    // The component name (the dataset's name followed by the field name, or empty).
    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_kind; }
    int Size() const { return m_size; }
    // The result column this field reads, or -1 before the dataset is open.
    int FieldNo() const { return m_fieldNo; }
    void SetFieldNo(int fieldNo) { m_fieldNo = fieldNo; }

    bool Required = false;
    bool ReadOnly = false;
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString& label) { m_displayLabel = label; }
    QString Origin;
    QString EditMask;
    QString DisplayFormat;
    QString EditFormat;
    TDataSet* LookupDataSet = nullptr;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    bool IsIntegerKind() const { return IsIntegerFieldType(m_dataType); }
    bool IsNumeric() const { return IsNumericFieldType(m_dataType); }
    bool IsBlob() const { return IsBlobFieldType(m_dataType); }

    // The current record's value (the edited value while editing).
    Variant Value() const;
    void SetValue(const Variant& value);
    // The value the record had before the current edit.
    Variant OldValue() const;
    bool IsNull() const;
    void Clear() { SetValue(Variant::Null()); }

    QString AsString() const;
    // The same text without building a string where the record holds it as shown (see
    // TDataSet::FieldText); valid until the record or buffer changes.
    QStringView AsStringView(QString& buffer) const;
    int32_t AsInteger() const { return Value().AsInteger(); }
    int64_t AsLargeInt() const { return Value().AsInt64(); }
    double AsFloat() const { return Value().AsFloat(); }
    Currency AsCurrency() const { return Value().AsCurrency(); }
    QDateTime AsDateTime() const { return Value().AsDateTime(); }
    bool AsBoolean() const { return Value().AsBoolean(); }
    QByteArray AsBytes() const;

    // An empty text stores null in fields that are not text.
    void SetAsString(const QString& text);
    void SetAsInteger(int32_t value) { SetValue(value); }
    void SetAsLargeInt(int64_t value) { SetValue(value); }
    void SetAsFloat(double value) { SetValue(value); }
    void SetAsDateTime(const QDateTime& value) { SetValue(value); }
    void SetAsBoolean(bool value) { SetValue(value); }
    void SetAsBytes(const QByteArray& value) { SetValue(value); }

    // Text for editing and display, through OnGetText when assigned.
    QString Text() const { return GetText(false); }
    QString DisplayText() const { return GetText(true); }
    // Text typed by the user: through OnSetText when assigned, else SetAsString.
    void SetText(const QString& text);

    // The value converted to what this field holds; raises EConvertError when it cannot be.
    Variant Coerce(const Variant& value) const;

private:
    QString GetText(bool display) const;

    TDataSet* m_dataSet;
    QString m_fieldName;
    QString m_name;
    QString m_displayLabel;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    int m_fieldNo = -1;
};

} // namespace kestrin
