/*
 * Builds, interns and applies collations. Find upper-cases a name and looks it up in a
 * process-wide, mutex-guarded map, calling Parse on a miss. Parse accepts the listed SQL_ names
 * exactly, and otherwise a language prefix followed by an optional version and either BIN/BIN2 or
 * case, accent and optional kana and width parts. A collation supplies its code page, its five
 * wire bytes, and an ordering through a per-thread QCollator for its locale. CodePageOfWire maps
 * the other way, from a client's five bytes to a code page.
 */
#include "sandbox/tsql/Collation.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace kestrin::sandbox {

namespace {

struct Language
{
    const char* name;
    uint32_t lcid;
    int codePage;
    const char* locale;
};

// Each entry ties a name prefix to its locale id, code page and the QLocale name that Compare
// uses.
constexpr Language kLanguages[] = {
    {"Slovenian", 0x0424, 1250, "sl_SI"},      {"Croatian", 0x041A, 1250, "hr_HR"},
    {"Czech", 0x0405, 1250, "cs_CZ"},          {"Polish", 0x0415, 1250, "pl_PL"},
    {"Hungarian", 0x040E, 1250, "hu_HU"},      {"Slovak", 0x041B, 1250, "sk_SK"},
    {"Romanian", 0x0418, 1250, "ro_RO"},       {"Albanian", 0x041C, 1250, "sq_AL"},
    {"Latin1_General", 0x0409, 1252, "en_US"}, {"Cyrillic_General", 0x0419, 1251, "ru_RU"},
};

// SQL collations carry a sort id; the ones for the supported code pages.
struct SqlCollation
{
    const char* name;
    uint8_t sortId;
    bool caseInsensitive;
    int codePage;
};

constexpr SqlCollation kSqlCollations[] = {
    {"SQL_Latin1_General_CP1_CI_AS", 52, true, 1252},
    {"SQL_Latin1_General_CP1_CS_AS", 51, false, 1252},
    {"SQL_Latin1_General_CP1250_CI_AS", 82, true, 1250},
    {"SQL_Latin1_General_CP1250_CS_AS", 81, false, 1250},
    {"SQL_Latin1_General_CP1251_CI_AS", 106, true, 1251},
    {"SQL_Latin1_General_CP1251_CS_AS", 105, false, 1251},
};

// Locale ids whose code page is 1250 or 1251 for the client driver.
constexpr uint16_t kLcids1250[] = {0x0405, 0x040E, 0x0415, 0x0418, 0x041A, 0x041B,
                                   0x041C, 0x0424, 0x0442, 0x081A, 0x104E, 0x141A};
constexpr uint16_t kLcids1251[] = {0x0402, 0x0419, 0x0422, 0x0423, 0x042F, 0x043F, 0x0440, 0x0444,
                                   0x0450, 0x082C, 0x0843, 0x0C1A, 0x046D, 0x201A, 0x0485};

// Decomposes to NFD and drops non-spacing marks, so 'é' becomes 'e' and 'č' becomes 'c'. Compare
// uses it for accent-insensitive collations.
QString StripAccents(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            stripped.append(c);
        }
    }
    return stripped;
}

} // namespace

const Collation* Collation::Parse(const QString& name)
{
    // The unique_ptr frees the object on every nullptr return.
    auto collation = std::unique_ptr<Collation>(new Collation);
    // A SQL collation matches its whole name regardless of case. It takes its canonical spelling
    // from the table, along with locale id 0x0409 and the en_US locale.
    for (const SqlCollation& sql : kSqlCollations) {
        if (name.compare(QLatin1String(sql.name), Qt::CaseInsensitive) == 0) {
            collation->m_name = QLatin1String(sql.name);
            collation->m_lcid = 0x0409;
            collation->m_sortId = sql.sortId;
            collation->m_caseInsensitive = sql.caseInsensitive;
            collation->m_codePage = CodePage::ForNumber(sql.codePage);
            collation->m_locale = QStringLiteral("en_US");
            return collation.release();
        }
    }
    for (const Language& language : kLanguages) {
        const QString base = QLatin1String(language.name);
        // The prefix must be followed by '_', so a bare language name is rejected.
        if (!name.startsWith(base + QLatin1Char('_'), Qt::CaseInsensitive)) {
            continue;
        }
        // Example: "Latin1_General_100_ci_as" splits into 100, CI and AS.
        QStringList parts = name.mid(base.size() + 1).toUpper().split(QLatin1Char('_'));
        if (!parts.isEmpty() &&
            (parts.front() == QLatin1String("90") || parts.front() == QLatin1String("100") ||
             parts.front() == QLatin1String("140"))) {
            // Version 90 becomes 1, 100 becomes 2, and 140 becomes 3. Without a version it stays
            // 0.
            collation->m_version = parts.front() == QLatin1String("90")    ? 1
                                   : parts.front() == QLatin1String("100") ? 2
                                                                           : 3;
            parts.removeFirst();
        }
        // BIN or BIN2 must be the only remaining part. Binary collations are case-sensitive.
        if (parts == QStringList{QStringLiteral("BIN")} ||
            parts == QStringList{QStringLiteral("BIN2")}) {
            collation->m_binary = true;
            collation->m_caseInsensitive = false;
        } else {
            // Otherwise CI or CS, then AI or AS, then up to two KS or WS parts in any order are
            // accepted. Any other part makes the name unknown.
            if (parts.size() < 2 || parts.size() > 4) {
                return nullptr;
            }
            if (parts[0] != QLatin1String("CI") && parts[0] != QLatin1String("CS")) {
                return nullptr;
            }
            if (parts[1] != QLatin1String("AI") && parts[1] != QLatin1String("AS")) {
                return nullptr;
            }
            collation->m_caseInsensitive = parts[0] == QLatin1String("CI");
            collation->m_accentInsensitive = parts[1] == QLatin1String("AI");
            for (qsizetype i = 2; i < parts.size(); ++i) {
                if (parts[i] == QLatin1String("KS")) {
                    collation->m_kanaSensitive = true;
                } else if (parts[i] == QLatin1String("WS")) {
                    collation->m_widthSensitive = true;
                } else {
                    return nullptr;
                }
            }
        }
        // The canonical name is the table's spelling of the prefix plus the upper-cased rest.
        collation->m_name = base + QLatin1Char('_') + name.mid(base.size() + 1).toUpper();
        collation->m_lcid = language.lcid;
        collation->m_codePage = CodePage::ForNumber(language.codePage);
        collation->m_locale = QLatin1String(language.locale);
        return collation.release();
    }
    return nullptr;
}

