#pragma once

#include "app/MaintenanceView.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class TkvDatabase;
class TkvDataset;

// The maintenance tool's logic apart from its front end: sign-on, the database list, and the
// operations that walk the ticked databases. It talks to the operator only through the view.
class TMaintenanceSession
{
public:
    enum HashMode { hmReset = 0, hmHash = 1 };
    using DatabaseStep = std::function<void(const QString& databaseName)>;

    explicit TMaintenanceSession(IMaintenanceView& view);
    ~TMaintenanceSession();
    TMaintenanceSession(const TMaintenanceSession&) = delete;
    TMaintenanceSession& operator=(const TMaintenanceSession&) = delete;

    // Seconds any statement of the tool's connections may wait for the server: a server that goes
    // silent gives an error, not a hang. 0 waits without limit.
    static constexpr int DefaultCommandTimeout = 30;
    void SetCommandTimeout(int seconds) { m_commandTimeout = seconds; }

    void Start();
    void Shutdown();
    TkvDatabase* SignOnDatabase() const { return m_signOnDatabase.get(); }
    // Why the last FillDatabaseList found no list: the message of its failed query, else empty.
    // The list itself then stays empty, without a word to the operator.
    const QString& ListError() const { return m_listError; }

    void SignOn();
    void FillDatabaseList();
    void SetAllTicked(bool ticked);
    bool CheckSomeTicked();
    void ForEachTickedDatabase(TkvDatabase& connection, const DatabaseStep& step);

    void ChangeAnalyticsParameters();
    void OlapLikeDbChanged();
    void HashPassword(int mode);

private:
    bool SignedOn() const;
    void ChangeParametersIn(TkvDataset& dataset, TkvDatabase& connection,
                            const QString& databaseName);
    void HashPasswordIn(int mode, TkvDataset& dataset, TkvDatabase& connection,
                        const QString& databaseName);

    IMaintenanceView& m_view;
    std::unique_ptr<TkvDatabase> m_signOnDatabase;
    int m_commandTimeout = DefaultCommandTimeout;
    QString m_listError;
};

// Scrambles text as the 8-bit bytes the dataset stores for the column (see ScrambleBytes).
QString ScrambleText(const QString& text, const TkvDataset& dataset, const QString& columnName);

} // namespace kestrin
