/*
 * Builds connection strings from ConnectionSettings and reads them back with a local parser that
 * splits keywords and braced values the way each driver does. The checks cover values holding
 * separators, quotes or braces, server and port forms for each driver, option keywords, and a
 * table of encryption settings that either map to keywords or are refused. For FreeTDS with a CA
 * file, they also check the section written to the process's freetds.conf. Smaller tests cover
 * reading encryption mode names and stripping bracketed driver prefixes from messages.
 */
#include "platform/odbc/ConnectionString.h"

#include "platform/core/Exceptions.h"
#include "platform/odbc/OdbcApi.h"

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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
        // A key runs up to the next '='; once no '=' is left, any trailing text is ignored.
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        // Keys are upper-cased, so the checks below look up "UID", "PWD" and so on.
        const QString key = text.mid(i, eq - i).toUpper();
        QString value;
        i = eq + 1;
        // A value opening with '{' runs to its closing '}'. With decodesDoubledBrace, "}}" adds
        // one '}' and goes on, so "{a}}b}" gives "a}b"; without it the same text gives "a".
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
            // Anything after the closing brace up to the next ';' is dropped, and so is the rest
            // of the text when no ';' follows.
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            i = semi < 0 ? text.size() : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            // An unbraced value ends at the first ';' or at the end of the text.
            value = text.mid(i, semi < 0 ? -1 : semi - i);
            i = semi < 0 ? text.size() : semi + 1;
        }
        attributes[key] = value;
    }
    return attributes;
}

// Values holding ';', '=', quotes and braces, each of which would add or change an attribute if
// written into the string as it is.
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
            // Target 0 puts the value in the username and 1 in the password; the other field gets
            // a plain value.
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
                // Parsing the way this driver does shows whether the value stayed whole: any split
                // would change UID, PWD or SERVER.
                const auto attributes = Parse(text, !freeTds);
                EXPECT_EQ(attributes.at("UID"), s.username) << driver << " " << raw;
                EXPECT_EQ(attributes.at("PWD"), s.password) << driver << " " << raw;
                EXPECT_EQ(attributes.at("SERVER"), "db.local") << driver << " " << raw;
                // No database was set, so none may appear, not even one produced by a value.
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
        // The count check guards at(), which throws on a missing key.
        EXPECT_EQ(attributes.count("PORT") ? attributes.at("PORT") : "", c.expectedPort)
            << c.server;
        if (DriverKindOf(c.driver) == DriverKind::FreeTDS) {
            EXPECT_EQ(attributes.at("TDS_VERSION"), "7.4");
            EXPECT_EQ(attributes.at("CLIENTCHARSET"), "CP1250");
        }
    }
    ConnectionSettings bad;
    bad.driver = "FreeTDS";
    // A port that is not a number is refused instead of being passed on.
    bad.server = "host,port";
    EXPECT_THROW(BuildConnectionString(bad), EDatabaseError);
}

TEST(ConnectionStringTest, OptionsMapToTheDriversAttributes)
{
    ConnectionSettings s;
    s.driver = "ODBC Driver 18 for SQL Server";
    s.server = "h";
    // Windows authentication sends TRUSTED_CONNECTION and leaves out the username, even though one
    // is set.
    s.windowsAuthentication = true;
    s.encryption.mode = EncryptMode::Mandatory;
    s.multipleActiveResultSets = true;
    s.autoTranslate = false;
    s.username = "ignored";
    auto attributes = Parse(BuildConnectionString(s), true);
    EXPECT_EQ(attributes.at("TRUSTED_CONNECTION"), "yes");
    EXPECT_EQ(attributes.count("UID"), 0u);
    EXPECT_EQ(attributes.at("ENCRYPT"), "yes");
    EXPECT_EQ(attributes.at("MARS_CONNECTION"), "yes");
    EXPECT_EQ(attributes.at("AUTOTRANSLATE"), "no");
    // Under FreeTDS the same mandatory encryption is spelled ENCRYPTION=require.
    s.driver = "FreeTDS";
    attributes = Parse(BuildConnectionString(s), false);
    EXPECT_EQ(attributes.at("ENCRYPTION"), "require");
    EXPECT_EQ(attributes.at("MARS_CONNECTION"), "yes");
}

