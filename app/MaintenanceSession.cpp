/*
 * Drives the maintenance operations for the view. SignOn connects a sign-on database to Master
 * with the typed server and user, and FillDatabaseList fills the view's list from sys.databases;
 * the two operations then walk every ticked database. ForEachTickedDatabase reconnects one shared
 * walk connection to each ticked database, copying server, credentials, time-outs and encryption
 * from the sign-on, and runs the operation's step on it. ChangeParametersIn and HashPasswordIn
 * rebind one reused dataset to that connection and edit the row it opens on. Report and
 * ReportError tag every line with the database under way, and ReportError marks that database
 * failed. Start must run before SignOn, which dereferences the sign-on database that Start
 * creates.
 */
#include "app/MaintenanceSession.h"

#include "app/Scramble.h"
#include "dbaccess/kvDatabase.h"
#include "platform/core/Exceptions.h"

namespace kestrin {

namespace {

const QChar kCarriageReturn(13);

const QString kParameterSelect =
    QStringLiteral("select acOlapServer, acOLAPDatabase, acHostingUser, acHostingPassword from "
                   "tZE_AnlyParameters");
const QString kPasswordSelect = QStringLiteral("SELECT acHostingPassword FROM tZE_AnlyParameters");

// A platform Exception carries its own message; any other std::exception falls back to what(),
// read as UTF-8.
QString MessageOf(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const Exception*>(&error))
        return e->Message();
    return QString::fromUtf8(error.what());
}

// Rethrows the stored exception only to reach it as std::exception; an exception not derived from
// std::exception is not caught here and propagates out of this function.
QString MessageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return MessageOf(e);
    }
}

