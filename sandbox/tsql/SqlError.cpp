/*
 * Builds the SqlError values the sandbox raises. The constructor passes the message to
 * std::runtime_error, so what() holds it as std::string, and also keeps the QString; each factory
 * fixes the number, severity, message text and state of one server error, filling the message from
 * its arguments.
 */
#include "sandbox/tsql/SqlError.h"

namespace kestrin::sandbox {

// The state is 1 unless the factory passes one; line and procedure start unknown and are set later
// through the SetIfUnknown methods.
SqlError::SqlError(int number, int severity, QString message, int state)
    : std::runtime_error(message.toStdString()), m_number(number), m_severity(severity),
      m_state(state), m_message(std::move(message))
{}

SqlError SqlError::InvalidObject(const QString& name)
{
    return SqlError(208, 16, QStringLiteral("Invalid object name '%1'.").arg(name));
}

SqlError SqlError::UnknownProcedure(const QString& name)
{
    // Unlike most errors here, this one carries state 62.
    return SqlError(2812, 16, QStringLiteral("Could not find stored procedure '%1'.").arg(name),
                    62);
}

SqlError SqlError::SyntaxNear(const QString& text)
{
    return SqlError(102, 15, QStringLiteral("Incorrect syntax near '%1'.").arg(text));
}

SqlError SqlError::SyntaxNearKeyword(const QString& keyword)
{
    return SqlError(156, 15,
                    QStringLiteral("Incorrect syntax near the keyword '%1'.").arg(keyword));
}

// It uses number 102 and severity 15, the same as SyntaxNear, so a client sees an ordinary syntax
// error whose text also names what the sandbox lacks.
SqlError SqlError::Unsupported(const QString& near, const QString& what)
{
    // A syntax error, so that nothing half-understood ever runs.
    return SqlError(102, 15,
                    QStringLiteral("Incorrect syntax near '%1'. The sandbox does not support %2.")
                        .arg(near, what));
}

SqlError SqlError::InvalidColumn(const QString& name)
{
    return SqlError(207, 16, QStringLiteral("Invalid column name '%1'.").arg(name));
}

SqlError SqlError::AmbiguousColumn(const QString& name)
{
    return SqlError(209, 16, QStringLiteral("Ambiguous column name '%1'.").arg(name));
}

SqlError SqlError::Truncation()
{
    // It takes no arguments and uses state 14; the message names no column or value.
    return SqlError(8152, 16, QStringLiteral("String or binary data would be truncated."), 14);
}

SqlError SqlError::ConversionFailed(const QString& fromType, const QString& value,
                                    const QString& toType)
{
    // The multi-argument arg fills %1, %2 and %3 in the order given: source type, value, target
    // type.
    return SqlError(
        245, 16,
        QStringLiteral("Conversion failed when converting the %1 value '%2' to data type %3.")
            .arg(fromType, value, toType));
}

SqlError SqlError::NullNotAllowed(const QString& column, const QString& table,
                                  const QString& statement)
{
    // Its state is 2, and the statement name ends the message, as in "INSERT fails.".
    return SqlError(515, 16,
                    QStringLiteral("Cannot insert the value NULL into column '%1', table '%2'; "
                                   "column does not allow nulls. %3 fails.")
                        .arg(column, table, statement),
                    2);
}

SqlError SqlError::DuplicateKey(const QString& constraint, const QString& table)
{
    // Severity 14 rather than 16; the constraint name fills %1 and the table %2.
    return SqlError(2627, 14,
                    QStringLiteral("Violation of PRIMARY KEY constraint '%1'. Cannot insert "
                                   "duplicate key in object '%2'.")
                        .arg(constraint, table));
}

SqlError SqlError::LoginFailed(const QString& login)
{
    return SqlError(18456, 14, QStringLiteral("Login failed for user '%1'.").arg(login));
}

SqlError SqlError::CannotOpenDatabase(const QString& database)
{
    // Severity 11, below the 16 most of these factories use.
    return SqlError(4060, 11,
                    QStringLiteral("Cannot open database \"%1\" requested by the login. The login "
                                   "failed.")
                        .arg(database));
}

SqlError SqlError::UnknownDatabase(const QString& database)
{
    return SqlError(911, 16,
                    QStringLiteral("Database '%1' does not exist. Make sure that the name is "
                                   "entered correctly.")
                        .arg(database));
}

// The arguments go in swapped: source fills %1 and type %2, so Overflow("int") reads "converting
// expression to data type int.".
SqlError SqlError::Overflow(const QString& type, const QString& source)
{
    return SqlError(8115, 16,
                    QStringLiteral("Arithmetic overflow error converting %1 to data type %2.")
                        .arg(source, type));
}

SqlError SqlError::Deadlock(int spid)
{
    // The process id is the only argument; the error carries severity 13 and state 51.
    return SqlError(1205, 13,
                    QStringLiteral("Transaction (Process ID %1) was deadlocked on lock resources "
                                   "with another process and has been chosen as the deadlock "
                                   "victim. Rerun the transaction.")
                        .arg(spid),
                    51);
}

SqlError SqlError::NotAnOutputParameter(const QString& parameter)
{
    return SqlError(8162, 16,
                    QStringLiteral("The formal parameter \"%1\" was not declared as an OUTPUT "
                                   "parameter, but the actual parameter passed in requested "
                                   "output.")
                        .arg(parameter));
}

} // namespace kestrin::sandbox
