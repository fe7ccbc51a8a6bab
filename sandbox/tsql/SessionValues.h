#pragma once

#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlValue.h"

#include <QString>

#include <optional>

namespace kestrin::sandbox {

// The session's state as a statement sees it when it is translated.
struct SessionValues
{
    int spid = 0;
    QString login;
    QString hostName;
    QString appName;
    QString database;
    int databaseId = 0;
    int transactionCount = 0;
    int64_t rowCount = 0;
    int lastError = 0;
    int nesting = 0;
    std::optional<TypedValue> identity;      // of the session
    std::optional<TypedValue> scopeIdentity; // of the running batch or procedure
    int lockTimeout = -1;
    std::optional<SqlError> caught; // in a CATCH block: the error it handles

    // The value of @@NAME or of a session function (DB_NAME(), SUSER_SNAME(), ERROR_NUMBER());
    // nullopt when the name is unknown.
    std::optional<TypedValue> Lookup(const QString& name) const;
};

} // namespace kestrin::sandbox
