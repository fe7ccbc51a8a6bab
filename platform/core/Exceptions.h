#pragma once

#include <QString>

#include <exception>

namespace kestrin {

// Failures are exceptions carrying a message; callers never inspect error codes.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString& Message() const { return m_message; }
    void SetMessage(const QString& message);
    // The class name as the journal records it ("EDatabaseError").
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A silent abort: callers stop the current operation without reporting anything.
class EAbort : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EAbort"); }
};

class EConvertError : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EDatabaseError"); }
};

} // namespace kestrin
