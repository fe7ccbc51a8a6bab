/*
 * Keeps one set of appearance values and a focused colour in a shared controller that emits
 * Changed on every set. Each editor's TcxEditStyle reads through to the controller it names, or to
 * its own default values when it names none or the controller is gone. It runs its owner's
 * callback whenever the controller changes, is destroyed or is replaced.
 */
#include "platform/widgets/EditStyle.h"

namespace kestrin {

TcxEditStyleController::TcxEditStyleController(QObject* owner) : TComponent(owner) {}

TcxEditStyleController::~TcxEditStyleController()
{
    NotifyDestroying();
}

void TcxEditStyleController::SetStyle(const TcxEditStyleValues& style)
{
    m_style = style;
    Q_EMIT Changed();
}

void TcxEditStyleController::SetFocusedColor(std::optional<TColor> color)
{
    m_focusedColor = color;
    Q_EMIT Changed();
}

TcxEditStyle::TcxEditStyle(QObject* owner, std::function<void()> changed)
    : m_owner(owner), m_changed(std::move(changed))
{}

void TcxEditStyle::SetStyleController(TcxEditStyleController* controller)
{
    if (controller == m_controller)
        return;
    // Both old connections are dropped first, so the previous controller can no longer call back
    // into this style after a switch.
    QObject::disconnect(m_changedConnection);
    QObject::disconnect(m_destroyedConnection);
    m_controller = controller;
    if (controller) {
        m_changedConnection = QObject::connect(controller, &TcxEditStyleController::Changed,
                                               m_owner, [this] { m_changed(); });
        // The editor falls back to its own settings when the controller goes away.
        m_destroyedConnection =
            QObject::connect(controller, &QObject::destroyed, m_owner, [this] { m_changed(); });
    }
    // This runs even when the new controller is null, so the editor repaints from its own
    // defaults.
    m_changed();
}

const TcxEditStyleValues& TcxEditStyle::Values() const
{
    // m_controller is a QPointer and becomes null once the controller is destroyed, so reads fall
    // back to m_values from then on.
    return m_controller ? m_controller->Style() : m_values;
}

std::optional<TColor> TcxEditStyle::FocusedColor() const
{
    return m_controller ? m_controller->FocusedColor() : std::nullopt;
}

} // namespace kestrin
