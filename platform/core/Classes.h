#pragma once

#include "platform/core/Exceptions.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QObject;

namespace kestrin {

// The registry of classes a stored form may name: the reader makes a component of a registered
// class by its name.
using TComponentFactory = std::function<QObject*(QObject* owner)>;

void RegisterClass(const QString& className, TComponentFactory create);
void UnregisterClass(const QString& className);
// The factory of a registered class, or an empty function.
TComponentFactory FindClass(const QString& className);

// Sets one property of a component from the text a stored form keeps for it; raises
// EReadError for a text the property cannot take.
using TPropertyReader = std::function<void(QObject* component, const QString& value)>;

// Properties a stored form may set on a registered class, by their written names
// ("Properties.LookupType"); they go with the class when it is unregistered.
void RegisterClassProperty(const QString& className, const QString& propertyName,
                           TPropertyReader read);

// A component as a stored form keeps it: the name of its class, its own name and its property
// values as text, in the order they were written.
struct TStoredComponent
{
    QString ClassName;
    QString Name;
    QList<std::pair<QString, QString>> Properties;
};

class EReadError : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EReadError"); }
};

// Reads a component: the registry makes one of the stored class, owned by `owner` (designing
// when the owner is a designing component); it is loading while its properties are read in
// their order and then gets its loaded notification. Raises EReadError for a class that is not
// registered or a property it does not have; a component that fails is freed.
QObject* ReadComponent(const TStoredComponent& stored, QObject* owner);

// Reading a Boolean as stored forms write it ("True" or "False", any case).
bool ReadBoolean(const QString& value);

} // namespace kestrin
