/*
 * Keeps actions and their links pointing at each other. SetAction moves a link from one action's
 * m_links to another's, a link's destructor unregisters it, and an action's destructor clears each
 * link's back-pointer, so neither side ends up holding a destroyed object. A custom action's
 * setter first pushes the new value to every link whose property is still linked, then stores it,
 * then calls Change so each registered link's OnChange runs.
 */
#include "platform/widgets/Actions.h"

#include "platform/widgets/Control.h"

#include <algorithm>

namespace kestrin {

TBasicAction::~TBasicAction()
{
    // Without this, a link that outlives its action would call std::erase on a destroyed action's
    // vector when it is changed or destroyed.
    for (TActionLink* link : m_links)
        link->m_action = nullptr;
}

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}

void TBasicAction::Change()
{
    // A handler may unlink its client meanwhile.
    const std::vector<TActionLink*> links = m_links;
    // Each link is looked up again before OnChange is called, so a link that an earlier handler
    // removed is skipped.
    for (TActionLink* link : links) {
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end() && link->OnChange)
            link->OnChange(this);
    }
}

TCustomAction::TCustomAction(QObject* owner) : TBasicAction(owner) {}

namespace {

// Tells the links (each judging whether its property is linked before the value changes),
// stores the value, then announces the change.
template <class T, class Tell>
bool Assign(T& member, const T& value, const std::vector<TActionLink*>& links, Tell tell)
{
    // An unchanged value sends nothing to the links and causes no Change.
    if (value == member)
        return false;
    // Each link is told before member is stored, so an Is*Linked check that compares the client
    // with the action still sees the old value.
    for (TActionLink* link : links)
        tell(*link);
    member = value;
    return true;
}

} // namespace

void TCustomAction::SetCaption(const QString& caption)
{
    if (Assign(m_caption, caption, Links(), [&](TActionLink& link) {
            if (link.IsCaptionLinked())
                link.SetCaption(caption);
        }))
        Change();
}

void TCustomAction::SetEnabled(bool enabled)
{
    if (Assign(m_enabled, enabled, Links(), [&](TActionLink& link) {
            if (link.IsEnabledLinked())
                link.SetEnabled(enabled);
        }))
        Change();
}

void TCustomAction::SetHint(const QString& hint)
{
    if (Assign(m_hint, hint, Links(), [&](TActionLink& link) {
            if (link.IsHintLinked())
                link.SetHint(hint);
        }))
        Change();
}

void TCustomAction::SetVisible(bool visible)
{
    if (Assign(m_visible, visible, Links(), [&](TActionLink& link) {
            if (link.IsVisibleLinked())
                link.SetVisible(visible);
        }))
        Change();
}

void TCustomAction::SetChecked(bool checked)
{
    if (Assign(m_checked, checked, Links(), [&](TActionLink& link) {
            if (link.IsCheckedLinked())
                link.SetChecked(checked);
        }))
        Change();
}

void TCustomAction::SetGroupIndex(int groupIndex)
{
    if (Assign(m_groupIndex, groupIndex, Links(), [&](TActionLink& link) {
            if (link.IsGroupIndexLinked())
                link.SetGroupIndex(groupIndex);
        }))
        Change();
}

void TCustomAction::SetImageIndex(int imageIndex)
{
    if (Assign(m_imageIndex, imageIndex, Links(), [&](TActionLink& link) {
            if (link.IsImageIndexLinked())
                link.SetImageIndex(imageIndex);
        }))
        Change();
}

TActionLink::~TActionLink()
{
    SetAction(nullptr);
}

void TActionLink::SetAction(TBasicAction* action)
{
    if (action == m_action)
        return;
    // Removes this link from its previous action before joining the new one, so a link is
    // registered with at most one action at a time.
    if (m_action)
        std::erase(m_action->m_links, this);
    m_action = action;
    if (m_action)
        m_action->m_links.push_back(this);
}

TCustomAction* TActionLink::CustomAction() const
{
    return dynamic_cast<TCustomAction*>(m_action);
}

bool TActionLink::Execute()
{
    // False both without an action and when the action has no OnExecute.
    return m_action && m_action->Execute();
}

bool TControlActionLink::IsEnabledLinked() const
{
    // The base check runs first and short-circuits, so CustomAction() is non-null here. Once the
    // control's value differs from the action's, the control stops following the action.
    return TActionLink::IsEnabledLinked() && m_client->Enabled() == CustomAction()->Enabled();
}

bool TControlActionLink::IsHintLinked() const
{
    return TActionLink::IsHintLinked() && m_client->toolTip() == CustomAction()->Hint();
}

bool TControlActionLink::IsVisibleLinked() const
{
    return TActionLink::IsVisibleLinked() && m_client->Visible() == CustomAction()->Visible();
}

void TControlActionLink::SetEnabled(bool enabled)
{
    m_client->setEnabled(enabled);
}

void TControlActionLink::SetHint(const QString& hint)
{
    m_client->setToolTip(hint);
}

void TControlActionLink::SetVisible(bool visible)
{
    m_client->SetVisible(visible);
}

} // namespace kestrin
