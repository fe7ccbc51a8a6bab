#pragma once

#include <QString>

#include <optional>

namespace kestrin {

// What a line of the report is about.
enum class TInfoStep { Separator, Connect, Change, Hash, Reset, Stopped, Finished };

// One line of the report with what it is about, for front ends that show more than its text.
struct TInfoLine
{
    QString text;
    TInfoStep step;
    QString database;             // the database the walk is at; empty for the lines after the walk
    std::optional<QString> error; // the failure's message on an error line
};

// What the maintenance session asks of its front end: the window or the terminal.
class IMaintenanceView
{
public:
    virtual ~IMaintenanceView() = default;

    // Sign-on fields, untrimmed.
    virtual QString ServerNameText() const = 0;
    virtual QString UserNameText() const = 0;
    virtual QString PasswordText() const = 0;

    // Analytics fields, untrimmed, and their check boxes.
    virtual QString OlapServerText() const = 0;
    virtual QString OlapDatabaseText() const = 0;
    virtual QString HostUserText() const = 0;
    virtual QString HostPasswordText() const = 0;
    virtual bool HashPasswordChecked() const = 0;
    virtual bool OlapLikeDbChecked() const = 0;
    virtual void SetOlapDatabaseEnabled(bool enabled) = 0;

    virtual void ShowWarning(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    // True when the operator answers Yes.
    virtual bool Confirm(const QString& text) = 0;
    virtual void SetLamp(bool connected) = 0;
    virtual void SetBusyCursor(bool on) = 0;

    // The database list.
    virtual void ListBeginUpdate() = 0;
    virtual void ListEndUpdate() = 0;
    virtual void ListClear() = 0;
    virtual void ListAdd(const QString& text) = 0;
    virtual int ListCount() const = 0;
    virtual QString ListText(int index) const = 0;
    virtual bool ListIsTicked(int index) const = 0;
    virtual void ListSetTicked(int index, bool ticked) = 0;

    // The info pane.
    virtual void InfoClear() = 0;
    virtual void InfoAdd(const QString& line) = 0;
    virtual int InfoCount() const = 0;
    virtual void InfoRepaint() = 0;
    // Every line the session reports comes here; a view that shows only text adds it.
    virtual void InfoAddLine(const TInfoLine& line) { InfoAdd(line.text); }

    // A walk over the ticked databases begins (true) or ends (false); while it runs the
    // operator may ask to stop it.
    virtual void SetWalkRunning(bool running) = 0;
    // Whether the operator asked to stop the walk; asked before each database and at its end.
    virtual bool StopRequested() = 0;
};

} // namespace kestrin
