#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace kestrin::test {

// A TCP relay on a free loopback port to another loopback port that keeps a copy of every byte
// it passes, in each direction: what travelled on the wire, seen without privileges. Any number
// of client connections; the relay stops with the object.
class LoopbackRelay
{
public:
    // Throws std::runtime_error when it cannot listen.
    explicit LoopbackRelay(int targetPort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int Port() const { return m_port; }
    QByteArray FromClients() const; // all the clients sent, connections one after the other
    QByteArray FromServer() const;

private:
    void Run();

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_fromClients;
    QByteArray m_fromServer;
    std::thread m_thread;
};

// Whether traffic holds the password in any form a TDS login could carry it: UTF-16, UTF-8, or
// UTF-16 obfuscated as LOGIN7 does (each byte's nibbles swapped, then XORed with 0xA5).
bool CarriesPassword(const QByteArray& traffic, const QString& password);

} // namespace kestrin::test
