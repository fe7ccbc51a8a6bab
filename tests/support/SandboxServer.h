#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace kestrin::test {

class ChildProcess;

// What the server does about TLS: offers it (as SQL Server always does, with the data folder's
// self-signed certificate), requires it for the whole session, or knows none.
enum class SandboxEncryption { Offered, Forced, None };

// A kestrin-sandbox process on a free loopback port with its own data folder, for integration
// tests. The folder and the process live as long as this object.
class SandboxServer
{
public:
    // Creates a fresh data folder in a temporary directory (kestrin-sandbox --init DIR, with
    // --sample when sample is true), starts kestrin-sandbox --data DIR --port 0 --port-file F
    // and waits until it listens. Returns nullptr when the kestrin-sandbox program is not built
    // (callers then GTEST_SKIP with that reason); throws std::runtime_error when it fails to start.
    static std::unique_ptr<SandboxServer>
    Start(bool sample = true, SandboxEncryption encryption = SandboxEncryption::Offered);
    ~SandboxServer(); // SIGTERM, wait, remove the folder

    int Port() const { return m_port; }
    QString Server() const; // "127.0.0.1,<port>" (SQL Server's host,port form)
    QString DataDir() const;
    // The server's self-signed certificate (PEM), its own authority.
    QString CertificateFile() const;
    static QString Login();    // "sa"
    static QString Password(); // the sa password the fixture created it with
    // A data folder of its own in folder (kestrin-sandbox --init), for its certificate, which no
    // other sandbox has; returns that certificate's file. Throws std::runtime_error.
    static QString NewCertificate(const QString& folder);
    // Runs one T-SQL batch through the sandbox's own direct path (no TDS), for fixtures: e.g.
    // creating a database or table, or setting a fault. Throws std::runtime_error on error.
    void Execute(const QString& database, const QString& sql) const;
    // Client connections the server has not closed yet, read from the system's socket table
    // (Linux): the sessions it holds, counted from outside so that a leak cannot hide.
    int OpenSessions() const;

private:
    SandboxServer();

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

} // namespace kestrin::test
