#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrin {

// SIGINT, SIGTERM and SIGHUP end the window program as a click on the window's close button
// does. The handler only writes the signal to a pipe; a thread of its own reads it and asks the
// main thread to close the window. A main thread that has not begun to shut down within the
// grace time (it waits on a server in the middle of a walk, or a message box holds it) cannot be
// asked: the thread then runs the emergency stop it was given and ends the process.
class StopSignals
{
public:
    static constexpr int GraceMs = 3000;

    // close runs on the main thread, queued, once per signal.
    explicit StopSignals(std::function<void()> close);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, or 0.
    int Requested() const { return m_signal; }
    // Arms the forced end: from now on a main thread that does not shut down in time is ended,
    // after emergencyStop (any thread may run it) has cleaned up.
    void Arm(std::function<void()> emergencyStop);
    // The main thread shuts down by itself from here on: nothing is forced any more.
    void ShuttingDown();

private:
    void Watch();

    std::function<void()> m_close;
    std::atomic<int> m_signal = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_emergencyStop;
    bool m_armed = false;
    bool m_shuttingDown = false;
    std::thread m_watcher;
};

} // namespace kestrin
