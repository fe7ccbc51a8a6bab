/*
 * Classifies field types and maps each to the storage kind of its column, and implements TField as
 * a view onto its dataset: each read or write of a value goes to the dataset for the current
 * record, so the field holds no value of its own. Text passes through OnGetText and OnSetText when
 * they are assigned. Coerce turns an incoming value into what the field's type stores, with exact
 * decimals kept as checked text; AsBytes and the bytes branch of Coerce convert text to and from
 * its stored encoding.
 */
#include "platform/data/Field.h"

#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"

#include <QLocale>

namespace kestrin {

using enum TFieldType;

namespace {

// An exact decimal's text: digits with an optional sign and "." (the user's decimal separator is
// read as one); numbers are written out in full, a float as its shortest exact digits.
QString DecimalText(const Variant& value)
{
    // A float is written in fixed notation with the fewest digits that read back the same, so 0.1
    // gives "0.1" and no exponent reaches the digit check below.
    if (value.type() == Variant::Type::Float)
        return QString::number(value.AsFloat(), 'f', QLocale::FloatingPointShortest);
    QString text = value.AsString().trimmed();
    // Only string input is localised: where the decimal point is ",", the text "12,5" becomes
    // "12.5".
    if (value.type() == Variant::Type::String)
        text.replace(QLocale().decimalPoint(), QLatin1String("."));
    qsizetype digits = 0;
    qsizetype points = 0;
    // A sign is allowed only as the first character; any other character that is neither a digit
    // nor "." sets digits to -1 and ends the scan. Traced: "-12.5" passes with 3 digits and 1
    // point, "1-2" stops at the "-", "." has no digits and "1.2.3" has two points, so the last
    // three raise.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (c == QLatin1Char('.'))
            ++points;
        else if (i != 0 || (c != QLatin1Char('-') && c != QLatin1Char('+')))
            digits = -1;
        if (digits < 0)
            break;
    }
    if (digits <= 0 || points > 1)
        throw EConvertError(QStringLiteral("'%1' is not a valid BCD value").arg(value.AsString()));
    return text;
}

} // namespace

bool IsIntegerFieldType(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint;
}

bool IsNumericFieldType(TFieldType type)
{
    return IsIntegerFieldType(type) || type == ftFloat || type == ftCurrency || type == ftBCD ||
           type == ftFMTBcd;
}

bool IsDateTimeFieldType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime;
}

bool IsStringFieldType(TFieldType type)
{
    return type == ftString || type == ftFixedChar || type == ftWideString ||
           type == ftFixedWideChar || type == ftMemo || type == ftWideMemo || type == ftGuid;
}

bool IsBlobFieldType(TFieldType type)
{
    return type == ftBlob || type == ftMemo || type == ftWideMemo;
}

StorageKind StorageKindOf(TFieldType type)
{
    // ftFMTBcd is kept as 8-bit text, since DecimalText yields only ASCII digits, sign and point;
    // a value outside the enumeration falls through to Text16 below.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return StorageKind::Int32;
    case ftLargeint:
        return StorageKind::Int64;
    case ftBoolean:
        return StorageKind::Boolean;
    case ftFloat:
        return StorageKind::Double;
    case ftCurrency:
    case ftBCD:
        return StorageKind::Currency;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return StorageKind::DateTime;
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftGuid:
    case ftFMTBcd:
        return StorageKind::Text8;
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
    case ftUnknown:
        return StorageKind::Text16;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
        return StorageKind::Bytes;
    }
    return StorageKind::Text16;
}

int TFieldDefs::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType dataType, int size,
               TFieldKind kind)
    : m_dataSet(dataSet), m_fieldName(fieldName), m_dataType(dataType), m_size(size), m_kind(kind)
{}

Variant TField::Value() const
{
    return m_dataSet->FieldValue(*this);
}

Variant TField::OldValue() const
{
    return m_dataSet->OldFieldValue(*this);
}

void TField::SetValue(const Variant& value)
{
    m_dataSet->SetFieldValue(*this, value);
}

bool TField::IsNull() const
{
    return m_dataSet->FieldIsNull(*this);
}

QString TField::AsString() const
{
    return Value().AsString();
}

QStringView TField::AsStringView(QString& buffer) const
{
    return m_dataSet->FieldText(*this, buffer);
}

QByteArray TField::AsBytes() const
{
    const Variant value = Value();
    // Null and bytes values pass unchanged; text is encoded as its column stores it: Text16 as the
    // UTF-16 units in memory order, Text8 by the dataset's encoder for this field, and other kinds
    // as UTF-8 of their text form.
    if (value.IsEmpty() || value.type() == Variant::Type::Bytes)
        return value.AsBytes();
    const QString text = value.AsString();
    switch (StorageKindOf(m_dataType)) {
    case StorageKind::Text16:
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    case StorageKind::Text8:
        return m_dataSet->EncodeText8(text, m_fieldName);
    default:
        return text.toUtf8();
    }
}

void TField::SetAsString(const QString& text)
{
    // Empty text in a numeric, date, boolean or binary field becomes null; text and memo fields
    // store the empty string.
    if (text.isEmpty() && !IsStringFieldType(m_dataType) && !IsBlobFieldType(m_dataType)) {
        Clear();
        return;
    }
    SetValue(text);
}

void TField::SetText(const QString& text)
{
    if (OnSetText)
        OnSetText(this, text);
    else
        SetAsString(text);
}

QString TField::GetText(bool display) const
{
    QString text = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, display);
    return text;
}

Variant TField::Coerce(const Variant& value) const
{
    if (value.IsEmpty())
        return Variant::Null();
    switch (m_dataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: {
        int64_t number = 0;
        if (value.type() == Variant::Type::String) {
            bool ok = false;
            // Strings are trimmed and parsed as base-10 64-bit numbers, so " 42 " gives 42 and
            // "4x" raises; ftSmallint and ftWord are narrowed the same way as ftInteger, with no
            // smaller range applied here.
            number = value.AsString().trimmed().toLongLong(&ok);
            if (!ok)
                throw EConvertError(
                    QStringLiteral("'%1' is not a valid integer value").arg(value.AsString()));
        } else {
            number = value.AsInt64();
        }
        if (m_dataType == ftLargeint)
            return Variant(number);
        return Variant(Variant(number).AsInteger());
    }
    case ftFloat:
        return Variant(value.AsFloat());
    case ftCurrency:
    case ftBCD:
        return Variant(value.AsCurrency());
    case ftFMTBcd:
        return Variant(DecimalText(value));
    case ftBoolean:
        return Variant(value.AsBoolean());
    case ftDate:
    case ftTime:
    case ftDateTime:
        return Variant(value.AsDateTime());
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
        return Variant(value.AsBytes());
    default:
        break;
    }
    // Text fields: bytes written through a blob stream are text in the field's own encoding.
    if (value.type() == Variant::Type::Bytes) {
        const QByteArray bytes = value.AsBytes();
        if (StorageKindOf(m_dataType) == StorageKind::Text16) {
            QString text(bytes.size() / 2, Qt::Uninitialized);
            memcpy(text.data(), bytes.constData(), size_t(text.size()) * 2);
            return Variant(text);
        }
        return Variant(m_dataSet->DecodeText8(bytes));
    }
    return Variant(value.AsString());
}

} // namespace kestrin
