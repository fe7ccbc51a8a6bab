#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <sys/types.h>

namespace kestrin::test {

// A program the tests start, with fork and exec. QProcess starts children with a clone that shares
// the parent's memory, and ThreadSanitizer's runtime counts that clone's child and parent both
// as leaving it: from then on the starting thread's locks are invisible to it and every value
// that thread shares under a lock is reported as a race.
class ChildProcess
{
public:
    // Its standard output is discarded; its error output is ours, or with captureErrors read by
    // ReadErrors. The child ends with the thread that started it (SIGTERM).
    ChildProcess(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment, bool captureErrors = false);
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();
    // True when it ended within the time.
    bool WaitForFinished(int timeoutMs);
    void Terminate(); // SIGTERM
    void Kill();      // SIGKILL
    // Ended on its own with exit code 0.
    bool Succeeded() const;
    // The captured error output up to its end, or what came within the time.
    QByteArray ReadErrors(int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
    int m_errors = -1; // the read end of the captured error output
};

} // namespace kestrin::test
