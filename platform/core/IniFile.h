#pragma once

#include <QString>

#include <map>

namespace kestrin {

// Reads an INI file: [sections] of key=value lines; sections and keys without regard to case.
// A missing file reads as empty.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);

    bool SectionExists(const QString& section) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // "1"/"0" and "true"/"false" in any case; anything else gives the default.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

private:
    const QString* Find(const QString& section, const QString& key) const;

    std::map<QString, std::map<QString, QString>> m_sections; // lower-cased names
};

} // namespace kestrin
