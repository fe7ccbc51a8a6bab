/*
 * Resolves @@ globals and session functions against the fields of SessionValues, comparing names
 * case-insensitively and giving each value the SQL type the server reports for it. Integers go out
 * as their integer type, texts as nvarchar of a fixed length in the default collation, identities
 * as decimal(38,0), and the ERROR_ functions read the error held in caught.
 */
#include "sandbox/tsql/SessionValues.h"

#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlFunctions.h"

namespace kestrin::sandbox {

std::optional<TypedValue> SessionValues::Lookup(const QString& name) const
{
    // Upper-casing lets "@@spid", "@@SPID" and "db_name" all match the constants below.
    const QString key = name.toUpper();
    const auto integer = [](int64_t value, TypeKind kind) {
        return TypedValue{value, SqlType::Of(kind)};
    };
    const auto text = [](const QString& value, int length) {
        // Every text result shares one collation, and the length is only the declared size of the
        // type, not the length of the value.
        return TypedValue{value, SqlType::Text(TypeKind::NVarChar, length, &Collation::Default())};
    };
    if (key == QLatin1String("@@SPID")) {
        return integer(spid, TypeKind::SmallInt);
    }
    if (key == QLatin1String("@@TRANCOUNT")) {
        return integer(transactionCount, TypeKind::Int);
    }
    if (key == QLatin1String("@@IDENTITY") || key == QLatin1String("SCOPE_IDENTITY")) {
        // Both names share one conversion; @@IDENTITY reads the session's value, SCOPE_IDENTITY
        // the running batch's or procedure's.
        const std::optional<TypedValue>& last =
            key == QLatin1String("@@IDENTITY") ? identity : scopeIdentity;
        const SqlType decimal = SqlType::Decimal(38, 0);
        // The stored identity is converted from its own type to decimal(38,0); with none recorded
        // the result is a NULL that still carries the decimal type.
        return TypedValue{last ? Convert(last->value, last->type, decimal) : SqlValue(), decimal};
    }
    if (key == QLatin1String("@@ROWCOUNT")) {
        return integer(rowCount, TypeKind::Int);
    }
    if (key == QLatin1String("@@ERROR")) {
        return integer(lastError, TypeKind::Int);
    }
    if (key == QLatin1String("@@NESTLEVEL")) {
        return integer(nesting, TypeKind::Int);
    }
    if (key == QLatin1String("@@VERSION")) {
        return text(QStringLiteral("Microsoft SQL Server 2019 (RTM) - %1 (X64) kestrin-sandbox")
                        .arg(QLatin1String(kProductVersion)),
                    300);
    }
    if (key == QLatin1String("@@SERVERNAME")) {
        return text(QStringLiteral("KESTRIN-SANDBOX"), 128);
    }
    if (key == QLatin1String("@@SERVICENAME")) {
        return text(QStringLiteral("MSSQLSERVER"), 128);
    }
    if (key == QLatin1String("@@LANGUAGE")) {
        return text(QStringLiteral("us_english"), 128);
    }
    if (key == QLatin1String("@@DATEFIRST")) {
        return integer(7, TypeKind::TinyInt);
    }
    if (key == QLatin1String("@@MAX_PRECISION")) {
        return integer(38, TypeKind::TinyInt);
    }
    if (key == QLatin1String("@@LOCK_TIMEOUT")) {
        return integer(lockTimeout, TypeKind::Int);
    }
    if (key == QLatin1String("@@TEXTSIZE")) {
        // A fixed value: 2147483647 is the largest int.
        return integer(2147483647, TypeKind::Int);
    }
    if (key == QLatin1String("DB_NAME")) {
        return text(database, 128);
    }
    if (key == QLatin1String("DB_ID")) {
        return integer(databaseId, TypeKind::SmallInt);
    }
    if (key == QLatin1String("SUSER_SNAME") || key == QLatin1String("SUSER_NAME") ||
        key == QLatin1String("USER_NAME")) {
        // USER_NAME is always "dbo", while SUSER_SNAME and SUSER_NAME give the login.
        return text(key == QLatin1String("USER_NAME") ? QStringLiteral("dbo") : login, 128);
    }
    // An ERROR_ name that matches none of the cases below falls out of this block and ends at
    // nullopt.
    if (key.startsWith(QLatin1String("ERROR_"))) {
        // NULL outside a CATCH block.
        const auto number = [&](int value) {
            // Outside a CATCH block the result is a NULL typed as int rather than 0.
            return caught ? integer(value, TypeKind::Int)
                          : TypedValue{{}, SqlType::Of(TypeKind::Int)};
        };
        if (key == QLatin1String("ERROR_NUMBER")) {
            return number(caught ? caught->Number() : 0);
        }
        if (key == QLatin1String("ERROR_SEVERITY")) {
            return number(caught ? caught->Severity() : 0);
        }
        if (key == QLatin1String("ERROR_STATE")) {
            return number(caught ? caught->State() : 0);
        }
        if (key == QLatin1String("ERROR_LINE")) {
            return number(caught ? caught->Line() : 0);
        }
        const bool message = key == QLatin1String("ERROR_MESSAGE");
        if (message || key == QLatin1String("ERROR_PROCEDURE")) {
            // The text type is nvarchar(4000) for the message and nvarchar(128) for the procedure;
            // only the value is replaced afterwards.
            TypedValue value = text(QString(), message ? 4000 : 128);
            // ERROR_PROCEDURE is NULL even inside a CATCH block when the caught error names no
            // procedure; ERROR_MESSAGE is set whenever an error is caught.
            if (caught && (message || !caught->Procedure().isEmpty())) {
                value.value = message ? caught->Message() : caught->Procedure();
            } else {
                value.value = SqlValue();
            }
            return value;
        }
    }
    if (key == QLatin1String("HOST_NAME")) {
        return text(hostName, 128);
    }
    if (key == QLatin1String("APP_NAME")) {
        return text(appName, 128);
    }
    return std::nullopt;
}

} // namespace kestrin::sandbox
