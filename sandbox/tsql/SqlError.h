#pragma once

#include <QString>

#include <stdexcept>

namespace kestrin::sandbox {

// A failure as SQL Server reports it: an ERROR token with its number, state and class.
class SqlError : public std::runtime_error
{
public:
    SqlError(int number, int severity, QString message, int state = 1);

    int Number() const { return m_number; }
    int State() const { return m_state; }
    int Severity() const { return m_severity; }
    const QString& Message() const { return m_message; }
    // Where in the batch (or procedure) the failing statement starts; 0 until known.
    int Line() const { return m_line; }
    const QString& Procedure() const { return m_procedure; }
    // The innermost statement or procedure names itself first; outer ones keep that.
    void SetLineIfUnknown(int line)
    {
        if (m_line == 0) {
            m_line = line;
        }
    }
    // THROW ends the batch whatever its number.
    bool EndsTheBatch() const { return m_endsBatch; }
    void SetEndsTheBatch() { m_endsBatch = true; }
    void SetProcedureIfUnknown(const QString& procedure)
    {
        if (m_procedure.isEmpty()) {
            m_procedure = procedure;
        }
    }

    static SqlError InvalidObject(const QString& name);
    static SqlError UnknownProcedure(const QString& name);
    static SqlError SyntaxNear(const QString& text);
    static SqlError SyntaxNearKeyword(const QString& keyword);
    // A syntax error near a word, naming what the sandbox does not support.
    static SqlError Unsupported(const QString& near, const QString& what);
    static SqlError InvalidColumn(const QString& name);
    static SqlError AmbiguousColumn(const QString& name);
    static SqlError Truncation();
    static SqlError ConversionFailed(const QString& fromType, const QString& value,
                                     const QString& toType);
    static SqlError NullNotAllowed(const QString& column, const QString& table,
                                   const QString& statement);
    static SqlError DuplicateKey(const QString& constraint, const QString& table);
    static SqlError LoginFailed(const QString& login);
    static SqlError CannotOpenDatabase(const QString& database);
    static SqlError UnknownDatabase(const QString& database);
    // 8115, converting a value of `source` ("expression" for a computed one) to `type`.
    static SqlError Overflow(const QString& type,
                             const QString& source = QStringLiteral("expression"));
    static SqlError NotAnOutputParameter(const QString& parameter);
    static SqlError Deadlock(int spid);

private:
    int m_number;
    int m_severity;
    int m_state;
    QString m_message;
    int m_line = 0;
    QString m_procedure;
    bool m_endsBatch = false;
};

} // namespace kestrin::sandbox
