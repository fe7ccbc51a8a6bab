#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrin::test {

// The recording ODBC driver (RecordingDriver.cpp) pointed at a fresh file for as long as this
// object lives.
class OraRecording
{
public:
    OraRecording() : m_file(m_folder.filePath(QStringLiteral("calls.txt")))
    {
        qputenv("KESTRIN_ODBC_RECORD_FILE", m_file.toUtf8());
    }
    ~OraRecording() { qunsetenv("KESTRIN_ODBC_RECORD_FILE"); }
    OraRecording(const OraRecording&) = delete;
    OraRecording& operator=(const OraRecording&) = delete;

    bool IsValid() const { return m_folder.isValid(); }
    // The driver library, named by its path in the connection string.
    static QString Driver() { return QString::fromUtf8(KESTRIN_RECORDING_DRIVER); }

    // One line per call recorded so far.
    QStringList Lines() const
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void Clear() const { QFile::remove(m_file); }

private:
    QTemporaryDir m_folder;
    QString m_file;
};

} // namespace kestrin::test
