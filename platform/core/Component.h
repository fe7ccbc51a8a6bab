#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace kestrin {

// The platform's notify event: a callback told which object sent it.
using TNotifyEvent = std::function<void(QObject* sender)>;

// The component model's state flags: a component being read from a stored form, being
// designed, or being destroyed.
class ComponentState
{
public:
    enum Flag { Loading = 0x1, Designing = 0x2, Destroying = 0x4 };

    bool Has(Flag flag) const { return (m_flags & flag) != 0; }
    void Include(Flag flag) { m_flags |= flag; }
    void Exclude(Flag flag) { m_flags &= ~unsigned(flag); }

private:
    unsigned m_flags = 0;
};

// Base of the non-visual components. The owner is the Qt parent and frees what it owns.
// A component asked for free notification is told (Notification) when this one goes away.
class TComponent : public QObject
{
    Q_OBJECT
public:
    explicit TComponent(QObject* owner = nullptr);
    ~TComponent() override;

    QObject* Owner() const { return parent(); }
    QString Name() const { return objectName(); }
    virtual void SetName(const QString& name);

    ComponentState& State() { return m_state; }
    const ComponentState& State() const { return m_state; }
    bool IsLoading() const { return m_state.Has(ComponentState::Loading); }
    bool IsDesigning() const { return m_state.Has(ComponentState::Designing); }
    bool IsDestroying() const { return m_state.Has(ComponentState::Destroying); }

    // Reading a stored form: BeginLoading, set the properties, then Loaded.
    void BeginLoading() { m_state.Include(ComponentState::Loading); }
    virtual void Loaded();

    void FreeNotification(TComponent* subscriber);
    void RemoveFreeNotification(TComponent* subscriber);

protected:
    // A component this one subscribed to is being destroyed.
    virtual void Notification(TComponent* component);

    // Derived destructors call this first so that the subscribers hear of it while the
    // derived part is still alive.
    void NotifyDestroying();

private:
    ComponentState m_state;
    std::vector<TComponent*> m_subscribers;
};

} // namespace kestrin
