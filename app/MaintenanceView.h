#pragma once

#include <QString>

namespace kestrin {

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
};

} // namespace kestrin
