#include "tests/app/StoredParameters.h"

#include "dbaccess/kvDatabase.h"
#include "tests/support/SandboxServer.h"

#include <QStringList>

namespace kestrin::test {

QString StoredParameterRow(const SandboxServer& server, const QString& database)
{
    TkvDatabase db;
    db.Server = server.Server();
    db.Username = SandboxServer::Login();
    db.Password = SandboxServer::Password();
    db.DatabaseName = database;
    db.Connect();
    TkvDataset dataset;
    dataset.Options.TrimVarChar = false;
    dataset.SetDatabase(&db);
    dataset.SQL.SetText(QStringLiteral("SELECT acOlapServer, acOLAPDatabase, acHostingUser, "
                                       "acHostingPassword FROM tZE_AnlyParameters"));
    dataset.Open();
    QStringList values;
    for (int i = 0; dataset.Active() && !dataset.IsEmpty() && i < dataset.FieldCount(); ++i)
        values << dataset.Fields(i)->AsString();
    return values.join(QLatin1Char('|'));
}

} // namespace kestrin::test
