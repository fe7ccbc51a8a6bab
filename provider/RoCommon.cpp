/*
 * Builds provider exceptions that carry their cause's message, holds the replaceable clock, and
 * forwards questions to the application's optional hooks. Each hook wrapper starts from a default
 * (false, nothing found, or the text itself) that a handler may change through its reference
 * argument.
 */
#include "provider/RoCommon.h"

#include "platform/core/Clock.h"

#include <atomic>

namespace kestrin {

ERoDataProviderError::ERoDataProviderError(QString message, std::exception_ptr cause)
    : ERoError(std::move(message)), m_cause(std::move(cause))
{}

ERoDataProviderError ERoDataProviderError::FromCause(std::exception_ptr cause)
{
    // The message is read before cause is moved into the error.
    QString message = ExceptionMessage(cause);
    return ERoDataProviderError(std::move(message), std::move(cause));
}

QString ExceptionMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    // Rethrowing is how the held exception's type is inspected. Our Exception is tried first, then
    // std::exception, and anything else gets a fixed text; a null pointer gives an empty string.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

double TRoClock::Milliseconds() const
{
    return MillisecondClock();
}

QDateTime TRoClock::Now() const
{
    return QDateTime::currentDateTime();
}

namespace {

const TRoClock systemClock;
// The acquire/release pairing means a thread that reads the clock after SetRoClock sees a fully
// built clock.
std::atomic<const TRoClock*> installedClock{&systemClock};

} // namespace

const TRoClock& RoClock()
{
    return *installedClock.load(std::memory_order_acquire);
}

void SetRoClock(const TRoClock* clock)
{
    // Passing nullptr installs the system clock again, so RoClock never dereferences null.
    installedClock.store(clock ? clock : &systemClock, std::memory_order_release);
}

TRoHooks* RoHooks = nullptr;

bool HookFilterSortDescending(QObject* form)
{
    bool descending = false;
    if (RoHooks && RoHooks->OnFilterSortDescending)
        RoHooks->OnFilterSortDescending(form, descending);
    return descending;
}

bool HookUsesDocumentKeys(QObject* control)
{
    bool uses = false;
    if (RoHooks && RoHooks->OnUsesDocumentKeys)
        RoHooks->OnUsesDocumentKeys(control, uses);
    return uses;
}

bool HookLoadFilterSettings(QObject* control, QString& text)
{
    bool found = false;
    if (RoHooks && RoHooks->OnLoadFilterSettings)
        RoHooks->OnLoadFilterSettings(control, text, found);
    return found;
}

void HookSaveFilterSettings(QObject* control, const QString& text)
{
    // The handler may set saved, but the value is not read afterwards.
    bool saved = false;
    if (RoHooks && RoHooks->OnSaveFilterSettings)
        RoHooks->OnSaveFilterSettings(control, text, saved);
}

QString HookConvertKeyView(const QString& text)
{
    // Without hooks or a handler, the text is returned unchanged.
    return RoHooks && RoHooks->OnConvertKeyView ? RoHooks->OnConvertKeyView(text) : text;
}

QString HookConvertKey(const QString& text)
{
    return RoHooks && RoHooks->OnConvertKey ? RoHooks->OnConvertKey(text) : text;
}

} // namespace kestrin
