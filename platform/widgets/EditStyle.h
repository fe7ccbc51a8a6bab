#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/LookAndFeel.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace kestrin {

enum class TcxEditButtonStyle { btsDefault, bts3D, btsFlat, btsSimple, btsHotFlat, btsUltraFlat };
enum class TcxEditButtonTransparency {
    ebtNone,
    ebtInactive,
    ebtAlways,
    ebtHideInactive,
    ebtHideUnselected
};
enum class TcxEditPopupBorderStyle { epbsDefault, epbsSingle, epbsFrame3D, epbsFlat };

// The appearance settings of an editor; the defaults are the suite's.
struct TcxEditStyleValues
{
    TcxEditBorderStyle BorderStyle = TcxEditBorderStyle::ebs3D;
    TcxEditButtonStyle ButtonStyle = TcxEditButtonStyle::btsDefault;
    TcxEditButtonTransparency ButtonTransparency = TcxEditButtonTransparency::ebtNone;
    TColor Color = clWindow;
    TcxLookAndFeel LookAndFeel;
    TcxEditPopupBorderStyle PopupBorderStyle = TcxEditPopupBorderStyle::epbsDefault;
    bool Shadow = false;

    bool operator==(const TcxEditStyleValues&) const = default;
};

// One appearance shared by every editor that names it as its style controller.
class TcxEditStyleController : public TComponent
{
    Q_OBJECT
public:
    explicit TcxEditStyleController(QObject* owner = nullptr);
    ~TcxEditStyleController() override;

    const TcxEditStyleValues& Style() const { return m_style; }
    void SetStyle(const TcxEditStyleValues& style);
    // The colour while the editor has the focus; none means the style's colour.
    std::optional<TColor> FocusedColor() const { return m_focusedColor; }
    void SetFocusedColor(std::optional<TColor> color);

Q_SIGNALS:
    void Changed();

private:
    TcxEditStyleValues m_style;
    std::optional<TColor> m_focusedColor;
};

// An editor's style: its controller's settings while it has one, else the suite's defaults.
class TcxEditStyle
{
public:
    // `changed` runs, in the context of `owner`, whenever the settings may have changed.
    TcxEditStyle(QObject* owner, std::function<void()> changed);

    TcxEditStyleController* StyleController() const { return m_controller; }
    void SetStyleController(TcxEditStyleController* controller);

    const TcxEditStyleValues& Values() const;
    std::optional<TColor> FocusedColor() const;

private:
    TcxEditStyleValues m_values;
    QPointer<TcxEditStyleController> m_controller;
    QObject* m_owner;
    std::function<void()> m_changed;
    QMetaObject::Connection m_changedConnection;
    QMetaObject::Connection m_destroyedConnection;
};

} // namespace kestrin
