/*
 * A single thread accepts clients on a kernel-chosen loopback port and opens a fresh connection to
 * the target port for each one. It then copies bytes both ways with poll, appending each chunk to
 * m_fromClients or m_fromServer under m_mutex before forwarding it. The constructor learns the
 * port before it starts the thread. The destructor sets m_stop and joins, which can take up to one
 * poll interval. CarriesPassword searches captured traffic for a password.
 */
#include "tests/support/LoopbackRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace kestrin::test {

namespace {

// Bounds how long the thread takes to notice m_stop.
constexpr int kPollMs = 50;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One client connection and its connection to the target.
struct Pair
{
    int client;
    int server;
};

} // namespace

LoopbackRelay::LoopbackRelay(int targetPort) : m_targetPort(targetPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose; getsockname then writes the chosen port back into address.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listener >= 0) {
            ::close(m_listener);
        }
        throw std::runtime_error("the relay cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Started last, after m_port is set, so Port() is ready when the constructor returns.
    m_thread = std::thread([this] { Run(); });
}

LoopbackRelay::~LoopbackRelay()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QByteArray LoopbackRelay::FromClients() const
{
    const std::lock_guard lock(m_mutex);
    return m_fromClients;
}

QByteArray LoopbackRelay::FromServer() const
{
    const std::lock_guard lock(m_mutex);
    return m_fromServer;
}

void LoopbackRelay::Run()
{
    std::vector<Pair> pairs;
    const auto closePair = [](const Pair& pair) {
        ::close(pair.client);
        ::close(pair.server);
    };
    while (!m_stop) {
        // The pollfd array is rebuilt on every turn: entry 0 is the listener, then pair i has
        // entry 1+2i for the client and 2+2i for the server, so pair 1 uses entries 3 and 4.
        std::vector<pollfd> polled{{m_listener, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            polled.push_back({pair.client, POLLIN, 0});
            polled.push_back({pair.server, POLLIN, 0});
        }
        // A timeout and a poll error both just loop back to check m_stop.
        if (::poll(polled.data(), polled.size(), kPollMs) <= 0) {
            continue;
        }
        std::vector<Pair> open;
        for (size_t i = 0; i < pairs.size(); ++i) {
            bool closed = false;
            for (const bool fromClient : {true, false}) {
                const pollfd& entry = polled[1 + 2 * i + (fromClient ? 0 : 1)];
                // POLLHUP and POLLERR are included so that recv reports the end. Once a pair is
                // closed, its other direction is skipped.
                if (closed || (entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                char buffer[16384];
                const ssize_t read = ::recv(entry.fd, buffer, sizeof buffer, 0);
                // A recv of 0 or less ends the pair; both sockets are closed, so the other side
                // sees the close as well.
                if (read <= 0) {
                    closed = true;
                    continue;
                }
                {
                    // Recorded before forwarding, so the copy keeps the bytes even when the send
                    // fails.
                    const std::lock_guard lock(m_mutex);
                    (fromClient ? m_fromClients : m_fromServer).append(buffer, read);
                }
                const int to = fromClient ? pairs[i].server : pairs[i].client;
                // Loops over partial sends. MSG_NOSIGNAL turns a send to a closed peer into an
                // error instead of SIGPIPE.
                for (ssize_t sent = 0; sent < read && !closed;) {
                    const ssize_t n = ::send(to, buffer + sent, size_t(read - sent), MSG_NOSIGNAL);
                    closed = n <= 0;
                    sent += n > 0 ? n : 0;
                }
            }
            if (closed) {
                closePair(pairs[i]);
            } else {
                open.push_back(pairs[i]);
            }
        }
        pairs = std::move(open);
        if ((polled[0].revents & POLLIN) != 0) {
            // connect blocks. When the target is not listening, the new client is closed at once.
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(m_targetPort);
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
                pairs.push_back({client, server});
            } else {
                if (client >= 0) {
                    ::close(client);
                }
                if (server >= 0) {
                    ::close(server);
                }
            }
        }
    }
    // Pairs still open when the relay stops are closed here.
    for (const Pair& pair : pairs) {
        closePair(pair);
    }
}

bool CarriesPassword(const QByteArray& traffic, const QString& password)
{
    // QString::size counts UTF-16 units, hence two bytes each.
    const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    QByteArray obfuscated = utf16;
    for (char& byte : obfuscated) {
        const auto b = uint8_t(byte);
        // For example, the zero high byte of an ASCII character stays 0x00 after the swap and
        // becomes 0xA5.
        byte = char(uint8_t((b << 4) | (b >> 4)) ^ 0xA5);
    }
    return traffic.contains(obfuscated) || traffic.contains(utf16) ||
           traffic.contains(password.toUtf8());
}

} // namespace kestrin::test
