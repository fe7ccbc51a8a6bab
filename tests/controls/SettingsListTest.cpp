/*
 * Tests the settings list installed in the user slot. Each test copies its lines into a StringList
 * and installs that list in the ktUser slot. It then calls SaveIniKeyValue or LoadIniKeyValue with
 * a slot type and checks the list's lines or the value returned. TearDown empties the slot again,
 * so no later test sees a list that has already been destroyed.
 */
#include "controls/kvcxCommon.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Installs a user list for one test and empties the slot again.
class SettingsListTest : public testing::Test
{
protected:
    // Assign runs before the list is installed, so the slot only ever points at a list that
    // already holds this case's lines. Calling Install again replaces the previous case's lines
    // rather than adding to them.
    void Install(const QStringList& lines)
    {
        list.Assign(lines);
        InstallIniKeyList(TIniKeyType::ktUser, &list);
    }
    // The list is a fixture member and dies with the fixture. Clearing the slot here keeps it from
    // pointing at a destroyed list once the test ends.
    void TearDown() override { InstallIniKeyList(TIniKeyType::ktUser, nullptr); }

    StringList list;
};

} // namespace

TEST_F(SettingsListTest, SaveWritesChangesAndMarksTheListModified)
{
    struct Case
    {
        const char* name;
        QStringList before;
        const char* key;
        const char* value;
        QStringList after;
    };
    // Key matching ignores case, so EDTSERVER finds edtServer. A save that stores the same value
    // leaves Modified=F, while any real change sets it to T. An empty value removes an existing
    // entry but appends "key=" when there is none. A list without a Modified line gains none, and
    // a blank name changes nothing at all.
    const Case cases[] = {
        {"no entry",
         {"Modified=F", "other=1"},
         "edtServer",
         "srv",
         {"Modified=T", "other=1", "edtServer=srv"}},
        {"same value",
         {"Modified=F", "edtServer=srv"},
         "EDTSERVER",
         "srv",
         {"Modified=F", "edtServer=srv"}},
        {"changed value",
         {"Modified=F", "edtServer=srv"},
         "edtServer",
         "Srv",
         {"Modified=T", "edtServer=Srv"}},
        {"empty value over a value without =",
         {"Modified=F", "edtServer=srv"},
         "edtServer",
         "",
         {"Modified=T"}},
        // The stored value is not cut down to its part before "=": an empty value removes it.
        {"empty value over a value with =",
         {"Modified=F", "edtServer=a=b"},
         "edtServer",
         "",
         {"Modified=T"}},
        {"empty value without entry",
         {"Modified=F"},
         "edtServer",
         "",
         {"Modified=T", "edtServer="}},
        // The saved value is never taken for the marker.
        {"empty list", {}, "edtServer", "srv", {"edtServer=srv"}},
        {"blank name", {"Modified=F"}, "  ", "srv", {"Modified=F"}},
    };
    // One fixture list serves every case, and Install reassigns it on each pass, so no case sees
    // another case's writes.
    for (const Case& c : cases) {
        Install(c.before);
        SaveIniKeyValue(TIniKeyType::ktUser, QString::fromLatin1(c.key),
                        QString::fromLatin1(c.value));
        EXPECT_EQ(list.Lines(), c.after) << c.name;
    }
}

TEST_F(SettingsListTest, SaveWithoutListOrKeyTypeTouchesNothing)
{
    Install({"Modified=F"});
    SaveIniKeyValue(TIniKeyType::ktNone, QStringLiteral("edtServer"), QStringLiteral("srv"));
    SaveIniKeyValue(TIniKeyType::ktMachine, QStringLiteral("edtServer"), QStringLiteral("srv"));
    EXPECT_EQ(list.Lines(), QStringList{"Modified=F"});
    // Nothing was ever installed for ktMachine, so the save for that slot had no list to write to
    // and returned without adding one.
    EXPECT_EQ(IniKeyList(TIniKeyType::ktMachine), nullptr);
}

TEST_F(SettingsListTest, LoadReturnsTheStoredValueOrTheDefault)
{
    Install({"Modified=F", "edtServer=srv", "edtEmpty="});
    struct Case
    {
        TIniKeyType type;
        const char* key;
        const char* expected;
    };
    // A stored empty value comes back empty rather than as the default. A missing key, a blank
    // name, ktNone and a slot with no list installed (ktCompany) all fall back to "def".
    const Case cases[] = {
        {TIniKeyType::ktUser, "EDTSERVER", "srv"}, {TIniKeyType::ktUser, "edtEmpty", ""},
        {TIniKeyType::ktUser, "missing", "def"},   {TIniKeyType::ktUser, " ", "def"},
        {TIniKeyType::ktNone, "edtServer", "def"}, {TIniKeyType::ktCompany, "edtServer", "def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadIniKeyValue(c.type, QString::fromLatin1(c.key), QStringLiteral("def")),
                  QString::fromLatin1(c.expected))
            << c.key << " in slot " << int(c.type);
}
