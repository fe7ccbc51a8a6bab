/*
 * Keeps statement parameters and turns ":name" markers in SQL into positional "?" markers. A
 * TParam takes its type from the first value assigned while none is set, and the typed setters
 * overwrite it. Each parameter is a separate heap object, so references from CreateParam and
 * ParamByName outlive later additions; Rebuild takes a list of names, such as the markers
 * ParseParameters returns.
 */
#include "platform/data/Params.h"

#include "platform/core/Exceptions.h"

namespace kestrin {

namespace {

TFieldType TypeOfValue(const Variant& value)
{
    // Strings default to 8-bit ftString; null and other kinds give ftUnknown, so a later value can
    // still set the type.
    switch (value.type()) {
    case Variant::Type::Integer:
        return TFieldType::ftInteger;
    case Variant::Type::Int64:
        return TFieldType::ftLargeint;
    case Variant::Type::Float:
        return TFieldType::ftFloat;
    case Variant::Type::Currency:
        return TFieldType::ftCurrency;
    case Variant::Type::DateTime:
        return TFieldType::ftDateTime;
    case Variant::Type::Boolean:
        return TFieldType::ftBoolean;
    case Variant::Type::String:
        return TFieldType::ftString;
    case Variant::Type::Bytes:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftUnknown;
    }
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

void TParam::SetValue(const Variant& value)
{
    m_value = value;
    // The type is inferred once: SetValue(5) followed by SetValue("x") leaves ftInteger, and Clear
    // does not reset it.
    if (DataType == TFieldType::ftUnknown)
        DataType = TypeOfValue(value);
}

void TParam::SetTyped(const Variant& value, TFieldType type)
{
    m_value = value;
    DataType = type;
}

TParam* TParams::FindParam(const QString& name) const
{
    for (const auto& param : m_params) {
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return param.get();
    }
    return nullptr;
}

TParam& TParams::ParamByName(const QString& name) const
{
    TParam* param = FindParam(name);
    if (!param)
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return *param;
}

TParam& TParams::CreateParam(const QString& name)
{
    m_params.push_back(std::make_unique<TParam>(name));
    return *m_params.back();
}

void TParams::Rebuild(const QStringList& names)
{
    // The old list is moved out so that FindParam below searches only the new list, which drops
    // repeated names: ["id", "ID", "name"] gives two parameters, "id" and "name".
    std::vector<std::unique_ptr<TParam>> old = std::move(m_params);
    m_params.clear();
    for (const QString& name : names) {
        if (FindParam(name))
            continue;
        auto kept = std::find_if(old.begin(), old.end(), [&name](const auto& p) {
            // Parameters already moved into the new list leave null entries behind, hence the
            // check; old parameters that are not named are destroyed along with old.
            return p && p->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (kept != old.end())
            m_params.push_back(std::move(*kept));
        else
            m_params.push_back(std::make_unique<TParam>(name));
    }
}

ParsedStatement ParseParameters(const QString& sql)
{
    ParsedStatement result;
    QString& out = result.text;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype from, qsizetype to) {
        out += QStringView(sql).mid(from, to - from);
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            // A doubled closing character stands for itself: 'it''s', [a]]b].
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype end = sql.indexOf(close, i + 1);
            // A doubled closing character continues the quoted text: for 'it''s' the search skips
            // the pair and ends at the last quote; an unclosed quote runs to the end of the text.
            while (end >= 0 && end + 1 < n && sql[end + 1] == close)
                end = sql.indexOf(close, end + 2);
            end = end < 0 ? n : end + 1;
            copyUntil(i, end);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            copyUntil(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            copyUntil(i, end);
            i = end;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
            out += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && IsNameChar(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < n && IsNameChar(sql[end]))
                ++end;
            result.markers.append(sql.mid(i + 1, end - i - 1));
            out += QLatin1Char('?');
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return result;
}

} // namespace kestrin
