// The product's own data access layer against the sandbox: decimals come back as written.
#include "dbaccess/kvDatabase.h"
#include "platform/core/Exceptions.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

// Values are written as SQL text, read through TkvDataset, and compared as text. "1.005" and "0"
// come back without padding to scale 4.
TEST(SandboxDataLayer, ReadsDecimalsAsWritten)
{
    const auto server = SandboxServer::Start(false);
    if (!server) {
        GTEST_SKIP() << "kestrin-sandbox is not built";
    }
    // decimal(18,4) is the widest the layer keeps as a scaled integer.
    const char* values[] = {"-99999999999999.9999", "-0.0001", "0", "1.005", "12345678901234.5678"};
    server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Amounts"));
    QString insert = QStringLiteral("CREATE TABLE tAmount (anId int, anValue decimal(18,4)); "
                                    "INSERT INTO tAmount VALUES ");
    // The first tuple gets no comma. For example, i=0 gives "(0, -99999999999999.9999)" and i=1
    // appends ", (1, -0.0001)".
    for (int i = 0; i < int(std::size(values)); ++i) {
        insert += QStringLiteral("%1(%2, %3)")
                      .arg(i == 0 ? QString() : QStringLiteral(", "))
                      .arg(i)
                      .arg(QLatin1String(values[i]));
    }
    server->Execute(QStringLiteral("Amounts"), insert);

    TkvDatabase db;
    db.Server = server->Server();
    db.Username = SandboxServer::Login();
    db.Password = SandboxServer::Password();
    db.DatabaseName = QStringLiteral("Amounts");
    db.Connect();
    TkvDataset dataset;
    // The dataset needs its database set and connected before Open.
    dataset.SetDatabase(&db);
    dataset.SQL.SetText(QStringLiteral("SELECT anValue FROM tAmount ORDER BY anId"));
    dataset.Open();
    // Stops here if the query did not open, so the loop never runs on an inactive dataset.
    ASSERT_TRUE(dataset.Active());
    QStringList read;
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        read << dataset.Fields(0)->AsString();
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("-99999999999999.9999"), QStringLiteral("-0.0001"),
                                 QStringLiteral("0"), QStringLiteral("1.005"),
                                 QStringLiteral("12345678901234.5678")}));
}

// Decimals wider than a scaled 64-bit integer: each row holds one value in four columns' worth of
// precision and scale, as the server writes it out.
struct WideRow
{
    // decimal(19,4), one digit past the scaled limit. 922337203685477.5807 and
    // -922337203685477.5808 are the int64 maximum and minimum divided by 10^4.
    const char* d19_4;
    const char* d28_10;
    // decimal(38,0): up to 38 integer digits, with no fraction.
    const char* d38_0;
    // decimal(38,38): all digits are fraction, so values lie strictly between -1 and 1.
    const char* d38_38;
};

// Rows are inserted with anId equal to their index, 0 to 3. The last row's nullptr entries become
// SQL NULL in every column.
constexpr WideRow kWideRows[] = {
    {"922337203685477.5807", "123456789012345678.0123456789",
     "99999999999999999999999999999999999999", "0.99999999999999999999999999999999999999"},
    {"-922337203685477.5808", "-999999999999999999.9999999999",
     "-12345678901234567890123456789012345678", "-0.00000000000000000000000000000000000001"},
    {"0.0001", "0.0000000001", "1", "0.12345678901234567890123456789012345678"},
    {nullptr, nullptr, nullptr, nullptr},
};

