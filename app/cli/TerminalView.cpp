#include "app/cli/TerminalView.h"

#include <iostream>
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
    std::fprintf(m_out, "%s\n", line.toUtf8().constData());
    std::fflush(m_out);
}

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

QString PromptHidden(const QString& prompt)
{
    std::fprintf(stderr, "%s", prompt.toUtf8().constData());
    std::fflush(stderr);
    termios saved{};
    const bool canHide = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string line;
    std::getline(std::cin, line);
    if (canHide)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return QString::fromUtf8(line);
}

} // namespace kestrin
