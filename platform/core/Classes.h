#pragma once

#include <QString>

#include <functional>

class QObject;

namespace kestrin {

// The registry of classes a stored form may name: the reader makes a component of a registered
// class by its name.
using TComponentFactory = std::function<QObject*(QObject* owner)>;

void RegisterClass(const QString& className, TComponentFactory create);
void UnregisterClass(const QString& className);
// The factory of a registered class, or an empty function.
TComponentFactory FindClass(const QString& className);

} // namespace kestrin
