#include "platform/odbc/ConnectionString.h"

#include "platform/core/Exceptions.h"
#include "platform/odbc/OdbcApi.h"

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrin {
namespace {

// Reads a connection string as a driver does: braced values, the last repeated keyword wins.
// FreeTDS 1.3.17 ends a braced value at the first '}'; standard drivers read "}}" as '}'.
std::map<QString, QString> Parse(const QString& text, bool decodesDoubledBrace)
{
    std::map<QString, QString> attributes;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).toUpper();
        QString value;
        i = eq + 1;
        if (i < text.size() && text[i] == QLatin1Char('{')) {
            ++i;
            while (i < text.size()) {
                if (text[i] == QLatin1Char('}')) {
                    if (decodesDoubledBrace && i + 1 < text.size() &&
                        text[i + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            i = semi < 0 ? text.size() : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            value = text.mid(i, semi < 0 ? -1 : semi - i);
            i = semi < 0 ? text.size() : semi + 1;
        }
        attributes[key] = value;
    }
    return attributes;
}

const char* const hostileValues[] = {
    "plain",
    "a;UID=evil",
    "x=y",
    "{braced",
    "quote\"s",
    "it's",
    "semi;colon;PWD=stolen",
    "{a}};UID=evil}",
    "}",
    "trailing}",
};

TEST(ConnectionStringTest, NoValueChangesAnotherAttribute)
{
    for (const char* driver : {"FreeTDS", "ODBC Driver 18 for SQL Server"}) {
        const bool freeTds = DriverKindOf(driver) == DriverKind::FreeTDS;
        for (const char* raw : hostileValues) {
            const QString value = QString::fromUtf8(raw);
            for (int target = 0; target < 2; ++target) {
                ConnectionSettings s;
                s.driver = driver;
                s.server = "db.local";
                s.username = target == 0 ? value : "sa";
                s.password = target == 1 ? value : "secret";
                QString text;
                try {
                    text = BuildConnectionString(s);
                } catch (const EDatabaseError& e) {
                    // Only a value this driver cannot carry is refused, and never quoted back.
                    EXPECT_TRUE(freeTds && value.contains(QLatin1Char('}'))) << raw;
                    if (value.size() > 1) {
                        EXPECT_FALSE(e.Message().contains(value)) << e.Message().toStdString();
                    }
                    continue;
                }
                const auto attributes = Parse(text, !freeTds);
                EXPECT_EQ(attributes.at("UID"), s.username) << driver << " " << raw;
                EXPECT_EQ(attributes.at("PWD"), s.password) << driver << " " << raw;
                EXPECT_EQ(attributes.at("SERVER"), "db.local") << driver << " " << raw;
                EXPECT_EQ(attributes.count("DATABASE"), 0u);
            }
        }
    }
}

TEST(ConnectionStringTest, ServerFormsMapToEachDriversKeywords)
{
    struct Case
    {
        const char* driver;
        const char* server;
        const char* expectedServer;
        const char* expectedPort; // "" when there is no PORT keyword
    };
    const Case cases[] = {
        {"FreeTDS", "host", "host", ""},
        {"FreeTDS", "host,1433", "host", "1433"},
        {"FreeTDS", "host\\SQLEXPRESS", "host\\SQLEXPRESS", ""},
        {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "10.0.0.1, 1500", "10.0.0.1", "1500"},
        {"ODBC Driver 18 for SQL Server", "host,1433", "host,1433", ""},
        {"ODBC Driver 18 for SQL Server", "host\\inst", "host\\inst", ""},
    };
    for (const Case& c : cases) {
        ConnectionSettings s;
        s.driver = c.driver;
        s.server = c.server;
        s.clientCharset = "CP1250";
        const QString text = BuildConnectionString(s);
        const auto attributes = Parse(text, DriverKindOf(c.driver) != DriverKind::FreeTDS);
        EXPECT_EQ(attributes.at("SERVER"), c.expectedServer) << c.server;
        EXPECT_EQ(attributes.count("PORT") ? attributes.at("PORT") : "", c.expectedPort)
            << c.server;
        if (DriverKindOf(c.driver) == DriverKind::FreeTDS) {
            EXPECT_EQ(attributes.at("TDS_VERSION"), "7.4");
            EXPECT_EQ(attributes.at("CLIENTCHARSET"), "CP1250");
        }
    }
    ConnectionSettings bad;
    bad.driver = "FreeTDS";
    bad.server = "host,port";
    EXPECT_THROW(BuildConnectionString(bad), EDatabaseError);
}

TEST(ConnectionStringTest, OptionsMapToTheDriversAttributes)
{
    ConnectionSettings s;
    s.driver = "ODBC Driver 18 for SQL Server";
    s.server = "h";
    s.windowsAuthentication = true;
    s.encrypt = true;
    s.multipleActiveResultSets = true;
    s.autoTranslate = false;
    s.username = "ignored";
    auto attributes = Parse(BuildConnectionString(s), true);
    EXPECT_EQ(attributes.at("TRUSTED_CONNECTION"), "yes");
    EXPECT_EQ(attributes.count("UID"), 0u);
    EXPECT_EQ(attributes.at("ENCRYPT"), "yes");
    EXPECT_EQ(attributes.at("MARS_CONNECTION"), "yes");
    EXPECT_EQ(attributes.at("AUTOTRANSLATE"), "no");
    s.driver = "FreeTDS";
    attributes = Parse(BuildConnectionString(s), false);
    EXPECT_EQ(attributes.at("ENCRYPTION"), "require");
    EXPECT_EQ(attributes.at("MARS_CONNECTION"), "yes");
}

TEST(ConnectionStringTest, DriverPrefixesAreStrippedFromMessages)
{
    EXPECT_EQ(odbc::StripPrefixes("[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'."),
              "Login failed for user 'sa'.");
    EXPECT_EQ(odbc::StripPrefixes("[SQLite]no such table: x"), "no such table: x");
    EXPECT_EQ(odbc::StripPrefixes("plain [not a prefix]"), "plain [not a prefix]");
}

} // namespace
} // namespace kestrin