// How a case sets up its CA file: none, an existing empty file, a path never created, or an
// existing file whose name holds a ';'.
enum class CaFile { None, Readable, Missing, WithSemicolon };

struct EncryptionCase
{
    const char* name;
    const char* driver;
    const char* server;
    EncryptMode mode;
    bool trust;
    CaFile caFile;
    const char* encryptKeyword; // with its value, e.g. "ENCRYPTION=request"; nullptr: refused
    const char* trustValue;     // TrustServerCertificate's value, nullptr when not sent
    const char* refusal;        // part of the error
};

// With FreeTDS, trusting the certificate changes nothing that is sent, a CA file combined with
// trust is refused, and strict mode is refused. The other driver sends TrustServerCertificate in
// each accepted case, maps strict to ENCRYPT=strict and refuses a CA file.
constexpr EncryptionCase kEncryptionCases[] = {
    {"FreeTdsOptional", "FreeTDS", "h,1433", EncryptMode::Optional, false, CaFile::None,
     "ENCRYPTION=request", nullptr, nullptr},
    {"FreeTdsMandatory", "FreeTDS", "h,1433", EncryptMode::Mandatory, false, CaFile::None,
     "ENCRYPTION=require", nullptr, nullptr},
    {"FreeTdsTrustsAnyway", "FreeTDS", "h,1433", EncryptMode::Mandatory, true, CaFile::None,
     "ENCRYPTION=require", nullptr, nullptr},
    {"FreeTdsCaFile", "FreeTDS", "h,1433", EncryptMode::Optional, false, CaFile::Readable,
     "ENCRYPTION=request", nullptr, nullptr},
    {"FreeTdsStrict", "FreeTDS", "h", EncryptMode::Strict, false, CaFile::None, nullptr, nullptr,
     "cannot encrypt strictly"},
    {"CaFileAndTrust", "FreeTDS", "h", EncryptMode::Mandatory, true, CaFile::Readable, nullptr,
     nullptr, "exclude each other"},
    {"CaFileMissing", "FreeTDS", "h", EncryptMode::Mandatory, false, CaFile::Missing, nullptr,
     nullptr, "cannot be read"},
    // freetds.conf would read the rest as a comment, or a line break as a new setting.
    {"CaFileNameBreaksTheConfiguration", "FreeTDS", "h", EncryptMode::Mandatory, false,
     CaFile::WithSemicolon, nullptr, nullptr, "FreeTDS's configuration cannot hold"},
    {"ServerNameBreaksTheConfiguration", "FreeTDS", "h\nport = 1\nca file = /x",
     EncryptMode::Mandatory, false, CaFile::Readable, nullptr, nullptr,
     "FreeTDS's configuration cannot hold"},
    {"MicrosoftOptional", "ODBC Driver 18 for SQL Server", "h", EncryptMode::Optional, false,
     CaFile::None, "ENCRYPT=no", "no", nullptr},
    {"MicrosoftMandatoryTrusting", "ODBC Driver 18 for SQL Server", "h", EncryptMode::Mandatory,
     true, CaFile::None, "ENCRYPT=yes", "yes", nullptr},
    {"MicrosoftStrict", "ODBC Driver 18 for SQL Server", "h", EncryptMode::Strict, false,
     CaFile::None, "ENCRYPT=strict", "no", nullptr},
    {"MicrosoftCaFile", "ODBC Driver 18 for SQL Server", "h", EncryptMode::Mandatory, false,
     CaFile::Readable, nullptr, nullptr, "takes no CA file"},
};

class EncryptionSettingsTest : public ::testing::TestWithParam<EncryptionCase>
{
};

