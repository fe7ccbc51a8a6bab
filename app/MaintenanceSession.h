#pragma once

#include "app/MaintenanceView.h"
#include "app/Timeouts.h"
#include "platform/odbc/ConnectionString.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class TkvDatabase;
class TkvDataset;

// How a walk went for each ticked database, in list order.
struct TWalkResult
{
    QStringList done;       // connected, and its step reported no error
    QStringList failed;     // an error line was reported for it
    QStringList notTouched; // left alone because the operator stopped the walk
    bool stopped = false;   // the operator asked to stop before the walk ended
};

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

    // For the sign-on and for every connection of a walk.
    void SetTimeouts(const TTimeouts& timeouts) { m_timeouts = timeouts; }
    // For the sign-on and every database's connection.
    void SetEncryption(const EncryptionSettings& settings) { m_encryption = settings; }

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
    // The last walk's outcome; empty until a walk has run.
    const std::optional<TWalkResult>& LastWalk() const { return m_lastWalk; }

    void ChangeAnalyticsParameters();
    void OlapLikeDbChanged();
    void HashPassword(int mode);

private:
    bool SignedOn() const;
    void Report(TInfoStep step, const QString& text);
    // An error line: the prefix and the message; the database it is about has failed.
    void ReportError(TInfoStep step, const QString& prefix, const QString& message);
    void ChangeParametersIn(TkvDataset& dataset, TkvDatabase& connection,
                            const QString& databaseName);
    void HashPasswordIn(int mode, TkvDataset& dataset, TkvDatabase& connection,
                        const QString& databaseName);

    IMaintenanceView& m_view;
    std::unique_ptr<TkvDatabase> m_signOnDatabase;
    TTimeouts m_timeouts;
    EncryptionSettings m_encryption;
    QString m_listError;
    std::optional<TWalkResult> m_lastWalk;
    QString m_walkDatabase; // the database the walk is at
    bool m_walkDatabaseFailed = false;
};

// Scrambles text as the 8-bit bytes the dataset stores for the column (see ScrambleBytes).
QString ScrambleText(const QString& text, const TkvDataset& dataset, const QString& columnName);

} // namespace kestrin
