/*
 * Reads the four parameter columns of tZE_AnlyParameters from one sandbox database over a
 * TkvDatabase connection of its own, logged in with the sandbox credentials, and joins each row's
 * values with '|', writing NULL as "<null>". The tests compare these strings with what they expect
 * the session to have written.
 */
#include "tests/app/StoredParameters.h"

#include "dbaccess/kvDatabase.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

namespace kestrin::test {

QStringList StoredParameterRows(const SandboxServer& server, const QString& database)
{
    TkvDatabase db;
    db.Server = server.Server();
    db.Username = SandboxServer::Login();
    db.Password = SandboxServer::Password();
    db.DatabaseName = database;
    db.Connect();
    TkvDataset dataset;
    // Turned off so trailing blanks come back as stored, which the tests of blank and blank-padded
    // values depend on.
    dataset.Options.TrimVarChar = false;
    dataset.SetDatabase(&db);
    dataset.SQL.SetText(QStringLiteral("SELECT acOlapServer, acOLAPDatabase, acHostingUser, "
                                       "acHostingPassword FROM tZE_AnlyParameters"));
    dataset.Open();
    // A failed open records a test failure here and the function goes on to return an empty list.
    EXPECT_TRUE(dataset.Active()) << "reading back " << database.toStdString();
    QStringList rows;
    // Active is checked on every pass, so the loop ends if the dataset closes part way through.
    for (dataset.First(); dataset.Active() && !dataset.Eof(); dataset.Next()) {
        QStringList values;
        for (int i = 0; i < dataset.FieldCount(); ++i)
            values << (dataset.Fields(i)->IsNull() ? QStringLiteral("<null>")
                                                   : dataset.Fields(i)->AsString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace kestrin::test
