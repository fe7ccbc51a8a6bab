/*
 * Implements the terminal front end. Questions, warnings and errors go to the error stream, and
 * report lines and database names go to the output stream, as plain one-line text or as one
 * compact JSON object per line. ShowWarning, ShowError and any Confirm that answers No set
 * m_refused. StopOnInterrupt turns the first Ctrl-C into a flag that StopRequested reports, while
 * Confirm puts back a Ctrl-C that ends the program for as long as it reads stdin. PromptHidden
 * turns echo off while it reads, and puts the terminal back even when a signal ends the program
 * meanwhile.
 */
#include "app/cli/TerminalView.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <iostream>
#include <iterator>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace kestrin {

namespace {

// Written only by NoteInterrupt; volatile sig_atomic_t is the type a handler may write.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void NoteInterrupt(int)
{
    g_interrupted = 1;
}

// Ctrl-C at a question ends the program, as it does before anything has started.
class InterruptEndsProgram
{
public:
    InterruptEndsProgram()
    {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        // The previous action is kept so the destructor puts back whatever StopOnInterrupt
        // installed.
        sigaction(SIGINT, &fallback, &m_previous);
    }
    ~InterruptEndsProgram() { sigaction(SIGINT, &m_previous, nullptr); }
    InterruptEndsProgram(const InterruptEndsProgram&) = delete;
    InterruptEndsProgram& operator=(const InterruptEndsProgram&) = delete;

private:
    struct sigaction m_previous = {};
};

const char* StepName(TInfoStep step)
{
    // Names for the step field of JSON lines; the empty name covers any value outside the enum.
    switch (step) {
    case TInfoStep::Separator:
        return "separator";
    case TInfoStep::Connect:
        return "connect";
    case TInfoStep::Change:
        return "change";
    case TInfoStep::Hash:
        return "hash";
    case TInfoStep::Reset:
        return "reset";
    case TInfoStep::Stopped:
        return "stopped";
    case TInfoStep::Finished:
        return "finished";
    }
    return "";
}

QJsonValue TextOrNull(const QString& text)
{
    // An empty database, as on lines after a walk, becomes JSON null.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

} // namespace

void StopOnInterrupt()
{
    struct sigaction note = {};
    note.sa_handler = NoteInterrupt;
    sigemptyset(&note.sa_mask);
    // The driver's waits go on after the signal; the second Ctrl-C finds the default again.
    note.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &note, nullptr);
}

TerminalView::TerminalView(TerminalFields fields, bool assumeYes, TerminalFormat format, FILE* out,
                           FILE* err)
    : m_fields(std::move(fields)), m_assumeYes(assumeYes), m_format(format), m_out(out), m_err(err)
{}

void TerminalView::Report(const char* prefix, const QString& text)
{
    QString lines = text;
    // Every kind of line break becomes a newline, so a message with a carriage return, such as
    // SignOn's error, prints on separate lines.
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
    // --yes answers every question without printing it.
    if (m_assumeYes)
        return true;
    // Without a terminal the question is printed and refused, so a script never waits for input.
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
    {
        InterruptEndsProgram interrupt;
        std::getline(std::cin, answer);
    }
    // Only these four answers mean Yes; empty input, end of input and anything else mean No.
    const bool yes = answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
    m_refused = m_refused || !yes;
    return yes;
}

void TerminalView::InfoAddLine(const TInfoLine& line)
{
    if (m_format == TerminalFormat::Plain) {
        InfoAdd(line.text);
        return;
    }
    // Counted here too because the JSON branch bypasses InfoAdd, so InfoCount sees every line in
    // both formats.
    ++m_infoCount;
    QJsonObject object{
        {QStringLiteral("database"), TextOrNull(line.database)},
        {QStringLiteral("step"), QString::fromLatin1(StepName(line.step))},
        {QStringLiteral("text"), line.text},
        {QStringLiteral("error"), line.error ? QJsonValue(*line.error) : QJsonValue()}};
    std::fprintf(m_out, "%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(m_out);
}

bool TerminalView::StopRequested()
{
    return g_interrupted != 0;
}

void TerminalView::PrintDatabase(const QString& name)
{
    if (m_format == TerminalFormat::Plain) {
        // Names are escaped so each stays on one output line.
        std::fprintf(m_out, "%s\n", EscapedName(name).toUtf8().constData());
    } else {
        const QJsonObject object{{QStringLiteral("database"), name}};
        std::fprintf(m_out, "%s\n",
                     QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    }
    std::fflush(m_out);
}

void TerminalView::InfoAdd(const QString& line)
{
    ++m_infoCount;
    QString oneLine = line;
    // Breaks become backslash escapes so each report line is one output line.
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
    // Puts the terminal back, then re-raises with the default action so the program ends by the
    // same signal.
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

QString PromptHidden(const QString& prompt)
{
    // When stdin is no terminal, tcgetattr fails and the line is read as it is, with no handler
    // changed.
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
        // TCSAFLUSH also drops input typed before the echo went off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    // Asked only once nothing typed can show any more.
    std::fprintf(stderr, "%s", prompt.toUtf8().constData());
    std::fflush(stderr);
    std::string line;
    std::getline(std::cin, line);
    if (canHide) {
        // The terminal is restored before the handlers, so a signal arriving in between still
        // leaves it restored.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            sigaction(kPromptSignals[i], &previous[i], nullptr);
    }
    // Ends the prompt's line, since the Enter typed with echo off did not show.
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
            // Other control characters and DEL become \x and two hex digits; 0x1B, for example,
            // becomes \x1b.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    return escaped;
}

} // namespace kestrin
