#pragma once

// The server's scalar functions and conversions as SQLite functions (ks_*), so that translated
// statements keep the server's semantics: conversions with its errors, LIKE with its sets and
// escapes, case-insensitive text functions, date parts.

#include "sandbox/tsql/SqlType.h"

#include <QString>

#include <vector>

struct sqlite3;

namespace kestrin::sandbox {

void RegisterFunctions(sqlite3* db);

// A type as the text argument of ks_store and ks_convert.
QString TypeCode(const SqlType& type);
SqlType TypeFromCode(const QString& code);

// The value serverproperty() answers for a property name, or an empty text when unknown.
QString ServerProperty(const QString& name);

// A LIKE pattern in the server's pattern language: %, _, [set], [^set], [a-z] and an escape
// character; read once, matched against many texts.
class LikePattern
{
public:
    LikePattern(QStringView pattern, QChar escape, bool caseInsensitive);
    // Whether this was read from that pattern with those rules.
    bool Is(QStringView pattern, QChar escape, bool caseInsensitive) const;
    bool Matches(QStringView text) const;

private:
    struct Element
    {
        enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
        QChar literal;
        QString set; // pairs of range bounds
        bool negated = false;
    };
    QChar Fold(QChar c) const;
    bool MatchesOne(const Element& element, QChar c) const;

    QString m_pattern;
    QChar m_escape;
    bool m_caseInsensitive;
    std::vector<Element> m_elements;
};

bool LikeMatches(QStringView text, QStringView pattern, QChar escape, bool caseInsensitive);
// The text every match of pattern begins with, as far as it is ASCII digits, blanks and
// punctuation: characters that no collation contracts with a neighbour or folds, so a text
// sorts between the prefix and the prefix + U+FFFF under any collation when it begins with it.
QString LikeSeekPrefix(QStringView pattern, QChar escape);

constexpr const char* kProductVersion = "15.0.2000.5";

} // namespace kestrin::sandbox
