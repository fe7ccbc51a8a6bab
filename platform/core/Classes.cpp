/*
 * Keeps name-keyed registries of component factories and per-class property readers, and builds
 * components from stored forms with them. ReadComponent takes the factory, marks the new component
 * loading, runs each stored property through its reader in order, then calls Loaded.
 */
#include "platform/core/Classes.h"

#include "platform/core/Component.h"

#include <QHash>

#include <memory>

namespace kestrin {

namespace {

QHash<QString, TComponentFactory>& Registry()
{
    static QHash<QString, TComponentFactory> registry;
    return registry;
}

QHash<QString, QHash<QString, TPropertyReader>>& PropertyReaders()
{
    static QHash<QString, QHash<QString, TPropertyReader>> readers;
    return readers;
}

} // namespace

void RegisterClass(const QString& className, TComponentFactory create)
{
    // insert replaces a factory already registered under the same name.
    Registry().insert(className, std::move(create));
}

void UnregisterClass(const QString& className)
{
    Registry().remove(className);
    PropertyReaders().remove(className);
}

TComponentFactory FindClass(const QString& className)
{
    return Registry().value(className);
}

void RegisterClassProperty(const QString& className, const QString& propertyName,
                           TPropertyReader read)
{
    // operator[] creates the class's reader table on first use; a later reader for the same
    // property replaces the earlier one.
    PropertyReaders()[className].insert(propertyName, std::move(read));
}

QObject* ReadComponent(const TStoredComponent& stored, QObject* owner)
{
    const TComponentFactory create = FindClass(stored.ClassName);
    if (!create)
        throw EReadError(QStringLiteral("Class %1 not found").arg(stored.ClassName));
    const QHash<QString, TPropertyReader> readers = PropertyReaders().value(stored.ClassName);
    // The unique_ptr frees the component if a reader throws, until release hands it back.
    std::unique_ptr<QObject> component(create(owner));
    auto* asComponent = qobject_cast<TComponent*>(component.get());
    if (asComponent) {
        const auto* ownerComponent = qobject_cast<const TComponent*>(owner);
        // Only the designing flag passes from the owner; an owner that is not a TComponent never
        // makes it designing.
        if (ownerComponent && ownerComponent->IsDesigning())
            asComponent->State().Include(ComponentState::Designing);
        asComponent->BeginLoading();
    }
    component->setObjectName(stored.Name);
    for (const auto& [name, value] : stored.Properties) {
        const TPropertyReader read = readers.value(name);
        // A stored property with no reader aborts the whole read rather than being skipped.
        if (!read)
            throw EReadError(QStringLiteral("Error reading %1.%2: Property %2 does not exist")
                                 .arg(stored.Name, name));
        read(component.get(), value);
    }
    if (asComponent)
        asComponent->Loaded();
    return component.release();
}

bool ReadBoolean(const QString& value)
{
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw EReadError(QStringLiteral("Invalid property value"));
}

} // namespace kestrin
