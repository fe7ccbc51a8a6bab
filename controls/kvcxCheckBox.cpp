/*
 * Registers the kit's check-box properties class for the module's lifetime and owns the click
 * timer that every kit check box shares. An in-place box with ChangeOnDblClick toggles only on a
 * second left press while that timer runs. TkvcxCheckBox keeps its checked state as "1" or "0" in
 * a settings list: it reads it after loading and writes it when destroyed.
 */
#include "controls/kvcxCheckBox.h"

#include "controls/kvskin.h"
#include "platform/widgets/Conversions.h"

#include <QMouseEvent>

namespace kestrin {

namespace {

const QString propertiesClassName = QStringLiteral("TkvcxCustomCheckBoxProperties");

// What the module sets up when it starts, and takes back when it ends.
struct CheckBoxModule
{
    CheckBoxModule()
    {
        RegisterEditPropertiesClass(
            {propertiesClassName,
             QStringLiteral("kvCheckBox|Represents a morvane check box control"),
             [] { return std::make_unique<TkvcxCustomCheckBoxProperties>(); }});
    }
    ~CheckBoxModule() { UnregisterEditPropertiesClass(propertiesClassName); }

    TClickTimer clickTimer;
};

CheckBoxModule& Module()
{
    static CheckBoxModule module;
    return module;
}

// Calling Module() during static initialisation registers the class as soon as the module loads,
// not on the first ClickTimer call.
[[maybe_unused]] const bool moduleStarted = (Module(), true);

} // namespace

void TkvcxCustomCheckBoxProperties::Assign(const TcxCustomEditProperties& source)
{
    TcxCustomCheckBoxProperties::Assign(source);
    if (const auto* kit = dynamic_cast<const TkvcxCustomCheckBoxProperties*>(&source))
        m_changeOnDblClick = kit->m_changeOnDblClick;
}

TcxCustomEdit* TkvcxCustomCheckBoxProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    return new TkvcxCheckBox(parent, inPlace);
}

TkvcxCustomCheckBox::TkvcxCustomCheckBox(QWidget* parent, bool inPlace)
    : TcxCheckBox(parent, inPlace, std::make_unique<TkvcxCustomCheckBoxProperties>())
{
    // Only in-place editors get the double-click rule by default.
    Properties().SetChangeOnDblClick(inPlace);
    Properties().SetTransparent(true);
    KitEditorSetUp(this, false);
    SetHeight(21);
}

TkvcxCustomCheckBoxProperties& TkvcxCustomCheckBox::Properties()
{
    return static_cast<TkvcxCustomCheckBoxProperties&>(TcxCheckBox::Properties());
}

const TkvcxCustomCheckBoxProperties& TkvcxCustomCheckBox::Properties() const
{
    return static_cast<const TkvcxCustomCheckBoxProperties&>(TcxCheckBox::Properties());
}

void TkvcxCustomCheckBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !Properties().ChangeOnDblClick() || !IsInplace()) {
        TcxCheckBox::mousePressEvent(event);
        return;
    }
    // Swallowed whole: no mouse-down event, no focus change.
    event->accept();
    // Example: a press at 0 ms arms the 200 ms timer; a press at 150 ms finds it on, toggles and
    // disarms it; a press at 250 ms finds it off and only arms it again.
    TClickTimer& timer = ClickTimer();
    if (!timer.Enabled()) {
        timer.SetEnabled(true);
        return;
    }
    Toggle();
    timer.SetEnabled(false);
}

void TkvcxCustomCheckBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The event is accepted even with the option off, so a double click then reaches neither the
    // base class nor Toggle.
    event->accept();
    if (!Properties().ChangeOnDblClick())
        return;
    DblClick();
    Toggle();
}

TkvcxCheckBox::TkvcxCheckBox(QWidget* parent, bool inPlace) : TkvcxCustomCheckBox(parent, inPlace)
{}

TkvcxCheckBox::~TkvcxCheckBox()
{
    // Saving does nothing when the key type is ktNone or the name is blank.
    SaveIniKeyValue(IniKeyType(), IniKeyName(),
                    Checked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TkvcxCheckBox::Loaded()
{
    TkvcxCustomCheckBox::Loaded();
    if (IniKeyType() == TIniKeyType::ktNone)
        return;
    // The current state is the default, so a missing entry leaves the box as it is.
    const QString current = Checked() ? QStringLiteral("1") : QStringLiteral("0");
    SetChecked(StrToBool(LoadIniKeyValue(IniKeyType(), IniKeyName(), current)));
}

TClickTimer::TClickTimer()
{
    SetEnabled(false);
    SetInterval(200);
    SetOnTimer([this](QObject*) { SetEnabled(false); });
}

TClickTimer& ClickTimer()
{
    return Module().clickTimer;
}

} // namespace kestrin
