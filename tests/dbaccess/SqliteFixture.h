/*
 * Gives each test a TkvDatabase connected, through the SQLite3 ODBC driver chosen by the
 * KESTRIN_ODBC_DRIVER variable, to a new erp.db file in a temporary directory. The table tZE holds
 * two rows, the second with a null date. Exec runs a statement on that same connection, and
 * connects counts the BeforeConnect calls.
 */
#pragma once

#include "dbaccess/kvDatabase.h"
#include "tests/platform/odbc/PrintQString.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrin::test {

// A TkvDatabase over a fresh SQLite file through the SQLite ODBC driver.
class SqliteDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("KESTRIN_ODBC_DRIVER", "SQLite3");
        database.DatabaseName = dir.filePath("erp.db");
        database.BeforeConnect = [this](QObject*) { ++connects; };
        database.Connect();
        Exec("create table tZE (anQId integer primary key, acName varchar(30), anValue integer, "
             "anAmount float, adDate datetime)");
        Exec("insert into tZE values (1, 'first', 10, 1.5, '2024-01-02 03:04:05')");
        Exec("insert into tZE values (2, 'second', 20, 2.5, NULL)");
    }
    void TearDown() override { qunsetenv("KESTRIN_ODBC_DRIVER"); }

    void Exec(const QString& sql)
    {
        TMSQuery q;
        q.SetConnection(database.Connection());
        q.SQL.SetText(sql);
        q.Execute();
    }

    // Declared before database, so it is destroyed after it: the connection is gone before the
    // directory and its file are removed.
    QTemporaryDir dir;
    int connects = 0;
    TkvDatabase database;
};

} // namespace kestrin::test
