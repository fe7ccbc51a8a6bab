#pragma once

#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"

#include <QDateTime>

#include <exception>
#include <functional>

class QObject;

namespace kestrin {

// The exception family of the data provider framework and the lookup controls.
class ERoError : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("ERoError"); }
};

class ERoDataSourceError : public ERoError
{
public:
    using ERoError::ERoError;
    QString ClassName() const override { return QStringLiteral("ERoDataSourceError"); }
};

class ERoSQLError : public ERoDataSourceError
{
public:
    using ERoDataSourceError::ERoDataSourceError;
    QString ClassName() const override { return QStringLiteral("ERoSQLError"); }
};

// A provider failure that keeps the exception which caused it.
class ERoDataProviderError : public ERoError
{
public:
    explicit ERoDataProviderError(QString message, std::exception_ptr cause = nullptr);
    // Takes the message of the exception held by cause (Message() of ours, what() of others).
    static ERoDataProviderError FromCause(std::exception_ptr cause);

    QString ClassName() const override { return QStringLiteral("ERoDataProviderError"); }
    const std::exception_ptr& Cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// The message of any exception, for reports: Message() of ours, what() of the rest.
QString ExceptionMessage(const std::exception_ptr& error);

// The framework's one clock: elapsed milliseconds and the current date-time. Everything that
// depends on the time asks it, so tests can set it.
class TRoClock
{
public:
    virtual ~TRoClock() = default;
    virtual double Milliseconds() const;
    virtual QDateTime Now() const;
};

// The clock in force; the system clock unless a test installed another.
const TRoClock& RoClock();
// Installs clock (not owned; nullptr restores the system clock). Only while no other thread
// reads the clock.
void SetRoClock(const TRoClock* clock);

// The application's hooks. Without the object or an event, questions answer false,
// conversions return the text unchanged, loading finds nothing and saving does nothing.
class TRoHooks
{
public:
    std::function<void(QObject* form, bool& descending)> OnFilterSortDescending;
    std::function<void(QObject* control, bool& usesDocumentKeys)> OnUsesDocumentKeys;
    std::function<void(QObject* control, QString& text, bool& found)> OnLoadFilterSettings;
    std::function<void(QObject* control, const QString& text, bool& saved)> OnSaveFilterSettings;
    std::function<QString(const QString& text)> OnConvertKeyView;
    std::function<QString(const QString& text)> OnConvertKey;
};

// Not owned; empty unless the application sets it.
extern TRoHooks* RoHooks;

bool HookFilterSortDescending(QObject* form);
bool HookUsesDocumentKeys(QObject* control);
// True when the application found stored settings for control; text receives them.
bool HookLoadFilterSettings(QObject* control, QString& text);
void HookSaveFilterSettings(QObject* control, const QString& text);
QString HookConvertKeyView(const QString& text);
QString HookConvertKey(const QString& text);

} // namespace kestrin
