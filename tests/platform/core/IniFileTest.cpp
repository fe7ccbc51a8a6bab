/*
 * Checks IniFile reading. Section and key names match without regard to case, and an unreadable
 * integer, a missing key or a missing file returns the given default.
 */
#include "platform/core/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text mixes case and has a comment line, a non-numeric value, and a second section whose
    // server key must not be picked up.
    file.write("; comment\n[Database]\nServer = host,1433\nDATABASE_TYPE=2\nWindows_Auth=1\n"
               "Bad=x\n[other]\nserver=no\n");
    file.close();

    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("DATABASE", "SERVER", ""), QStringLiteral("host,1433"));
    EXPECT_EQ(ini.ReadInteger("database", "database_type", 1), 2);
    EXPECT_EQ(ini.ReadInteger("database", "bad", 7), 7);
    // The value 1 reads as true.
    EXPECT_TRUE(ini.ReadBool("DATABASE", "WINDOWS_AUTH", false));
    EXPECT_EQ(ini.ReadString("DATABASE", "missing", "def"), QStringLiteral("def"));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
}

TEST(IniFileTest, MissingFileReadsDefaults)
{
    const IniFile ini("/nonexistent/kestrin.ini");
    EXPECT_FALSE(ini.SectionExists("DATABASE"));
    EXPECT_EQ(ini.ReadInteger("DATABASE", "CONNECTION_TYPE", 1), 1);
}
