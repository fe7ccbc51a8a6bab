/*
 * Keeps one process-wide manager that tracks skinnable controls and editor/style-controller pairs
 * through guarded pointers. It pushes the skinned state to each control as the control registers.
 * It hands style controllers to editors only while the application is not skinned. Each
 * registration first prunes destroyed entries from its list, and reads filter out any entries that
 * died since.
 */
#include "controls/kvSkinManager.h"

#include "platform/widgets/Control.h"
#include "platform/widgets/Edit.h"

#include <QCoreApplication>

namespace kestrin {

namespace {

// Copies out only the pointers whose objects still exist and leaves the stored list untouched, so
// readers see only live members even before the next prune.
template <class T> QList<T*> Live(const QList<QPointer<T>>& list)
{
    QList<T*> live;
    for (const QPointer<T>& item : list) {
        if (item)
            live.append(item.data());
    }
    return live;
}

template <class T> void DropDestroyed(QList<QPointer<T>>& list)
{
    list.removeIf([](const QPointer<T>& item) { return item.isNull(); });
}

} // namespace

// The match is owned by the editor as its component parent; FreeNotification asks the controller
// to report its own destruction, which Notification acts on.
TStyleMatch::TStyleMatch(QWidget* editor, TcxEditStyleController* controller)
    : TComponent(editor), m_editor(editor), m_controller(controller)
{
    if (controller)
        controller->FreeNotification(this);
}

void TStyleMatch::Notification(TComponent* component)
{
    TComponent::Notification(component);
    // The match deletes itself once its controller is gone, so no pair outlives its controller.
    if (component == m_controller.data())
        delete this;
}

void TkvSkinManagerBase::RegisterControl(QObject* control)
{
    auto* skinnable = dynamic_cast<IkvSkinnableControl*>(control);
    // Objects that do not implement the interface are ignored silently and are never listed.
    if (!skinnable)
        return;
    DropDestroyed(m_registeredControls);
    m_registeredControls.append(control);
    const ComponentState* state = ComponentStateOf(control);
    // A busy control is still listed but is not told the state; a control with no component state
    // counts as not busy.
    const bool busy =
        state && (state->Has(ComponentState::Loading) || state->Has(ComponentState::Designing) ||
                  state->Has(ComponentState::Destroying));
    if (!busy)
        skinnable->SetSkinned(IsSkinned());
}

void TkvSkinManagerBase::RegisterEditor(QWidget* editor, TcxEditStyleController* controller)
{
    DropDestroyed(m_styleMatches);
    m_styleMatches.append(new TStyleMatch(editor, controller));
    // While skinned, the pair is only recorded and the editor keeps whatever style controller it
    // already had.
    if (IsSkinned())
        return;
    if (auto* edit = qobject_cast<TcxCustomEdit*>(editor))
        edit->Style().SetStyleController(controller);
}

QList<QObject*> TkvSkinManagerBase::RegisteredControls() const
{
    return Live(m_registeredControls);
}

QList<TStyleMatch*> TkvSkinManagerBase::StyleMatches() const
{
    return Live(m_styleMatches);
}

TkvSkinManagerBase& TkvSkinManager::Instance()
{
    static QPointer<TkvSkinManagerBase> instance;
    // The guard turns null if the application object deletes the manager, and the next call then
    // makes a new one.
    if (!instance)
        instance = new TkvSkinManagerBase(QCoreApplication::instance());
    return *instance;
}

} // namespace kestrin
