/*
 * Loads the whole INI file once, in the constructor, into a map from lower-cased section names to
 * maps of lower-cased keys and their trimmed values. Every read goes through Find on that map. The
 * typed readers return the caller's default when the key is missing or its text does not parse.
 */
#include "platform/core/IniFile.h"

#include <QFile>
#include <QTextStream>

namespace kestrin {

IniFile::IniFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    // Key lines before any section header belong to the section with the empty name.
    QString section;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            // Registers the section even when it has no keys, so SectionExists still finds it.
            m_sections[section];
            continue;
        }
        const auto eq = line.indexOf(QLatin1Char('='));
        // Lines with no "=" or with "=" as their first character are skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        auto& keys = m_sections[section];
        // When a key repeats within a section, only its first value is kept.
        if (keys.find(key) == keys.end())
            keys[key] = line.mid(eq + 1).trimmed();
    }
}

bool IniFile::SectionExists(const QString& section) const
{
    return m_sections.count(section.toLower()) != 0;
}

const QString* IniFile::Find(const QString& section, const QString& key) const
{
    const auto s = m_sections.find(section.toLower());
    if (s == m_sections.end())
        return nullptr;
    const auto k = s->second.find(key.toLower());
    return k == s->second.end() ? nullptr : &k->second;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const QString* value = Find(section, key);
    return value ? *value : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const QString* value = Find(section, key);
    if (!value)
        return def;
    bool ok = false;
    // A leading "$" marks hexadecimal, so "$1F" reads as 31; text that fails to parse gives the
    // default.
    const int result = value->startsWith(QLatin1Char('$')) ? value->mid(1).toInt(&ok, 16)
                                                            : value->toInt(&ok);
    return ok ? result : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const QString* value = Find(section, key);
    if (!value)
        return def;
    if (*value == QLatin1String("1") || value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (*value == QLatin1String("0") || value->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

} // namespace kestrin
