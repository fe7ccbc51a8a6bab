#pragma once

#include "platform/core/Variant.h"
#include "platform/data/Field.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestrin {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// One statement parameter. Its data type comes from the value assigned unless it was set;
// text goes as 8-bit text (ftString) unless the type says ftWideString.
class TParam
{
public:
    explicit TParam(const QString& name) : m_name(name) {}

    const QString& Name() const { return m_name; }
    TFieldType DataType = TFieldType::ftUnknown;
    TParamType ParamType = TParamType::ptInput;

    const Variant& Value() const { return m_value; }
    void SetValue(const Variant& value);
    bool IsNull() const { return m_value.IsEmpty(); }
    void Clear() { m_value = Variant::Null(); }

    QString AsString() const { return m_value.AsString(); }
    void SetAsString(const QString& value) { SetTyped(value, TFieldType::ftString); }
    void SetAsWideString(const QString& value) { SetTyped(value, TFieldType::ftWideString); }
    void SetAsInteger(int32_t value) { SetTyped(value, TFieldType::ftInteger); }
    void SetAsLargeInt(int64_t value) { SetTyped(value, TFieldType::ftLargeint); }
    void SetAsFloat(double value) { SetTyped(value, TFieldType::ftFloat); }
    void SetAsDateTime(const QDateTime& value) { SetTyped(value, TFieldType::ftDateTime); }
    void SetAsBoolean(bool value) { SetTyped(value, TFieldType::ftBoolean); }
    void SetAsBytes(const QByteArray& value) { SetTyped(value, TFieldType::ftBlob); }

private:
    void SetTyped(const Variant& value, TFieldType type);

    QString m_name;
    Variant m_value;
};

class TParams
{
public:
    int Count() const { return int(m_params.size()); }
    TParam& operator[](int index) { return *m_params.at(index); }
    const TParam& operator[](int index) const { return *m_params.at(index); }
    TParam* FindParam(const QString& name) const;   // without regard to case
    TParam& ParamByName(const QString& name) const; // raises "Parameter '%s' not found"
    TParam& CreateParam(const QString& name);
    void Clear() { m_params.clear(); }
    // Makes the list the given names (each once, in order of first use), keeping the values of
    // parameters whose names stay.
    void Rebuild(const QStringList& names);

private:
    std::vector<std::unique_ptr<TParam>> m_params;
};

// A statement with its ":name" parameters replaced by "?" markers, and the parameter name of
// each marker in order (a name used twice appears twice). Quoted text, [names] and comments are
// left alone; "::" stays as it is.
struct ParsedStatement
{
    QString text;
    QStringList markers;
};
ParsedStatement ParseParameters(const QString& sql);

} // namespace kestrin
