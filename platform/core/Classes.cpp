#include "platform/core/Classes.h"

#include <QHash>

namespace kestrin {

namespace {

QHash<QString, TComponentFactory>& Registry()
{
    static QHash<QString, TComponentFactory> registry;
    return registry;
}

} // namespace

void RegisterClass(const QString& className, TComponentFactory create)
{
    Registry().insert(className, std::move(create));
}

void UnregisterClass(const QString& className)
{
    Registry().remove(className);
}

TComponentFactory FindClass(const QString& className)
{
    return Registry().value(className);
}

} // namespace kestrin