TEST_P(EncryptionSettingsTest, MapToTheDriversKeywordsOrAreRefused)
{
    const EncryptionCase& c = GetParam();
    QTemporaryDir folder;
    ConnectionSettings s;
    s.driver = QString::fromLatin1(c.driver);
    s.server = QString::fromLatin1(c.server);
    s.username = "u";
    s.password = "p";
    s.encryption.mode = c.mode;
    s.encryption.trustServerCertificate = c.trust;
    // The semicolon name gives a file that exists but whose path cannot be written into
    // freetds.conf.
    const QString name = c.caFile == CaFile::WithSemicolon ? "ca;x.pem" : "ca.pem";
    s.encryption.caFile = c.caFile == CaFile::None ? QString() : folder.filePath(name);
    // Opening for writing creates the file empty; only these two cases need it on disk.
    if (c.caFile == CaFile::Readable || c.caFile == CaFile::WithSemicolon) {
        QFile file(s.encryption.caFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A null keyword marks a case that must be refused with refusal somewhere in the message.
    if (!c.encryptKeyword) {
        try {
            BuildConnectionString(s);
            ADD_FAILURE() << "not refused";
        } catch (const EDatabaseError& error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(c.refusal)))
                << error.Message().toStdString();
        }
        return;
    }
    const auto attributes =
        Parse(BuildConnectionString(s), DriverKindOf(s.driver) != DriverKind::FreeTDS);
    // "ENCRYPTION=request" splits into the key to look up and its expected value.
    const QStringList keyword = QString::fromLatin1(c.encryptKeyword).split(QLatin1Char('='));
    EXPECT_EQ(attributes.at(keyword[0]), keyword[1]);
    EXPECT_EQ(attributes.count("TRUSTSERVERCERTIFICATE"), c.trustValue ? 1u : 0u);
    if (c.trustValue) {
        EXPECT_EQ(attributes.at("TRUSTSERVERCERTIFICATE"), QString::fromLatin1(c.trustValue));
    }
    // Without a CA file, no SERVERNAME is sent.
    if (c.caFile == CaFile::None) {
        EXPECT_EQ(attributes.count("SERVERNAME"), 0u);
        return;
    }
    // The server and the CA file go to a section of the process's own freetds.conf.
    EXPECT_EQ(attributes.count("SERVER"), 0u);
    // FREETDSCONF names the configuration file. The section must hold the host and port split from
    // "h,1433", the CA file path and hostname checking, under the SERVERNAME that was sent.
    QFile config(qEnvironmentVariable("FREETDSCONF"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(config.readAll());
    const QString section = QStringLiteral("[%1]\n\thost = h\n\tport = 1433\n\tca file = %2\n"
                                           "\tcheck certificate hostname = yes\n")
                                .arg(attributes.at("SERVERNAME"), s.encryption.caFile);
    EXPECT_TRUE(text.contains(section)) << text.toStdString();
}

// Each table row runs as its own test, named by its name field.
INSTANTIATE_TEST_SUITE_P(Table, EncryptionSettingsTest, ::testing::ValuesIn(kEncryptionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ConnectionStringTest, EncryptModesAreReadByTheirNames)
{
    // Names match regardless of case and surrounding spaces; anything else, the empty string
    // included, gives nullopt.
    EXPECT_EQ(EncryptModeFromName("optional"), EncryptMode::Optional);
    EXPECT_EQ(EncryptModeFromName("Mandatory"), EncryptMode::Mandatory);
    EXPECT_EQ(EncryptModeFromName(" STRICT "), EncryptMode::Strict);
    EXPECT_EQ(EncryptModeFromName("yes"), std::nullopt);
    EXPECT_EQ(EncryptModeFromName(""), std::nullopt);
}

TEST(ConnectionStringTest, DriverPrefixesAreStrippedFromMessages)
{
    // Each leading bracketed prefix is removed, while brackets later in the message are kept.
    EXPECT_EQ(odbc::StripPrefixes("[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'."),
              "Login failed for user 'sa'.");
    EXPECT_EQ(odbc::StripPrefixes("[SQLite]no such table: x"), "no such table: x");
    EXPECT_EQ(odbc::StripPrefixes("plain [not a prefix]"), "plain [not a prefix]");
}

} // namespace
} // namespace kestrin
