/*
 * Exercises TDataSet through TestDataSet, a subclass whose InternalOpen builds field definitions
 * and storage kinds from defs and whose FetchMore copies source rows into the record store, at
 * most blockSize per call. The tests show RecordCount growing as the cursor moves past the loaded
 * rows, so navigation pulls further blocks. Posting goes through InternalPost, which counts posts
 * or throws when refusePost is set. The tests cover navigation, typed reads, the edit, insert,
 * post and cancel states, assignment checks, text handlers, blob streams, Refresh and persistent
 * fields.
 */
#include "platform/data/DataSet.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Rows handed over a few at a time, like a cursor; posts are recorded and can be refused.
class TestDataSet : public TDataSet
{
public:
    // Field definitions, copied into FieldDefs in this order; a cell's column index in FetchMore
    // is its def's position here.
    std::vector<TFieldDef> defs;
    // Source rows, one Variant per def in the same order; a null Variant leaves its cell null.
    std::vector<std::vector<Variant>> rows;
    // Most rows one FetchMore call appends; the default of 100 loads the fixture's three rows in
    // one call.
    int blockSize = 100;
    bool refusePost = false;
    int posts = 0;

protected:
    void InternalOpen() override
    {
        std::vector<StorageKind> kinds;
        FieldDefs().Clear();
        for (const TFieldDef& def : defs) {
            FieldDefs().Add(def);
            kinds.push_back(StorageKindOf(def.DataType));
        }
        // One storage kind per def, in def order; m_next is rewound so each open reads the source
        // rows from the first again.
        Records().Reset(kinds);
        m_next = 0;
        // Open loads only the first block itself; later blocks come through further FetchMore
        // calls.
        FetchMore();
    }
    void InternalClose() override {}
    bool FetchMore() override
    {
        int fetched = 0;
        // Stops at the end of rows or after blockSize rows in this call, whichever comes first;
        // m_next carries over between calls, so each block continues where the last one stopped.
        for (; m_next < int(rows.size()) && fetched < blockSize; ++m_next, ++fetched) {
            const int row = Records().AppendRows(1);
            for (size_t c = 0; c < defs.size(); ++c) {
                const Variant& v = rows[m_next][c];
                // Skipping every setter leaves the appended cell null.
                if (v.IsNull())
                    continue;
                switch (Records().Kind(int(c))) {
                case StorageKind::Int32:
                    Records().SetInt32(row, int(c), v.AsInteger());
                    break;
                case StorageKind::Int64:
                    Records().SetInt64(row, int(c), v.AsInt64());
                    break;
                case StorageKind::Text8:
                    Records().SetData(row, int(c), v.AsString().toLatin1());
                    break;
                // UTF-16 text is stored as raw code units, two bytes each, so "abc" takes 6 bytes.
                case StorageKind::Text16: {
                    const QString text = v.AsString();
                    Records().SetData(row, int(c),
                                      QByteArrayView(reinterpret_cast<const char*>(text.utf16()),
                                                     text.size() * 2));
                    break;
                }
                case StorageKind::Bytes:
                    Records().SetData(row, int(c), v.AsBytes());
                    break;
                // Every other kind, the float column among them, is written as a double.
                default:
                    Records().SetDouble(row, int(c), v.AsFloat());
                    break;
                }
            }
        }
        // Returns whether this call appended anything: with three rows and blockSize 2, the calls
        // return true, true, then false.
        return fetched > 0;
    }
    void InternalPost() override
    {
        // The throw comes before the count, so a refused post leaves posts unchanged.
        if (refusePost)
            throw EDatabaseError(QStringLiteral("refused"));
        ++posts;
    }

private:
    // Index in rows of the next source row to hand over.
    int m_next = 0;
};

class DataSetTest : public ::testing::Test
{
protected:
    // Four columns: integer, 20-character string, float and blob. Record 2 has a null amount and
    // null data, and record 3 has null data.
    DataSetTest()
    {
        ds.defs = {{QStringLiteral("id"), TFieldType::ftInteger},
                   {QStringLiteral("name"), TFieldType::ftString, 20},
                   {QStringLiteral("amount"), TFieldType::ftFloat},
                   {QStringLiteral("data"), TFieldType::ftBlob}};
        ds.rows = {{1, "one", 1.5, QByteArray("\x01\x02", 2)},
                   {2, "two", Variant::Null(), Variant::Null()},
                   {3, "three", 3.0, Variant::Null()}};
    }

    // Walks from First until Eof, so it also pulls every remaining block and leaves the cursor at
    // Eof.
    std::vector<int> Ids()
    {
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids.push_back(ds.FieldByName("id")->AsInteger());
        return ids;
    }

    TestDataSet ds;
};

