#pragma once

#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace kestrin {

// A kestrin-sandbox with the sample databases in a temporary folder, listening on a free
// loopback port, for trying the tool on a machine without SQL Server. The sa password is made
// up for each run and never leaves the process but through the environment of the sandbox.
// Stopping the object stops the sandbox and removes the folder.
class DemoServer
{
public:
    // Throws std::runtime_error with the reason when the sandbox cannot be found or started.
    static std::unique_ptr<DemoServer> Start();
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    QString Server() const; // "127.0.0.1,<port>"
    static QString Login(); // "sa"
    QString Password() const { return m_password; }
    // Stops the sandbox and removes the folder, from any thread: for a program that ends while its
    // main thread is held elsewhere (it never touches the objects that thread owns).
    void EmergencyStop() const;

    // kestrin-sandbox beside this program, else where the build tree puts it, else on PATH;
    // empty when it is nowhere.
    static QString SandboxProgram();

private:
    DemoServer();

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_process;
    QString m_password;
    int m_port = 0;
    qint64 m_pid = 0;
    QString m_folderPath;
};

} // namespace kestrin
