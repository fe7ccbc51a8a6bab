#pragma once

#include "sandbox/tsql/CodePage.h"

#include <QByteArray>
#include <QString>

namespace kestrin::sandbox {

// A SQL Server collation the sandbox knows: its wire bytes, its code page for varchar data and
// its comparison rules. Instances are interned; compare them by address.
class Collation
{
public:
    // The collation of that name (case-insensitive), or nullptr when it is unknown.
    static const Collation* Find(const QString& name);
    // Slovenian_CI_AS: the server's and every new database's default.
    static const Collation& Default();
    // The code page a client meant by the five collation bytes of a parameter, with the
    // client driver's own rules (sort id first, then the locale id; anything else is 1252).
    static const CodePage& CodePageOfWire(QByteArrayView bytes);

    const QString& Name() const { return m_name; }
    const CodePage& Page() const { return *m_codePage; }
    bool CaseInsensitive() const { return m_caseInsensitive; }
    // The five bytes of COLMETADATA, ENVCHANGE 7 and TYPE_INFO.
    QByteArray WireBytes() const;

    // Ordering of two texts under this collation: negative, 0 or positive.
    int Compare(QStringView a, QStringView b) const;

private:
    Collation() = default;
    static const Collation* Parse(const QString& name);

    QString m_name;
    uint32_t m_lcid = 0;
    uint8_t m_sortId = 0;
    uint8_t m_version = 0;
    bool m_caseInsensitive = true;
    bool m_accentInsensitive = false;
    bool m_kanaSensitive = false;
    bool m_widthSensitive = false;
    bool m_binary = false;
    const CodePage* m_codePage = nullptr;
    QString m_locale;
};

} // namespace kestrin::sandbox