TEST_F(DataSetTest, NavigationFetchesBlocksAsTheCursorMoves)
{
    ds.blockSize = 2;
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2); // the first block only
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3); // Next past the end stays on the last record

    ds.First();
    EXPECT_TRUE(ds.Bof());
    // MoveBy returns how far it actually moved: from record 1 of 3, asking for 5 moves only 2.
    EXPECT_EQ(ds.MoveBy(5), 2);
    EXPECT_TRUE(ds.Eof());
    // Stepping back one from Eof moves a full record and clears Eof.
    EXPECT_EQ(ds.MoveBy(-1), -1);
    EXPECT_FALSE(ds.Eof());
    ds.SetRecNo(1);
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "one");
}

TEST_F(DataSetTest, FieldsReadTypedValuesAndNulls)
{
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 4);
    // Field names match regardless of case.
    EXPECT_EQ(ds.FieldByName("AMOUNT")->AsFloat(), 1.5);
    EXPECT_EQ(ds.FieldByName("data")->AsBytes(), QByteArray("\x01\x02", 2));
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("amount")->IsNull());
    // FindField answers nullptr for an unknown name, where FieldByName throws.
    EXPECT_EQ(ds.FindField("missing"), nullptr);
    try {
        ds.FieldByName("missing");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'missing' not found");
    }
}

// FieldText gives what AsString gives, viewing stored UTF-16 text where it lies and writing
// integers into the caller's buffer without taking new room for it.
TEST(DataSetFieldText, MatchesAsStringWithoutBuildingStoredText)
{
    TestDataSet ds;
    ds.defs = {{QStringLiteral("i"), TFieldType::ftInteger},
               {QStringLiteral("l"), TFieldType::ftLargeint},
               {QStringLiteral("w"), TFieldType::ftWideString, 20},
               {QStringLiteral("s"), TFieldType::ftString, 20},
               {QStringLiteral("f"), TFieldType::ftFloat}};
    // Extremes of both integer widths, a wide string outside Latin-1, empty strings and a row of
    // nulls, so each field is compared with AsString in every case.
    ds.rows = {
        {INT32_MIN, INT64_MIN, QStringLiteral("Čebelarstvo Žagar"), "abc", 1.5},
        {0, int64_t(9007199254740993), QString(), "", -2.25},
        {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}};
    ds.Open();
    QString buffer;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField& field = *ds.Fields(i);
            SCOPED_TRACE(field.FieldName().toStdString() + " of record " +
                         std::to_string(ds.RecNo()));
            EXPECT_EQ(field.AsStringView(buffer).toString(), field.AsString());
            EXPECT_EQ(field.IsNull(), field.Value().IsNull());
        }
    }
    ds.First();
    // Reserved up front so the integer text fits without the buffer growing; room records where
    // that storage starts.
    buffer.reserve(64);
    const QChar* room = buffer.constData();
    const QStringView wide = ds.FieldByName("w")->AsStringView(buffer);
    EXPECT_EQ(wide, u"Čebelarstvo Žagar");
    // The wide view must point outside the buffer, into the stored value itself.
    EXPECT_FALSE(wide.data() >= buffer.constData() &&
                 wide.data() < buffer.constData() + buffer.capacity());
    EXPECT_EQ(ds.FieldByName("i")->AsStringView(buffer), u"-2147483648");
    // An unchanged address shows the integer text was written into the reserved room and not into
    // a new allocation.
    EXPECT_EQ(buffer.constData(), room);

    // An edited value is read, not the stored one.
    ds.Edit();
    ds.FieldByName("w")->SetAsString(QStringLiteral("novo"));
    ds.FieldByName("i")->Clear();
    EXPECT_EQ(ds.FieldByName("w")->AsStringView(buffer), u"novo");
    EXPECT_TRUE(ds.FieldByName("i")->IsNull());
    EXPECT_EQ(ds.FieldByName("i")->AsStringView(buffer), u"");
}

TEST_F(DataSetTest, ClosedDatasetRefusesEditing)
{
    // Each of the three editing calls is tried through a pointer to member, all while the dataset
    // is still closed.
    for (auto op : {&TDataSet::Edit, &TDataSet::Append, &TDataSet::Insert}) {
        try {
            (ds.*op)();
            FAIL();
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        }
    }
}

TEST_F(DataSetTest, EditOnAnEmptyResultInserts)
{
    ds.rows.clear();
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.FieldByName("id")->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 9);
}