class SandboxWideDecimals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = SandboxServer::Start(false);
        if (!m_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
        m_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Wide"));
        QString sql =
            QStringLiteral("CREATE TABLE tWide (anId int, a decimal(19,4), b decimal(28,10), "
                           "c decimal(38,0), d decimal(38,38)); ");
        for (int i = 0; i < int(std::size(kWideRows)); ++i) {
            const WideRow& r = kWideRows[i];
            // Maps nullptr to the SQL keyword NULL, so one format string serves every row, the
            // null row included.
            const auto v = [](const char* text) {
                return text ? QLatin1String(text) : QLatin1String("NULL");
            };
            sql += QStringLiteral("INSERT INTO tWide VALUES (%1, %2, %3, %4, %5); ")
                       .arg(i)
                       .arg(v(r.d19_4), v(r.d28_10), v(r.d38_0), v(r.d38_38));
        }
        m_server->Execute(QStringLiteral("Wide"), sql);
        m_db.Server = m_server->Server();
        m_db.Username = SandboxServer::Login();
        m_db.Password = SandboxServer::Password();
        m_db.DatabaseName = QStringLiteral("Wide");
        m_db.Connect();
        m_dataset.SetDatabase(&m_db);
        // The query is only set here. Each test or ReadAll opens it.
        m_dataset.SQL.SetText(QStringLiteral("SELECT anId, a, b, c, d FROM tWide ORDER BY anId"));
    }

    // Every value as the layer reads it, row by row: "NULL" for a null.
    QStringList ReadAll()
    {
        // Close then Open re-runs the query, so the result reflects what the server holds after a
        // Post.
        m_dataset.Close();
        m_dataset.Open();
        QStringList read;
        for (m_dataset.First(); !m_dataset.Eof(); m_dataset.Next()) {
            // Column 0 is anId and is skipped. The list is four entries per row in column order a,
            // b, c, d.
            for (int column = 1; column <= 4; ++column) {
                TField* field = m_dataset.Fields(column);
                read << (field->IsNull() ? QStringLiteral("NULL") : field->AsString());
            }
        }
        return read;
    }

    // Uses the same order as ReadAll, so the entry for row r and column k sits at index 4*r+k.
    static QStringList Expected()
    {
        QStringList expected;
        for (const WideRow& r : kWideRows) {
            for (const char* text : {r.d19_4, r.d28_10, r.d38_0, r.d38_38})
                expected << (text ? QLatin1String(text) : QLatin1String("NULL"));
        }
        return expected;
    }

    std::unique_ptr<SandboxServer> m_server;
    TkvDatabase m_db;
    TkvDataset m_dataset;
};

TEST_F(SandboxWideDecimals, ReadBackExactly)
{
    EXPECT_EQ(ReadAll(), Expected());
    // ReadAll leaves the cursor at Eof. First returns to row 0.
    m_dataset.First();
    // decimal(19,4) is one digit too wide for a scaled integer, so it is reported as ftFMTBcd.
    EXPECT_EQ(m_dataset.Fields(1)->DataType(), TFieldType::ftFMTBcd);
    // AsFloat gives only a double approximation. EXPECT_DOUBLE_EQ compares within a few ULPs
    // against a literal that also rounds to double.
    EXPECT_DOUBLE_EQ(m_dataset.Fields(2)->AsFloat(), 123456789012345678.0123456789);
}

TEST_F(SandboxWideDecimals, EditAndPostKeepOtherValuesExact)
{
    // SetUp only sets the SQL, so the dataset is opened here.
    m_dataset.Open();
    m_dataset.First();
    m_dataset.Edit();
    // Without a key the row is found again by all its old values: none may have passed
    // through a double.
    m_dataset.Fields(3)->SetAsString(QStringLiteral("-99999999999999999999999999999999999999"));
    // A double 0.5 is read back padded to the column's scale of 38 digits.
    m_dataset.Fields(4)->SetValue(Variant(0.5));
    m_dataset.Post();
    QStringList expected = Expected();
    // Row 0 columns c and d, at indexes 2 and 3 by the 4*r+k layout.
    expected[2] = QStringLiteral("-99999999999999999999999999999999999999");
    expected[3] = QStringLiteral("0.50000000000000000000000000000000000000");
    EXPECT_EQ(ReadAll(), expected);

    m_dataset.First();
    m_dataset.Edit();
    // Text that is not a number raises EConvertError. Cancel then drops the edit, leaving row 0 as
    // posted.
    EXPECT_THROW(m_dataset.Fields(2)->SetAsString(QStringLiteral("1.2.3")), EConvertError);
    m_dataset.Cancel();
}

} // namespace
} // namespace kestrin::test
