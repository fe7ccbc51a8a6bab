#pragma once

#include <QString>

#include <vector>

namespace kestrin::sandbox {

struct SqlToken
{
    enum class Type {
        Word,     // an identifier or keyword as written
        Quoted,   // [identifier] or "identifier", unquoted
        Number,   // 12, 1.5, 1e3
        String,   // 'text', unquoted
        NString,  // N'text'
        Binary,   // 0x0102 (text holds the hex digits)
        Variable, // @name (text holds the name with its @)
        Global,   // @@name
        Symbol,   // operators and punctuation
        End,
    };
    Type type = Type::End;
    QString text;
    qsizetype position = 0; // offset in the batch text
    qsizetype end = 0;      // offset just past the token

    bool Is(Type t, QStringView value) const
    {
        return type == t && text.compare(value, Qt::CaseInsensitive) == 0;
    }
    bool IsWord(QStringView value) const { return Is(Type::Word, value); }
    bool IsSymbol(QStringView value) const { return Is(Type::Symbol, value); }
};

// Splits a T-SQL batch into tokens; comments and blanks are dropped. Raises SqlError for an
// unterminated string, identifier or comment.
std::vector<SqlToken> Tokenize(const QString& text);

} // namespace kestrin::sandbox