TEST_F(DataSetTest, PostStoresTheEditAndCancelDropsIt)
{
    ds.Open();
    ds.Edit();
    ds.FieldByName("name")->SetAsString("uno");
    // OldValue keeps the stored value while the edit is pending.
    EXPECT_EQ(ds.FieldByName("name")->OldValue().AsString(), "one");
    ds.Post();
    EXPECT_EQ(ds.posts, 1);
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "uno");

    ds.Edit();
    ds.FieldByName("name")->SetAsString("ein");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "uno");

    // A refused post leaves the record in edit mode with the edit intact.
    ds.refusePost = true;
    ds.Edit();
    ds.FieldByName("amount")->SetAsFloat(7);
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.FieldByName("amount")->AsFloat(), 7);
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd)
{
    ds.Open();
    // Insert on record 2 puts the new row in front of it, giving 1, 15, 2, 3; Append then adds 99
    // after the last record.
    ds.Next();
    ds.Insert();
    ds.FieldByName("id")->SetAsInteger(15);
    ds.Post();
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(99);
    ds.Post();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 15, 2, 3, 99}));
}

TEST_F(DataSetTest, AssignmentsAreCheckedAgainstTheField)
{
    ds.Open();
    EXPECT_THROW(ds.FieldByName("id")->SetAsInteger(1), EDatabaseError); // not editing
    ds.Edit();
    EXPECT_THROW(ds.FieldByName("id")->SetAsString("12x"), EConvertError);
    // Latin-1 is this dataset's 8-bit text: a character outside it is refused at once.
    EXPECT_THROW(ds.FieldByName("name")->SetAsString(QStringLiteral("\u0160")), EConvertError);
    // An empty string sets the float field to null instead of failing to convert.
    ds.FieldByName("amount")->SetAsString("");
    EXPECT_TRUE(ds.FieldByName("amount")->IsNull());
    // ReadOnly is checked even while the record is being edited.
    ds.FieldByName("id")->ReadOnly = true;
    try {
        ds.FieldByName("id")->SetAsInteger(5);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'id' cannot be modified");
    }
}

TEST_F(DataSetTest, SetTextGoesThroughTheHandler)
{
    ds.Open();
    ds.Edit();
    TField* amount = ds.FieldByName("amount");
    // The handler appends "5", so "2," becomes "2,5", which reads as 2.5 under the comma decimal
    // separator that ScopedFormatSettings sets below.
    amount->OnSetText = [](TField* f, const QString& text) { f->SetAsString(text + "5"); };
    ScopedFormatSettings comma({QLatin1Char(','), QLatin1Char('.')});
    amount->SetText("2,");
    EXPECT_EQ(amount->AsFloat(), 2.5);
}

TEST_F(DataSetTest, BlobStreamReadsAndReplacesOnClose)
{
    ds.Open();
    auto reader = ds.CreateBlobStream(ds.FieldByName("data"), TBlobStreamMode::bmRead);
    EXPECT_EQ(reader->readAll(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(ds.ReadBlob(ds.FieldByName("data")), QByteArray("\x01\x02", 2));
    // A write stream needs an edit or insert state, and the dataset is only browsing here.
    EXPECT_THROW(ds.CreateBlobStream(ds.FieldByName("data"), TBlobStreamMode::bmWrite),
                 EDatabaseError);

    ds.Edit();
    {
        // The writer lives only inside this block; the field takes the new bytes once the stream
        // is destroyed, before any Post.
        auto writer = ds.CreateBlobStream(ds.FieldByName("data"), TBlobStreamMode::bmWrite);
        writer->write("new");
        EXPECT_EQ(ds.FieldByName("data")->AsBytes(), QByteArray("\x01\x02", 2)); // not yet
    }
    EXPECT_EQ(ds.FieldByName("data")->AsBytes(), "new");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("data")->AsBytes(), "new");
}

TEST_F(DataSetTest, RefreshKeepsThePositionWhereItCan)
{
    ds.Open();
    ds.Last();
    // Dropping the last source row before Refresh leaves the old record number 3 out of range, so
    // the cursor lands on 2.
    ds.rows.pop_back();
    ds.Refresh();
    EXPECT_EQ(ds.RecNo(), 2); // the old third record is gone
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 2);
    ds.rows.clear();
    ds.Refresh();
    EXPECT_TRUE(ds.IsEmpty());
    // An empty result reports record number 0.
    EXPECT_EQ(ds.RecNo(), 0);
    ds.rows = {{7, "seven", 7.0, Variant::Null()}};
    ds.Refresh(); // rows again: the first one is current
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 7);
}

TEST_F(DataSetTest, PersistentFieldsSurviveCloseAndBindByName)
{
    // A field added before Open is the only field the dataset then has; it binds to the "name"
    // column regardless of case.
    TField* name = ds.AddField("NAME", TFieldType::ftString, 20);
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(name->AsString(), "one");
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 1);
    // After Close the field object remains but has no record behind it, so it reads as null.
    EXPECT_TRUE(name->IsNull());
    ds.AddField("nosuch", TFieldType::ftInteger);
    try {
        ds.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'nosuch' not found");
    }
    // A failed bind leaves the dataset closed.
    EXPECT_FALSE(ds.Active());
}

} // namespace
} // namespace kestrin
