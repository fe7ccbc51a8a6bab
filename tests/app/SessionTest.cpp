// The maintenance session without a server: sign-on checks, ticking, and refusals.
#include "app/MaintenanceSession.h"
#include "tests/app/RecordingView.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::RecordingView;

namespace {

// Runs the session against RecordingView alone; with no sign-on, tests fill the list straight into
// the view.
class SessionTest : public testing::Test
{
protected:
    void SetUp() override { session.Start(); }
    void TearDown() override { session.Shutdown(); }

    // Appends names with their tick state to the view's list, as a sign-on would leave them.
    void Fill(std::initializer_list<std::pair<const char*, bool>> items)
    {
        for (const auto& [name, ticked] : items)
            view.list.push_back({QString::fromUtf8(name), ticked});
    }

    RecordingView view;
    TMaintenanceSession session{view};
};

struct MissingSignOnData
{
    const char* server;
    const char* user;
};

class SignOnMissingDataTest : public SessionTest,
                              public testing::WithParamInterface<MissingSignOnData>
{
};

// A server or user that is empty or only whitespace stops the sign-on with one warning: no error,
// no lamp change, and the earlier list kept.
TEST_P(SignOnMissingDataTest, WarnsAndChangesNothing)
{
    Fill({{"Kept", true}});
    view.server = QString::fromUtf8(GetParam().server);
    view.user = QString::fromUtf8(GetParam().user);

    session.SignOn();

    EXPECT_EQ(view.warnings,
              QStringList{"Missing required data for connection (server or user name)."});
    EXPECT_TRUE(view.errors.isEmpty());
    EXPECT_TRUE(view.lamp.empty());
    EXPECT_EQ(view.ListNames(), QStringList{"Kept"});
}

INSTANTIATE_TEST_SUITE_P(Table, SignOnMissingDataTest,
                         testing::Values(MissingSignOnData{"", "sa"},
                                         MissingSignOnData{"   ", "sa"},
                                         MissingSignOnData{"host", ""},
                                         MissingSignOnData{"host", " \t "},
                                         MissingSignOnData{"", ""}));

TEST_F(SessionTest, SelectAllTicksTheRestAndDeselectAllClearsEveryTick)
{
    Fill({{"a", true}, {"b", false}, {"c", false}});
    // Ticks the unticked b and c; a, already ticked, stays so.
    session.SetAllTicked(true);
    for (const auto& item : view.list)
        EXPECT_TRUE(item.ticked) << item.name.toStdString();

    session.SetAllTicked(false);
    for (const auto& item : view.list)
        EXPECT_FALSE(item.ticked) << item.name.toStdString();
}

TEST_F(SessionTest, SelectAllOnAnEmptyListDoesNothing)
{
    session.SetAllTicked(true);
    EXPECT_TRUE(view.list.empty());
}

TEST_F(SessionTest, CheckSomeTickedWarnsOnlyWhenNoneIs)
{
    // One tick among two is enough and gives no warning.
    Fill({{"a", false}, {"b", true}});
    EXPECT_TRUE(session.CheckSomeTicked());
    EXPECT_TRUE(view.warnings.isEmpty());

    view.list[1].ticked = false;
    // With none ticked it returns false and warns once.
    EXPECT_FALSE(session.CheckSomeTicked());
    EXPECT_EQ(view.warnings, QStringList{"Please, select at least one database!"});
}

// Every operation checks the connection first, so no confirmation is asked and no line written;
// the change warning lacks the exclamation mark the hash and reset warnings carry.
TEST_F(SessionTest, OperationsRefuseWithoutSignOn)
{
    Fill({{"a", true}});
    session.ChangeAnalyticsParameters();
    session.HashPassword(TMaintenanceSession::hmHash);
    session.HashPassword(TMaintenanceSession::hmReset);

    EXPECT_EQ(view.warnings, (QStringList{"Not connected", "Not connected!", "Not connected!"}));
    EXPECT_TRUE(view.confirms.isEmpty());
    EXPECT_TRUE(view.info.isEmpty());
}

TEST_F(SessionTest, OlapLikeDbDisablesTheDatabaseField)
{
    view.olapLikeDb = true;
    session.OlapLikeDbChanged();
    view.olapLikeDb = false;
    session.OlapLikeDbChanged();
    // One enable call per change: off while the OLAP database takes each database's name, on again
    // when it does not.
    EXPECT_EQ(view.olapDatabaseEnabled, (std::vector<bool>{false, true}));
}

} // namespace
