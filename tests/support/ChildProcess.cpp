/*
 * Starts a program with plain fork and execve, sends its standard output to /dev/null and, on
 * request, its error output into a pipe. The child is then followed by polling waitpid. Running
 * reaps the child without blocking and caches the result in m_ended and m_status, which
 * WaitForFinished, Terminate, Kill, Succeeded and the destructor all build on. ReadErrors drains
 * the pipe's read end until end of file or a deadline. Everything the child needs is built before
 * the fork, so the child itself only makes system calls.
 */
#include "tests/support/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kestrin::test {

namespace {

// The strings and the null-ended pointer array execve takes; made before the fork, since the
// child may only make system calls.
class CStrings
{
public:
    // The pointers point into m_strings' own buffers, so they stay valid only while this object
    // lives and m_strings is left unchanged.
    explicit CStrings(const QList<QByteArray>& strings) : m_strings(strings)
    {
        for (QByteArray& string : m_strings)
            m_pointers.push_back(string.data());
        m_pointers.push_back(nullptr);
    }
    char* const* Pointers() { return m_pointers.data(); }

private:
    QList<QByteArray> m_strings;
    std::vector<char*> m_pointers;
};

} // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment, bool captureErrors)
{
    // argv[0] is also the path execve runs, and execve does not search PATH, so the program must
    // be given as a path.
    QList<QByteArray> argv{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argv.append(argument.toLocal8Bit());
    QList<QByteArray> envp;
    for (const QString& variable : environment.toStringList())
        envp.append(variable.toLocal8Bit());
    CStrings args(argv);
    CStrings env(envp);

    // All these descriptors are close-on-exec, so after exec only the dup2 copies on descriptors 1
    // and 2 remain open in the child.
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int errors[2] = {-1, -1};
    if (nowhere < 0 || (captureErrors && pipe2(errors, O_CLOEXEC) != 0))
        throw std::runtime_error("cannot prepare a child process's output");
    // Taken before the fork: if the parent dies before prctl runs, no death signal will come, but
    // getppid then differs and the child leaves with 127.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(nowhere, STDOUT_FILENO);
        if (captureErrors)
            dup2(errors[1], STDERR_FILENO);
        execve(args.Pointers()[0], args.Pointers(), env.Pointers());
        // Reached only when execve fails; exit code 127 makes Succeeded false.
        _exit(127);
    }
    // The parent drops its write end so that the pipe reaches end of file once the child's copies
    // close.
    close(nowhere);
    if (captureErrors) {
        close(errors[1]);
        m_errors = errors[0];
    }
    if (m_pid < 0) {
        if (m_errors >= 0)
            close(m_errors);
        throw std::runtime_error("cannot start a child process");
    }
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        Kill();
        // A blocking wait after SIGKILL reaps the child, so no zombie outlives the object.
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_errors >= 0)
        close(m_errors);
}

bool ChildProcess::Running()
{
    if (m_ended)
        return false;
    // WNOHANG gives 0 while the child runs and its pid once reaped. A failure other than EINTR
    // also makes ended nonzero, so such a child counts as ended.
    pid_t ended;
    do {
        ended = waitpid(m_pid, &m_status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    m_ended = ended != 0;
    return !m_ended;
}

bool ChildProcess::WaitForFinished(int timeoutMs)
{
    // Polls every 5 ms. With a timeout of 0, a running child gives false at once.
    const QDeadlineTimer deadline(timeoutMs);
    while (Running()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ChildProcess::Terminate()
{
    // Signals are sent only while Running, so a pid that has already been reaped is never
    // signalled.
    if (Running())
        kill(m_pid, SIGTERM);
}

void ChildProcess::Kill()
{
    if (Running())
        kill(m_pid, SIGKILL);
}

bool ChildProcess::Succeeded() const
{
    // Reads only the cached state, so it stays false until Running has seen the end; a child
    // killed by a signal fails WIFEXITED.
    return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
}

QByteArray ChildProcess::ReadErrors(int timeoutMs)
{
    QByteArray text;
    const QDeadlineTimer deadline(timeoutMs);
    while (m_errors >= 0 && !deadline.hasExpired()) {
        pollfd ready{m_errors, POLLIN, 0};
        // For a deadline that never expires, remainingTime is -1, which makes poll wait without
        // limit.
        const int polled = poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        // On a timeout the pipe stays open, so a later call reads on from there.
        if (polled <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(m_errors, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means every writer has closed; the pipe is then closed and later calls
        // return nothing.
        if (got <= 0) {
            close(m_errors);
            m_errors = -1;
            break;
        }
        text.append(buffer, got);
    }
    return text;
}

} // namespace kestrin::test
