#include "app/cli/TerminalView.h"

#include <csignal>
#include <iostream>
#include <iterator>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace kestrin {

TerminalView::TerminalView(TerminalFields fields, bool assumeYes, FILE* out, FILE* err)
    : m_fields(std::move(fields)), m_assumeYes(assumeYes), m_out(out), m_err(err)
{}

void TerminalView::Report(const char* prefix, const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(m_err, "%s%s\n", prefix, lines.toUtf8().constData());
    std::fflush(m_err);
}

void TerminalView::ShowWarning(const QString& text)
{
    m_refused = true;
    Report("warning: ", text);
}

void TerminalView::ShowError(const QString& text)
{
    m_refused = true;
    Report("error: ", text);
}

bool TerminalView::Confirm(const QString& text)
{
    if (m_assumeYes)
        return true;
    if (!StdinIsTerminal()) {
        m_refused = true;
        Report("", text);
        Report("", QStringLiteral("No terminal to confirm on and no --yes given: answered No."));
        return false;
    }
    Report("", text);
    std::fprintf(m_err, "Proceed? (y/N) ");
    std::fflush(m_err);
    std::string answer;
    std::getline(std::cin, answer);
    const bool yes = answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
    m_refused = m_refused || !yes;
    return yes;
}

void TerminalView::InfoAdd(const QString& line)
{
    ++m_infoCount;
    if (line.contains(QLatin1String("CONNECTION ERROR: ")) ||
        line.contains(QLatin1String("CHANGING DATA ERROR: ")))
        m_databaseFailed = true;
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    oneLine.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    std::fprintf(m_out, "%s\n", oneLine.toUtf8().constData());
    std::fflush(m_out);
}

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

namespace {

// The terminal's settings while the echo is off, for a signal that ends the program meanwhile.
termios g_savedTerminal{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndDie(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

QString PromptHidden(const QString& prompt)
{
    const bool canHide = tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0;
    struct sigaction previous[std::size(kPromptSignals)] = {};
    if (canHide) {
        struct sigaction restore = {};
        restore.sa_handler = RestoreTerminalAndDie;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            sigaction(kPromptSignals[i], &restore, &previous[i]);
        termios hidden = g_savedTerminal;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    // Asked only once nothing typed can show any more.
    std::fprintf(stderr, "%s", prompt.toUtf8().constData());
    std::fflush(stderr);
    std::string line;
    std::getline(std::cin, line);
    if (canHide) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            sigaction(kPromptSignals[i], &previous[i], nullptr);
    }
    std::fprintf(stderr, "\n");
    return QString::fromUtf8(line);
}

QString EscapedName(const QString& name)
{
    QString escaped;
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    return escaped;
}

} // namespace kestrin
