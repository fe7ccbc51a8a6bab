#pragma once

// The server's scalar functions and conversions as SQLite functions (ks_*), so that translated
// statements keep the server's semantics: conversions with its errors, LIKE with its sets and
// escapes, case-insensitive text functions, date parts.

#include "sandbox/tsql/SqlType.h"

#include <QString>

struct sqlite3;

namespace kestrin::sandbox {

void RegisterFunctions(sqlite3* db);

// A type as the text argument of ks_store and ks_convert.
QString TypeCode(const SqlType& type);
SqlType TypeFromCode(const QString& code);

// The value serverproperty() answers for a property name, or an empty text when unknown.
QString ServerProperty(const QString& name);

// LIKE with the server's pattern language: %, _, [set], [^set], [a-z] and an escape character.
bool LikeMatches(QStringView text, QStringView pattern, QChar escape, bool caseInsensitive);

constexpr const char* kProductVersion = "15.0.2000.5";

} // namespace kestrin::sandbox
