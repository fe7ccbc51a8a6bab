/*
 * Checks the stored-component reader. A registry maps a class name to a factory and to
 * per-property setters. ReadComponent builds the named component under an owner, applies each
 * stored property in order, then calls Loaded, and raises EReadError on unknown names. Gauge and
 * the fixture's setters log every call with the loading and designing state at that moment, so a
 * test compares the whole sequence. SetUp registers and TearDown unregisters, so no test sees
 * another's registrations.
 */
#include "platform/core/Classes.h"
#include "platform/core/Component.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrin;

namespace {

// A component that notes what the reader did to it, and in which state.
class Gauge : public TComponent
{
public:
    using TComponent::TComponent;

    QStringList log;
    // Logs before calling the base, which ends loading, so the entry follows every property.
    void Loaded() override
    {
        log.append(QStringLiteral("loaded"));
        TComponent::Loaded();
    }
};

class ReadComponentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterClass(className, [](QObject* owner) { return new Gauge(owner); });
        // name points at a string literal, so the captured pointer stays valid for the setter's
        // whole life.
        for (const char* name : {"Caption", "Limit"}) {
            RegisterClassProperty(
                className, QLatin1String(name), [name](QObject* component, const QString& value) {
                    auto* gauge = static_cast<Gauge*>(component);
                    // Each entry is name=value, followed by /loading and /designing when those
                    // states hold during the call.
                    gauge->log.append(QLatin1String(name) + QLatin1Char('=') + value +
                                      (gauge->IsLoading() ? "/loading" : "") +
                                      (gauge->IsDesigning() ? "/designing" : ""));
                });
        }
    }
    void TearDown() override { UnregisterClass(className); }

    const QString className = QStringLiteral("TGauge");
    TComponent owner;
};

TEST_F(ReadComponentTest, TheRegistryMakesTheStoredClassAndItsPropertiesAreReadWhileLoading)
{
    const TStoredComponent stored{
        className, QStringLiteral("Gauge1"), {{"Limit", "10"}, {"Caption", "Tlak"}}};
    QObject* read = ReadComponent(stored, &owner);
    auto* gauge = dynamic_cast<Gauge*>(read);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->Owner(), &owner);
    EXPECT_EQ(gauge->Name(), "Gauge1");
    // Properties are applied in stored order, Limit before Caption, all while loading. Loaded
    // comes last and clears loading.
    EXPECT_EQ(gauge->log, (QStringList{"Limit=10/loading", "Caption=Tlak/loading", "loaded"}));
    EXPECT_FALSE(gauge->IsLoading());
    EXPECT_FALSE(gauge->IsDesigning());

    // An owner in the Designing state passes it on, already visible while properties load.
    TComponent designer;
    designer.State().Include(ComponentState::Designing);
    auto* designed = dynamic_cast<Gauge*>(ReadComponent(stored, &designer));
    ASSERT_NE(designed, nullptr);
    EXPECT_EQ(designed->log.first(), "Limit=10/loading/designing");
    EXPECT_TRUE(designed->IsDesigning());
}

TEST_F(ReadComponentTest, UnknownClassesAndPropertiesStopTheReading)
{
    struct Case
    {
        TStoredComponent stored;
        const char* message;
    };
    // The messages name the class, or the component and its property, in exactly these words.
    const Case cases[] = {
        {{QStringLiteral("TNoSuch"), QStringLiteral("X1"), {}}, "Class TNoSuch not found"},
        {{className, QStringLiteral("Gauge1"), {{"Caption", "a"}, {"Colour", "red"}}},
         "Error reading Gauge1.Colour: Property Colour does not exist"},
    };
    for (const Case& c : cases) {
        try {
            ReadComponent(c.stored, &owner);
            ADD_FAILURE() << c.message;
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.message));
        }
    }
    EXPECT_TRUE(owner.children().isEmpty()) << "a component that fails to read is freed";

    // An unregistered class takes its properties with it.
    UnregisterClass(className);
    RegisterClass(className, [](QObject* o) { return new Gauge(o); });
    EXPECT_THROW(ReadComponent({className, QStringLiteral("G"), {{"Caption", "a"}}}, &owner),
                 EReadError);
}

TEST(ReadBooleanTest, TrueAndFalseInAnyCaseElseAnError)
{
    // Case is ignored for True and False. Digits and empty text raise EReadError.
    EXPECT_TRUE(ReadBoolean(QStringLiteral("True")));
    EXPECT_TRUE(ReadBoolean(QStringLiteral("TRUE")));
    EXPECT_FALSE(ReadBoolean(QStringLiteral("false")));
    EXPECT_THROW(ReadBoolean(QStringLiteral("1")), EReadError);
    EXPECT_THROW(ReadBoolean(QString()), EReadError);
}

} // namespace
