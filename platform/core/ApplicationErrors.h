#pragma once

#include <exception>
#include <functional>

namespace kestrin {

// What becomes of an exception that reaches the event loop, where nothing may be thrown on:
// the application's handler shows it (as the application object of a desktop program does);
// without one it goes to the log as a warning.
using TApplicationExceptionHandler = std::function<void(const std::exception_ptr& error)>;

// Installs handler (empty restores the warning); the main thread only.
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void HandleApplicationException(const std::exception_ptr& error);

} // namespace kestrin
