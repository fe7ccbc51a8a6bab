/*
 * Builds one process-wide freetds.conf in a temporary folder, so that a connection can give
 * FreeTDS a CA file by naming a section of it. FreeTdsSection passes each request to a single
 * static Config. Config rejects values the file format cannot hold and names the section by a hash
 * of host, port, instance and CA file. It appends each new section once, rewrites the whole file,
 * and points FREETDSCONF at the file after the first write. A mutex serialises the shared text,
 * folder and set of written names.
 */
#include "platform/odbc/FreeTdsConfig.h"

#include "platform/core/Exceptions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace kestrin {

namespace {

// A freetds.conf value runs to the end of its line, and a comment sign may start anywhere.
void CheckValue(const QString& value, const char* setting)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(';') ||
            c == QLatin1Char('#'))
            throw EDatabaseError(
                QStringLiteral("The %1 contains a line break, ';' or '#', which FreeTDS's "
                               "configuration cannot hold")
                    .arg(QLatin1String(setting)));
    }
}

class Config
{
public:
    QString Section(const ServerAddress& address, const QString& caFile)
    {
        CheckValue(address.host, "server name");
        CheckValue(address.instance, "server instance");
        CheckValue(caFile, "CA file name");
        // Newlines part the pieces so that different pieces cannot join into the same key, and
        // equal inputs always give the same section name.
        const QString key = address.host + QLatin1Char('\n') + address.port + QLatin1Char('\n') +
                            address.instance + QLatin1Char('\n') + caFile;
        // The name is 20 hex digits (80 bits) of the SHA-256. A repeated request finds the name in
        // m_sections and writes nothing.
        const QString name =
            QStringLiteral("kestrin-") +
            QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(20));
        const std::lock_guard lock(m_mutex);
        if (m_sections.contains(name))
            return name;
        if (!m_folder) {
            m_folder = std::make_unique<QTemporaryDir>();
            // An earlier configuration stays in force for every other server.
            if (QFile earlier(qEnvironmentVariable("FREETDSCONF"));
                !earlier.fileName().isEmpty() && earlier.open(QIODevice::ReadOnly))
                m_text = earlier.readAll() + '\n';
        }
        QString section = QStringLiteral("[%1]\n\thost = %2\n").arg(name, address.host);
        if (!address.port.isEmpty())
            section += QStringLiteral("\tport = %1\n").arg(address.port);
        if (!address.instance.isEmpty())
            section += QStringLiteral("\tinstance = %1\n").arg(address.instance);
        section +=
            QStringLiteral("\tca file = %1\n\tcheck certificate hostname = yes\n").arg(caFile);
        m_text += section.toUtf8();
        // Replaced whole, so that a connection being made on another thread reads it entire.
        const QString file = QDir(m_folder->path()).filePath(QStringLiteral("freetds.conf"));
        QSaveFile out(file);
        // The folder's isValid is checked here because QTemporaryDir may have failed to create it.
        if (!m_folder->isValid() || !out.open(QIODevice::WriteOnly) || out.write(m_text) < 0 ||
            !out.commit())
            throw EDatabaseError(
                QStringLiteral("Cannot write FreeTDS's configuration for the CA file"));
        // Set once only: the path stays the same for as long as the folder lives, which is as long
        // as the static Config.
        if (!m_pointed) {
            qputenv("FREETDSCONF", QFile::encodeName(file));
            m_pointed = true;
        }
        m_sections.insert(name);
        return name;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<QTemporaryDir> m_folder;
    QByteArray m_text;
    QSet<QString> m_sections;
    bool m_pointed = false;
};

} // namespace

QString FreeTdsSection(const ServerAddress& address, const QString& caFile)
{
    // A function-local static, built on first use. At exit its QTemporaryDir removes the folder.
    static Config config;
    return config.Section(address, caFile);
}

} // namespace kestrin
