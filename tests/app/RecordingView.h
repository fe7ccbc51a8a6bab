/*
 * Stands in for the operator's window in tests. A test sets the public text and flag fields before
 * the session runs, and each getter returns them unchanged. Each call the session makes to show or
 * change something is appended to a field instead of being drawn, so the test can later read what
 * was shown and in what order. The check list is a plain vector of names with tick flags.
 * Busy-cursor and list-update calls are counted as nesting depths.
 */
#pragma once

#include "app/MaintenanceView.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace kestrin::test {

// A maintenance view that records what the session tells the operator and answers as told.
class RecordingView : public IMaintenanceView
{
public:
    QString server, user, password;
    QString olapServer, olapDatabase, hostUser, hostPassword;
    bool hashPassword = false;
    bool olapLikeDb = false;
    bool confirmAnswer = true;

    QStringList warnings, errors, confirms;
    std::vector<bool> lamp; // every SetLamp call
    std::vector<bool> olapDatabaseEnabled;
    QStringList info;
    int infoRepaints = 0;
    std::vector<TInfoLine> lines;                    // every line with what it is about
    std::vector<bool> walkRunning;                   // every SetWalkRunning call
    bool stopRequested = false;                      // what StopRequested answers
    std::function<void(const QString& line)> onInfo; // called as each info line is added
    // Rises on SetBusyCursor(true) and falls on false, so balanced calls leave it at 0. For
    // example, true, true, false ends at 1.
    int busyDepth = 0;
    // Counts ListBeginUpdate against ListEndUpdate the same way. A nonzero value after a run means
    // an update was left open.
    int listUpdateDepth = 0;

    struct Item
    {
        QString name;
        bool ticked = false;
    };
    std::vector<Item> list;

    QString ServerNameText() const override { return server; }
    QString UserNameText() const override { return user; }
    QString PasswordText() const override { return password; }
    QString OlapServerText() const override { return olapServer; }
    QString OlapDatabaseText() const override { return olapDatabase; }
    QString HostUserText() const override { return hostUser; }
    QString HostPasswordText() const override { return hostPassword; }
    bool HashPasswordChecked() const override { return hashPassword; }
    bool OlapLikeDbChecked() const override { return olapLikeDb; }
    void SetOlapDatabaseEnabled(bool enabled) override { olapDatabaseEnabled.push_back(enabled); }

    void ShowWarning(const QString& text) override { warnings << text; }
    void ShowError(const QString& text) override { errors << text; }
    bool Confirm(const QString& text) override
    {
        confirms << text;
        return confirmAnswer;
    }
    void SetLamp(bool connected) override { lamp.push_back(connected); }
    void SetBusyCursor(bool on) override { busyDepth += on ? 1 : -1; }

    void ListBeginUpdate() override { ++listUpdateDepth; }
    void ListEndUpdate() override { --listUpdateDepth; }
    void ListClear() override { list.clear(); }
    void ListAdd(const QString& text) override { list.push_back({text, false}); }
    int ListCount() const override { return int(list.size()); }
    // at() throws std::out_of_range for an index outside the list, so a session that reads past
    // ListCount makes the test fail.
    QString ListText(int index) const override { return list.at(index).name; }
    bool ListIsTicked(int index) const override { return list.at(index).ticked; }
    void ListSetTicked(int index, bool ticked) override { list.at(index).ticked = ticked; }

    void InfoClear() override { info.clear(); }
    void InfoAdd(const QString& line) override
    {
        info << line;
        // Runs after the line is stored, so the callback already finds it in info and counted by
        // InfoCount. An empty callback is skipped.
        if (onInfo)
            onInfo(line);
    }
    int InfoCount() const override { return int(info.size()); }
    void InfoRepaint() override { ++infoRepaints; }
    void InfoAddLine(const TInfoLine& line) override
    {
        lines.push_back(line);
        // The line is recorded first, then passed on to the base class's own handling.
        IMaintenanceView::InfoAddLine(line);
    }
    void SetWalkRunning(bool running) override { walkRunning.push_back(running); }
    bool StopRequested() override { return stopRequested; }

    QStringList ListNames() const
    {
        QStringList names;
        for (const Item& item : list)
            names << item.name;
        return names;
    }
    // Sets every item, not just the named ones. An item whose name is absent is unticked, so Tick
    // with an empty list clears all ticks.
    void Tick(const QStringList& names)
    {
        for (Item& item : list)
            item.ticked = names.contains(item.name);
    }
};

} // namespace kestrin::test
