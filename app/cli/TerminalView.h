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

// The maintenance view on a terminal: info lines go to stdout as they are written, one line each
// (line breaks inside are escaped), warnings and error boxes to stderr, confirmations are asked
// on the terminal or answered by --yes.
class TerminalView : public IMaintenanceView
{
public:
    TerminalView(TerminalFields fields, bool assumeYes, FILE* out = stdout, FILE* err = stderr);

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

    bool Connected() const { return m_connected; }
    // Whether a warning, an error box or a "No" has stopped something.
    bool Refused() const { return m_refused; }
    // Whether an info line reported a failed database.
    bool DatabaseFailed() const { return m_databaseFailed; }

private:
    struct Database
    {
        QString name;
        bool ticked;
    };

    void Report(const char* prefix, const QString& text);

    TerminalFields m_fields;
    bool m_assumeYes;
    FILE* m_out;
    FILE* m_err;
    std::vector<Database> m_databases;
    int m_infoCount = 0;
    bool m_connected = false;
    bool m_refused = false;
    bool m_databaseFailed = false;
};

// Whether standard input is a terminal one can prompt on.
bool StdinIsTerminal();
// Asks on the terminal for a line without echoing it (passwords). The echo comes back also when
// a signal (Ctrl-C) ends the program at the prompt.
QString PromptHidden(const QString& prompt);
// A name as one printed line: backslashes and control characters written as C escapes
// (\\, \n, \r, \t, \xHH).
QString EscapedName(const QString& name);

} // namespace kestrin
