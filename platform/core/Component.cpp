/*
 * Implements the component base's state flags and mutual free notification, told to subscribers
 * once when a component is destroyed.
 */
#include "platform/core/Component.h"

#include <algorithm>

namespace kestrin {

TComponent::TComponent(QObject* owner)
    : QObject(owner)
{
}

TComponent::~TComponent()
{
    NotifyDestroying();
}

void TComponent::SetName(const QString& name)
{
    setObjectName(name);
}

void TComponent::Loaded()
{
    m_state.Exclude(ComponentState::Loading);
}

void TComponent::FreeNotification(TComponent* subscriber)
{
    if (subscriber && std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) ==
                          m_subscribers.end()) {
        m_subscribers.push_back(subscriber);
        // Subscription is mutual; the find check ends the call back once this component is already
        // listed.
        subscriber->FreeNotification(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* subscriber)
{
    std::erase(m_subscribers, subscriber);
}

void TComponent::Notification(TComponent* component)
{
    RemoveFreeNotification(component);
}

void TComponent::NotifyDestroying()
{
    if (IsDestroying())
        return;
    m_state.Include(ComponentState::Destroying);
    // The loop runs over a moved-out copy, so list changes made during Notification cannot disturb
    // it.
    const auto subscribers = std::move(m_subscribers);
    for (TComponent* subscriber : subscribers)
        subscriber->Notification(this);
}

} // namespace kestrin
