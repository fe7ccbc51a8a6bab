/*
 * Keeps one process-wide exception handler and passes errors to it; without one, the error is
 * rethrown and logged as a warning.
 */
#include "platform/core/ApplicationErrors.h"

#include "platform/core/Exceptions.h"

#include <QDebug>

namespace kestrin {

namespace {

TApplicationExceptionHandler& Handler()
{
    static TApplicationExceptionHandler handler;
    return handler;
}

} // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void HandleApplicationException(const std::exception_ptr& error)
{
    if (Handler()) {
        Handler()(error);
        return;
    }
    // Rethrowing is how the type is recovered; an exception of neither caught type leaves this
    // function uncaught.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        qWarning().noquote() << e.ClassName() << e.Message();
    } catch (const std::exception& e) {
        qWarning().noquote() << e.what();
    }
}

} // namespace kestrin
