// An ODBC driver that talks to no server: it answers every call with success and appends what
// the client asked for, one line per call, to the file named by KESTRIN_ODBC_RECORD_FILE.
// It stands in for drivers of servers that do not exist here (Oracle's), so tests can check
// the sign-on, the connection attributes and the statements a client sends.
//
//   connect <connection string>
//   attr <attribute number> <value>
//   exec <statement text> [<value of parameter 1>|<value of parameter 2>...]
//   commit | rollback | disconnect

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// One parameter as given to SQLBindParameter: only the pointers are kept, so the value is read
// when the statement runs, as deferred binding in ODBC expects.
struct Parameter
{
    SQLSMALLINT cType = 0;
    SQLPOINTER value = nullptr;
    SQLLEN* length = nullptr;
};

struct Statement
{
    // Keyed by parameter number, so the map lists values in the order 1, 2, 3 whatever order they
    // were bound in.
    std::map<SQLUSMALLINT, Parameter> parameters;
};

// Opens, appends and closes the file for each line, so every line is on disk before the call
// returns and a test can read it at once. Without the variable, nothing is written.
void Record(const std::string& line)
{
    const char* path = std::getenv("KESTRIN_ODBC_RECORD_FILE");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// UTF-16 to UTF-8; the tests only send characters of the Basic Multilingual Plane.
std::string Narrow(const SQLWCHAR* text, SQLLEN units)
{
    std::string out;
    // With SQL_NTS the text runs to its zero terminator; otherwise it is exactly units code units.
    for (SQLLEN i = 0; units == SQL_NTS ? text[i] != 0 : i < units; ++i) {
        const unsigned c = text[i];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Narrow(const SQLCHAR* text, SQLLEN length)
{
    const char* chars = reinterpret_cast<const char*>(text);
    // A byte length takes exactly that many bytes, so the text need not be terminated.
    return length == SQL_NTS ? std::string(chars) : std::string(chars, size_t(length));
}

std::string ValueText(const Parameter& p)
{
    // A null indicator wins over the type.
    if (p.length && *p.length == SQL_NULL_DATA)
        return "NULL";
    switch (p.cType) {
    case SQL_C_WCHAR:
        return Narrow(static_cast<const SQLWCHAR*>(p.value),
                      p.length && *p.length != SQL_NTS ? *p.length / SQLLEN(sizeof(SQLWCHAR))
                                                       : SQL_NTS);
    case SQL_C_CHAR:
        return Narrow(static_cast<const SQLCHAR*>(p.value), p.length ? *p.length : SQL_NTS);
    case SQL_C_SLONG:
        return std::to_string(*static_cast<const SQLINTEGER*>(p.value));
    case SQL_C_SBIGINT:
        return std::to_string(*static_cast<const SQLBIGINT*>(p.value));
    default:
        // Types not handled here are named by their number instead of being read.
        return "<c type " + std::to_string(p.cType) + ">";
    }
}

SQLRETURN Execute(SQLHSTMT handle, const std::string& sql)
{
    const auto* statement = static_cast<Statement*>(handle);
    std::string line = "exec " + sql;
    // Without bindings no brackets are written, so a plain statement records as exec and its text.
    if (!statement->parameters.empty()) {
        line += " [";
        const char* separator = "";
        for (const auto& [number, parameter] : statement->parameters) {
            line += separator + ValueText(parameter);
            separator = "|";
        }
        line += "]";
    }
    Record(line);
    return SQL_SUCCESS;
}

SQLRETURN SetConnectAttribute(SQLINTEGER attribute, SQLPOINTER value)
{
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
    case SQL_ATTR_TXN_ISOLATION:
        // These two attributes carry an integer in the pointer itself, so the pointer's value is
        // what gets recorded. All other attributes are accepted without a record.
        Record("attr " + std::to_string(attribute) + " " +
               std::to_string(reinterpret_cast<SQLULEN>(value)));
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

// The completed connection string is left empty.
SQLRETURN Connect(const std::string& in, SQLSMALLINT* written)
{
    Record("connect " + in);
    if (written)
        *written = 0;
    return SQL_SUCCESS;
}

// Text answers of SQLGetInfo; other answers are numbers, zero.
const char* InfoText(SQLUSMALLINT type)
{
    // A nullptr result sends SQLGetInfo and SQLGetInfoW to the numeric path.
    switch (type) {
    case SQL_DBMS_NAME:
        return "Oracle";
    case SQL_DBMS_VER:
        return "19.00.0000";
    case SQL_DRIVER_ODBC_VER:
        return "03.80";
    case SQL_DRIVER_NAME:
        return "recorder";
    case SQL_DRIVER_VER:
        return "01.00.0000";
    default:
        return nullptr;
    }
}

// Numbers are SQLUSMALLINT or SQLUINTEGER; the driver manager's buffers take either.
void ZeroNumber(SQLPOINTER value, SQLSMALLINT bufferLength)
{
    // Writes four bytes when the buffer length is 0 or at least 4, else only bufferLength bytes,
    // for example 2 for an SQLUSMALLINT buffer.
    if (value)
        std::memset(value, 0, bufferLength >= 4 || bufferLength == 0 ? 4 : size_t(bufferLength));
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* output)
{
    // Statements get a Statement to hold their bindings; environment and connection handles only
    // need distinct non-null pointers, so one byte is allocated.
    if (type == SQL_HANDLE_STMT)
        *output = new Statement;
    else
        *output = new char[1];
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    // Frees by handle type, matching how SQLAllocHandle allocated each kind.
    if (type == SQL_HANDLE_STMT)
        delete static_cast<Statement*>(handle);
    else
        delete[] static_cast<char*>(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*)
{
    // Reports ODBC 3 whichever attribute is asked for.
    if (value)
        *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outLength, SQLSMALLINT* written,
                                   SQLUSMALLINT)
{
    // The output string is emptied whenever there is room for its terminator.
    if (out && outLength > 0)
        out[0] = 0;
    return Connect(Narrow(in, inLength), written);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength,
                                    SQLWCHAR* out, SQLSMALLINT outLength, SQLSMALLINT* written,
                                    SQLUSMALLINT)
{
    if (out && outLength > 0)
        out[0] = 0;
    return Connect(Narrow(in, inLength), written);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC)
{
    Record("disconnect");
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    return SetConnectAttribute(attribute, value);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    return SetConnectAttribute(attribute, value);
}

// Every connection attribute reads back as zero.
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER length,
                                    SQLINTEGER*)
{
    ZeroNumber(value, SQLSMALLINT(length));
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* written)
{
    if (const char* text = InfoText(type)) {
        const size_t n = std::strlen(text);
        // Copies only when the text and its terminator fit; written gives the length without the
        // terminator either way.
        if (value && bufferLength > SQLSMALLINT(n))
            std::memcpy(value, text, n + 1);
        if (written)
            *written = SQLSMALLINT(n);
    } else {
        ZeroNumber(value, bufferLength);
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT bufferLength, SQLSMALLINT* written)
{
    if (const char* text = InfoText(type)) {
        const size_t n = std::strlen(text);
        // Sizes are in bytes: Oracle has 6 characters, so the buffer must exceed 14 bytes, and
        // written is 12.
        if (value && bufferLength > SQLSMALLINT((n + 1) * sizeof(SQLWCHAR))) {
            auto* wide = static_cast<SQLWCHAR*>(value);
            for (size_t i = 0; i <= n; ++i)
                wide[i] = SQLWCHAR(text[i]);
        }
        if (written)
            *written = SQLSMALLINT(n * sizeof(SQLWCHAR));
    } else {
        ZeroNumber(value, bufferLength);
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT,
                                   SQLSMALLINT cType, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                   SQLPOINTER value, SQLLEN, SQLLEN* length)
{
    // Keeps the pointers; binding the same number again replaces the earlier binding.
    static_cast<Statement*>(handle)->parameters[number] = {cType, value, length};
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length)
{
    return Execute(handle, Narrow(text, length));
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length)
{
    return Execute(handle, Narrow(text, length));
}

// No statement ever returns columns, rows or a further result.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT* count)
{
    *count = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* count)
{
    *count = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT)
{
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option)
{
    // SQL_RESET_PARAMS drops the bindings, so the next statement on this handle records without
    // values; other options leave them in place.
    if (option == SQL_RESET_PARAMS)
        static_cast<Statement*>(handle)->parameters.clear();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT completion)
{
    // Any completion other than SQL_COMMIT is recorded as rollback.
    Record(completion == SQL_COMMIT ? "commit" : "rollback");
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)
{
    // No call fails, so there are never diagnostics to return.
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                 SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)
{
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER,
                                  SQLSMALLINT, SQLSMALLINT*)
{
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER,
                                   SQLSMALLINT, SQLSMALLINT*)
{
    return SQL_NO_DATA;
}

} // extern "C"
