#pragma once

#include "app/MaintenanceView.h"

#include <QStringList>

#include <cstdio>
#include <vector>

namespace kestrin {

// The typed values of one kestrin-cli run, in place of the window's fields.
struct TerminalFields
{
    QString server;
    QString user;
    QString password;
    QString olapServer;
    QString olapDatabase;
    QString hostUser;
    QString hostPassword;
    bool hashPassword = false;
    bool olapLikeDb = false;
};

// How report lines and database names are printed: plain lines, or one JSON object a line.
enum class TerminalFormat { Plain, Json };

// The maintenance view on a terminal: info lines go to stdout as they are written, one line each
// (line breaks inside are escaped) or one JSON object each, warnings and error boxes to stderr,
// confirmations are asked on the terminal or answered by --yes. Ctrl-C asks to stop a walk once
// StopOnInterrupt has run.
class TerminalView : public IMaintenanceView
{
public:
    TerminalView(TerminalFields fields, bool assumeYes, TerminalFormat format, FILE* out = stdout,
                 FILE* err = stderr);

    QString ServerNameText() const override { return m_fields.server; }
    QString UserNameText() const override { return m_fields.user; }
    QString PasswordText() const override { return m_fields.password; }
    QString OlapServerText() const override { return m_fields.olapServer; }
    QString OlapDatabaseText() const override { return m_fields.olapDatabase; }
    QString HostUserText() const override { return m_fields.hostUser; }
    QString HostPasswordText() const override { return m_fields.hostPassword; }
    bool HashPasswordChecked() const override { return m_fields.hashPassword; }
    bool OlapLikeDbChecked() const override { return m_fields.olapLikeDb; }
    void SetOlapDatabaseEnabled(bool) override {}

    void ShowWarning(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text) override;
    void SetLamp(bool connected) override { m_connected = connected; }
    void SetBusyCursor(bool) override {}

    void ListBeginUpdate() override {}
    void ListEndUpdate() override {}
    void ListClear() override { m_databases.clear(); }
    void ListAdd(const QString& text) override { m_databases.push_back({text, false}); }
    int ListCount() const override { return int(m_databases.size()); }
    QString ListText(int index) const override { return m_databases.at(index).name; }
    bool ListIsTicked(int index) const override { return m_databases.at(index).ticked; }
    void ListSetTicked(int index, bool ticked) override { m_databases.at(index).ticked = ticked; }

    void InfoClear() override { m_infoCount = 0; }
    void InfoAdd(const QString& line) override;
    int InfoCount() const override { return m_infoCount; }
    void InfoRepaint() override {}
    void InfoAddLine(const TInfoLine& line) override;
    void SetWalkRunning(bool) override {}
    bool StopRequested() override;

    bool Connected() const { return m_connected; }
    // Whether a warning, an error box or a "No" has stopped something.
    bool Refused() const { return m_refused; }
    // A database name on stdout, as list and --dry-run print it.
    void PrintDatabase(const QString& name);

private:
    struct Database
    {
        QString name;
        bool ticked;
    };

    void Report(const char* prefix, const QString& text);

    TerminalFields m_fields;
    bool m_assumeYes;
    TerminalFormat m_format;
    FILE* m_out;
    FILE* m_err;
    std::vector<Database> m_databases;
    int m_infoCount = 0;
    bool m_connected = false;
    bool m_refused = false;
};

// From now on the first Ctrl-C (SIGINT) asks the walk to stop after the database under way; a
// second one ends the program at once.
void StopOnInterrupt();

// Whether standard input is a terminal one can prompt on.
bool StdinIsTerminal();
// Asks on the terminal for a line without echoing it (passwords). The echo comes back also when
// a signal (Ctrl-C) ends the program at the prompt.
QString PromptHidden(const QString& prompt);
// A name as one printed line: backslashes and control characters written as C escapes
// (\\, \n, \r, \t, \xHH).
QString EscapedName(const QString& name);

} // namespace kestrin