// Runs the closing half of a begin/end pair however the scope ends.
template <typename End> class ScopeExit
{
public:
    explicit ScopeExit(End end) : m_end(std::move(end)) {}
    // The end call runs in the destructor, so it also runs when the scope is left by return or by
    // an exception; copying is deleted so it cannot run twice.
    ~ScopeExit() { m_end(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    End m_end;
};

// Points the walk's dataset at the database just connected, with the given statement.
void Rebind(TkvDataset& dataset, TkvDatabase& connection, const QString& sql)
{
    // The walk passes the same connection object every time, reconnected to another database, so
    // the dataset is closed and detached before being attached again rather than handed a pointer
    // it already holds.
    dataset.Close();
    dataset.SetDatabase(nullptr);
    dataset.SetDatabase(&connection);
    dataset.SQL.SetText(sql);
    // A post that changed no row (the row went away, or a value read back differs from the
    // stored one) wrote nothing: the operator must hear of it.
    dataset.Options.StrictUpdate = true;
}

// A failed open only went to the hooks; the operator is told what the server said rather than
// that the dataset is closed.
void RaiseOpenError(const TkvDataset& dataset)
{
    // Rethrowing the stored open error lets the caller's catch cancel and report what the server
    // said; an active dataset, or an inactive one with no stored error, passes on.
    if (!dataset.Active() && dataset.OpenError())
        std::rethrow_exception(dataset.OpenError());
}

} // namespace

QString ScrambleText(const QString& text, const TkvDataset& dataset, const QString& columnName)
{
    // Works on the column's 8-bit encoding so the substitution sees the bytes the column stores,
    // not UTF-16 code units; decoding back gives text to assign to that same column.
    return dataset.DecodeText8(ScrambleBytes(dataset.EncodeText8(text, columnName)));
}

TMaintenanceSession::TMaintenanceSession(IMaintenanceView& view) : m_view(view) {}

TMaintenanceSession::~TMaintenanceSession() = default;

void TMaintenanceSession::Start()
{
    // SignOn and FillDatabaseList use this object, and SignedOn stays false until it exists and is
    // connected.
    m_signOnDatabase = std::make_unique<TkvDatabase>();
}

void TMaintenanceSession::Shutdown()
{
    // After reset, SignedOn is false and another Start is needed before SignOn.
    if (m_signOnDatabase && m_signOnDatabase->Connected())
        m_signOnDatabase->Disconnect();
    m_signOnDatabase.reset();
}

bool TMaintenanceSession::SignedOn() const
{
    return m_signOnDatabase && m_signOnDatabase->Connected();
}

void TMaintenanceSession::Report(TInfoStep step, const QString& text)
{
    // Every line carries the database the walk is at; outside a walk m_walkDatabase is empty, and
    // the error field stays unset.
    m_view.InfoAddLine({text, step, m_walkDatabase, std::nullopt});
}

void TMaintenanceSession::ReportError(TInfoStep step, const QString& prefix, const QString& message)
{
    // Marks the database under way failed; ForEachTickedDatabase reads the flag once its step
    // returns, however many error lines there were.
    m_walkDatabaseFailed = true;
    m_view.InfoAddLine({prefix + message, step, m_walkDatabase, message});
}

void TMaintenanceSession::SignOn()
{
    // Only blanks count as missing here; the fields themselves are used untrimmed below.
    if (m_view.ServerNameText().trimmed().isEmpty() || m_view.UserNameText().trimmed().isEmpty()) {
        m_view.ShowWarning(
            QStringLiteral("Missing required data for connection (server or user name)."));
        return;
    }
    TkvDatabase& db = *m_signOnDatabase;
    // Any earlier sign-on is dropped before its settings are replaced.
    db.SetConnected(false);
    try {
        db.Server = m_view.ServerNameText();
        db.Username = m_view.UserNameText();
        // The list query reads sys.databases, so the sign-on goes to Master rather than a user
        // database.
        db.DatabaseName = QStringLiteral("Master");
        db.Password = m_view.PasswordText();
        // The password must stay after connecting, because each walk connection copies it from
        // this object.
        db.ClearPasswordOnConnect = false;
        db.CommandTimeout = m_timeouts.query;
        db.ConnectionTimeout = m_timeouts.login;
        db.Encryption = m_encryption;
        db.SetConnected(true);
        // A connect that neither throws nor connects only turns the lamp off, with no message.
        if (db.Connected()) {
            m_view.SetLamp(true);
            FillDatabaseList();
        } else {
            m_view.SetLamp(false);
        }
    } catch (const std::exception& error) {
        // The message starts on its own line after the heading; the lamp is left as it was.
        m_view.ShowError(QStringLiteral("Connection error: ") + kCarriageReturn + MessageOf(error));
    }
}

void TMaintenanceSession::FillDatabaseList()
{
    m_view.SetBusyCursor(true);
    m_view.ListBeginUpdate();
    // The update bracket and busy cursor are undone even when the query or ListAdd throws.
    ScopeExit end([this] {
        m_view.ListEndUpdate();
        m_view.SetBusyCursor(false);
    });

    m_view.ListClear();
    TkvDataset dataset;
    dataset.SetDatabase(m_signOnDatabase.get());
    dataset.SQL.SetText(
        QStringLiteral("SELECT name FROM sys.databases WHERE len(owner_sid)>1 ORDER BY 1"));
    m_listError.clear();
    dataset.Open();
    // A failed open is kept for ListError and is not shown to the operator.
    if (!dataset.Active() && dataset.OpenError())
        m_listError = MessageOf(dataset.OpenError());
    if (dataset.IsEmpty())
        return;
    for (dataset.First(); !dataset.Eof(); dataset.Next())
        m_view.ListAdd(dataset.FieldByName(QStringLiteral("name"))->AsString());
}

void TMaintenanceSession::SetAllTicked(bool ticked)
{
    for (int i = 0; i < m_view.ListCount(); ++i) {
        // Only items whose tick differs are touched, so items already in the wanted state get no
        // call.
        if (m_view.ListIsTicked(i) != ticked)
            m_view.ListSetTicked(i, ticked);
    }
}

bool TMaintenanceSession::CheckSomeTicked()
{
    // Returns at the first ticked item; only when none is ticked does the operator get the
    // warning, and the callers then stop.
    for (int i = 0; i < m_view.ListCount(); ++i) {
        if (m_view.ListIsTicked(i))
            return true;
    }
    m_view.ShowWarning(QStringLiteral("Please, select at least one database!"));
    return false;
}

void TMaintenanceSession::ForEachTickedDatabase(TkvDatabase& connection, const DatabaseStep& step)
{
    // Reset before anything else, so LastWalk describes this walk even if it ends by an exception.
    m_lastWalk = TWalkResult();
    TWalkResult& walk = *m_lastWalk;
    m_view.SetWalkRunning(true);
    // However the loop ends, the database is cleared and the view hears the walk is over.
    ScopeExit end([this] {
        m_walkDatabase.clear();
        m_view.SetWalkRunning(false);
    });
    for (int i = 0; i < m_view.ListCount(); ++i) {
        if (!m_view.ListIsTicked(i))
            continue;
        const QString databaseName = m_view.ListText(i);
        // A stop lets the database under way finish and leaves the rest alone.
        walk.stopped = walk.stopped || m_view.StopRequested();
        if (walk.stopped) {
            walk.notTouched << databaseName;
            continue;
        }
        m_walkDatabase = databaseName;
        // Reset for each database so an error from the one before does not mark this one failed.
        m_walkDatabaseFailed = false;
        // Server and credentials come from the sign-on, not from the view, so edits to the fields
        // after sign-on are not used.
        connection.SetConnected(false);
        connection.Server = m_signOnDatabase->Server;
        connection.Username = m_signOnDatabase->Username;
        connection.Password = m_signOnDatabase->Password;
        connection.DatabaseName = databaseName;
        connection.CommandTimeout = m_timeouts.query;
        connection.ConnectionTimeout = m_timeouts.login;
        connection.Encryption = m_encryption;

        // Callers clear the pane first, so no separator comes before the first database.
        if (m_view.InfoCount() > 0)
            Report(TInfoStep::Separator, QString(54, QLatin1Char('-')));
        Report(TInfoStep::Connect, QStringLiteral("Connecting to: ") + databaseName);
        try {
            // A connect error is reported and marks the database failed; the step runs only if the
            // connection is up afterwards, and the walk goes on either way.
            connection.Connect();
        } catch (const std::exception& error) {
            ReportError(TInfoStep::Connect, QStringLiteral("     CONNECTION ERROR: "),
                        MessageOf(error));
        }
        if (connection.Connected())
            step(databaseName);
        (m_walkDatabaseFailed ? walk.failed : walk.done) << databaseName;
    }
    // Cleared before the closing lines so they carry no database.
    m_walkDatabase.clear();
    // A stop asked during the last database is still noticed and reported here, with notTouched
    // then empty.
    walk.stopped = walk.stopped || m_view.StopRequested();
    if (walk.stopped) {
        QString text = QStringLiteral("Stopped by the operator");
        if (!walk.notTouched.isEmpty())
            text += QStringLiteral("; not touched: ") + walk.notTouched.join(QStringLiteral(", "));
        Report(TInfoStep::Stopped, text);
    }
}

void TMaintenanceSession::ChangeAnalyticsParameters()
{
    // Neither operation walks without a live sign-on and at least one ticked database.
    if (!SignedOn()) {
        m_view.ShowWarning(QStringLiteral("Not connected"));
        return;
    }
    if (!CheckSomeTicked())
        return;
    // Fields of blanks count as empty here, but the edits below test the untrimmed text, so a
    // field of blanks is still written as typed.
    const bool allEmpty = m_view.OlapServerText().trimmed().isEmpty() &&
                          m_view.OlapDatabaseText().trimmed().isEmpty() &&
                          m_view.HostUserText().trimmed().isEmpty() &&
                          m_view.HostPasswordText().trimmed().isEmpty();
    // On Yes the walk runs anyway; columns whose field is empty are left as stored.
    if (allEmpty &&
        !m_view.Confirm(QStringLiteral("Missing required data for change operation!") +
                        kCarriageReturn + QStringLiteral("Continue with empty values?")))
        return;

    m_view.InfoClear();
    // Both live for the whole walk and are reused for every database through Rebind.
    TkvDatabase connection;
    TkvDataset dataset;
    ForEachTickedDatabase(connection, [&](const QString& databaseName) {
        ChangeParametersIn(dataset, connection, databaseName);
    });
    // Reported after the walk, so it carries no database and comes after any stop line.
    Report(TInfoStep::Finished, QStringLiteral("Changing OLAP data has finished."));
}

void TMaintenanceSession::ChangeParametersIn(TkvDataset& dataset, TkvDatabase& connection,
                                             const QString& databaseName)
{
    try {
        // Every step is inside the try, so any failure, the open included, cancels the edit and is
        // reported, and the walk moves on to the next database.
        Rebind(dataset, connection, kParameterSelect);
        dataset.Open();
        // The heading goes out before RaiseOpenError, so a failed open shows it followed by the
        // error line.
        Report(TInfoStep::Change, QStringLiteral("Changing data in : ") + databaseName);
        RaiseOpenError(dataset);
        dataset.Edit();
        const auto assign = [&](const char* column, const QString& text) {
            dataset.FieldByName(QString::fromLatin1(column))->SetAsString(text);
        };
        // An empty field leaves its column as stored; only non-empty fields are assigned.
        if (!m_view.OlapServerText().isEmpty())
            assign("acOlapServer", m_view.OlapServerText());
        // The like-database box wins over the typed name. Example: with it ticked, database Sales
        // gets acOLAPDatabase set to Sales.
        if (m_view.OlapLikeDbChecked())
            assign("acOLAPDatabase", databaseName);
        else if (!m_view.OlapDatabaseText().isEmpty())
            assign("acOLAPDatabase", m_view.OlapDatabaseText());
        if (!m_view.HostUserText().isEmpty())
            assign("acHostingUser", m_view.HostUserText());
        const QString hostPassword = m_view.HostPasswordText();
        if (!hostPassword.isEmpty()) {
            // With the hash box ticked the password is scrambled as the column's 8-bit bytes
            // before it is stored; unticked, it is stored as typed.
            assign("acHostingPassword",
                   m_view.HashPasswordChecked()
                       ? ScrambleText(hostPassword, dataset, QStringLiteral("acHostingPassword"))
                       : hostPassword);
        }
        dataset.Post();
    } catch (const std::exception& error) {
        // Any unposted edit is dropped before the error line.
        dataset.Cancel();
        ReportError(TInfoStep::Change, QStringLiteral("     CHANGING DATA ERROR: "),
                    MessageOf(error));
    }
}

void TMaintenanceSession::OlapLikeDbChanged()
{
    // The typed OLAP database name is ignored while the box is ticked, so its field is disabled
    // then.
    m_view.SetOlapDatabaseEnabled(!m_view.OlapLikeDbChecked());
}

void TMaintenanceSession::HashPassword(int mode)
{
    if (!SignedOn()) {
        m_view.ShowWarning(QStringLiteral("Not connected!"));
        return;
    }
    if (!CheckSomeTicked())
        return;
    // mode is compared only with hmReset; any other value hashes.
    const QString notice =
        mode == hmReset
            ? QStringLiteral("This option will delete host password for all selected database(s).")
            : QStringLiteral(
                  "This option will hash written host password for all selected database(s).");
    if (!m_view.Confirm(notice + kCarriageReturn + QStringLiteral("Proceed with operation?")))
        return;

    m_view.InfoClear();
    // Repainted so the cleared pane shows before the walk begins.
    m_view.InfoRepaint();
    TkvDatabase connection;
    TkvDataset dataset;
    // The scramble must see the stored bytes whole, trailing blanks included, or hashing twice
    // would not give the stored password back.
    dataset.Options.TrimVarChar = false;
    ForEachTickedDatabase(connection, [&](const QString& databaseName) {
        HashPasswordIn(mode, dataset, connection, databaseName);
    });
    Report(TInfoStep::Finished, QString::fromLatin1(mode == hmReset ? "Reseting" : "Hashing") +
                                    QStringLiteral(" password has finished."));
}

void TMaintenanceSession::HashPasswordIn(int mode, TkvDataset& dataset, TkvDatabase& connection,
                                         const QString& databaseName)
{
    const QString column = QStringLiteral("acHostingPassword");
    const TInfoStep infoStep = mode == hmReset ? TInfoStep::Reset : TInfoStep::Hash;
    try {
        Rebind(dataset, connection, kPasswordSelect);
        dataset.Open();
        // Reset overwrites the column without reading it, and its heading goes out before the open
        // error is raised.
        if (mode == hmReset) {
            Report(infoStep, QStringLiteral("Reseting password in: ") + databaseName);
            RaiseOpenError(dataset);
            dataset.Edit();
            dataset.FieldByName(column)->SetAsString(QString());
            dataset.Post();
            return;
        }
        // In hash mode the open error comes before any heading, so a failed open shows only the
        // error line.
        RaiseOpenError(dataset);
        // A password of blanks only counts as none: it is left untouched and the database still
        // counts as done.
        if (dataset.FieldByName(column)->AsString().trimmed().isEmpty()) {
            Report(infoStep, QStringLiteral("     There is no password for: ") + databaseName);
            return;
        }
        Report(infoStep, QStringLiteral("Hashing password in: ") + databaseName);
        dataset.Edit();
        TField* field = dataset.FieldByName(column);
        // The scramble is its own inverse, so hashing an already hashed password gives back the
        // stored original.
        field->SetAsString(ScrambleText(field->AsString(), dataset, column));
        dataset.Post();
    } catch (const std::exception& error) {
        dataset.Cancel();
        ReportError(infoStep, QStringLiteral("     CHANGING DATA ERROR: "), MessageOf(error));
    }
}

} // namespace kestrin
