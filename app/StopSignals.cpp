/*
 * Turns SIGINT, SIGTERM and SIGHUP into a queued close of the window, with a forced end if the
 * main thread does not begin to shut down in time. The handler writes the signal number as one
 * byte to a pipe. The watcher thread reads it, records the first signal in m_signal, queues
 * m_close on the application, and then waits for Arm or ShuttingDown. Once armed, a main thread
 * that does not call ShuttingDown within GraceMs gets the emergency stop and an exit status of 128
 * plus the signal.
 */
#include "app/StopSignals.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace kestrin {

namespace {

// Global because the signal handler can reach only static state.
int g_pipe[2] = {-1, -1};

extern "C" void WriteSignal(int signal)
{
    const char byte = char(signal);
    // Nothing to do when the pipe is full: a stop is asked for already.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
}

constexpr char QuitByte = 0;

} // namespace

StopSignals::StopSignals(std::function<void()> close) : m_close(std::move(close))
{
    // Without a pipe no thread starts and no handler is installed, so the signals keep their
    // defaults and the destructor does nothing.
    if (pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    // The reader starts before the handlers are installed, so any signal written to the pipe finds
    // a thread reading it.
    m_watcher = std::thread([this] { Watch(); });
    struct sigaction action = {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals()
{
    if (!m_watcher.joinable())
        return;
    // Defaults come back before the quit byte, so a late signal ends the program instead of
    // writing to a pipe about to close.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    {
        std::lock_guard lock(m_mutex);
        // Wakes a watcher waiting out its grace time, so the join cannot block on it.
        m_shuttingDown = true;
    }
    m_changed.notify_all();
    const char quit = QuitByte;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &quit, 1);
    m_watcher.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
}

void StopSignals::Arm(std::function<void()> emergencyStop)
{
    {
        std::lock_guard lock(m_mutex);
        m_emergencyStop = std::move(emergencyStop);
        m_armed = true;
    }
    m_changed.notify_all();
}

void StopSignals::ShuttingDown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shuttingDown = true;
    }
    m_changed.notify_all();
}

void StopSignals::Watch()
{
    char byte = QuitByte;
    while (read(g_pipe[0], &byte, 1) == 1 && byte != QuitByte) {
        int expected = 0;
        // Only the first signal is acted on; later ones are read and dropped.
        if (!m_signal.compare_exchange_strong(expected, byte))
            continue; // a stop is under way
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, m_close, Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        // Before the window is up there is nothing to force; then the grace time counts.
        m_changed.wait(lock, [this] { return m_armed || m_shuttingDown; });
        // True when ShuttingDown came within GraceMs; the loop then reads on until the quit byte.
        if (m_changed.wait_for(lock, std::chrono::milliseconds(GraceMs),
                               [this] { return m_shuttingDown; }))
            continue;
        if (m_emergencyStop)
            m_emergencyStop();
        // _Exit skips destructors and atexit handlers; SIGTERM, for example, gives status 143.
        std::_Exit(128 + byte);
    }
}

} // namespace kestrin
