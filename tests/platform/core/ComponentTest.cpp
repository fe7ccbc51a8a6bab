/*
 * Checks TComponent's ownership and notification rules. Deleting an owner deletes what it owns,
 * and a component subscribed through FreeNotification is told through Notification. Loaded ends
 * the loading state that BeginLoading starts.
 */
#include "platform/core/Component.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

class Watcher : public TComponent
{
public:
    using TComponent::TComponent;
    TComponent* gone = nullptr;

protected:
    // Keeps the base handling and records the last component reported gone.
    void Notification(TComponent* component) override
    {
        TComponent::Notification(component);
        gone = component;
    }
};

} // namespace

TEST(ComponentTest, OwnerFreesWhatItOwnsAndSubscribersHearOfIt)
{
    Watcher watcher;
    auto* owner = new TComponent;
    auto* owned = new TComponent(owner);
    owned->FreeNotification(&watcher);

    delete owner;

    EXPECT_EQ(watcher.gone, owned);
}

TEST(ComponentTest, LoadedEndsTheLoadingState)
{
    TComponent c;
    c.BeginLoading();
    EXPECT_TRUE(c.IsLoading());
    c.Loaded();
    EXPECT_FALSE(c.IsLoading());
}