const Collation* Collation::Find(const QString& name)
{
    // Interned for the life of the process: a handful of names at most.
    static std::mutex mutex;
    // Entries are never erased, so returned pointers live for the process. Unknown names are
    // stored as nullptr, so they are parsed only once.
    static std::map<QString, std::unique_ptr<const Collation>> known;
    const std::lock_guard lock(mutex);
    // Upper-casing the key lets every spelling of a name share one instance. This keeps comparison
    // by address meaningful.
    const QString key = name.toUpper();
    auto found = known.find(key);
    if (found == known.end()) {
        found = known.emplace(key, std::unique_ptr<const Collation>(Parse(name))).first;
    }
    return found->second.get();
}

const Collation& Collation::Default()
{
    // Resolved once, then dereferenced without a null check. Parse accepts this name: the prefix
    // Slovenian followed by CI and AS.
    static const Collation* const slovenian = Find(QStringLiteral("Slovenian_CI_AS"));
    return *slovenian;
}

const CodePage& Collation::CodePageOfWire(QByteArrayView bytes)
{
    // Anything other than exactly five bytes means 1252.
    const CodePage& western = *CodePage::ForNumber(1252);
    if (bytes.size() != 5) {
        return western;
    }
    // The sort id in the fifth byte is checked first: 80-82 give 1250, 105 and 106 give 1251, and
    // any other nonzero id gives 1252.
    const auto sortId = uint8_t(bytes[4]);
    if (sortId >= 80 && sortId <= 82) {
        return *CodePage::ForNumber(1250);
    }
    if (sortId == 105 || sortId == 106) {
        return *CodePage::ForNumber(1251);
    }
    if (sortId != 0) {
        return western;
    }
    // With sort id 0, the locale id is read little-endian from the first two bytes. Example: 0x19
    // 0x04 gives 0x0419, which is in the 1251 list.
    const auto lcid = uint16_t(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8);
    for (const uint16_t id : kLcids1250) {
        if (id == lcid) {
            return *CodePage::ForNumber(1250);
        }
    }
    for (const uint16_t id : kLcids1251) {
        if (id == lcid) {
            return *CodePage::ForNumber(1251);
        }
    }
    return western;
}

QByteArray Collation::WireBytes() const
{
    // Sets 0x10 for case-insensitive and 0x20 for accent-insensitive. 0x40 and 0x80 are set when
    // kana and width are not distinguished. Binary collations set none of these.
    uint8_t flags = 0;
    if (!m_binary) {
        flags |= m_caseInsensitive ? 0x10 : 0;
        flags |= m_accentInsensitive ? 0x20 : 0;
        flags |= m_kanaSensitive ? 0 : 0x40;
        flags |= m_widthSensitive ? 0 : 0x80;
    }
    // The fourth byte holds 0x01 for BIN or 0x02 for BIN2 in its low nibble and the version in its
    // high nibble. Example: Latin1_General_100_CI_AS gives third byte 0xD0 and fourth byte 0x20.
    const uint8_t binary = m_binary ? (m_name.endsWith(QLatin1String("BIN2")) ? 0x02 : 0x01) : 0;
    const char bytes[5] = {char(m_lcid & 0xFF), char((m_lcid >> 8) & 0xFF),
                           char(((m_lcid >> 16) & 0x0F) | flags), char(binary | m_version << 4),
                           char(m_sortId)};
    return QByteArray(bytes, 5);
}

int Collation::Compare(QStringView a, QStringView b) const
{
    // Binary collations order by UTF-16 code units.
    if (m_binary) {
        return a.compare(b);
    }
    // One collator per thread and collation: QCollator is not safe to share across threads.
    thread_local QHash<const Collation*, std::shared_ptr<QCollator>> collators;
    // Keyed by address, which works because collations are interned and never freed.
    std::shared_ptr<QCollator>& collator = collators[this];
    if (!collator) {
        collator = std::make_shared<QCollator>(QLocale(m_locale));
        collator->setCaseSensitivity(m_caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    }
    // Under AI both sides lose their accents first, so with CI "resume" equals "Résumé".
    if (m_accentInsensitive) {
        return collator->compare(StripAccents(a), StripAccents(b));
    }
    return collator->compare(a, b);
}

} // namespace kestrin::sandbox
