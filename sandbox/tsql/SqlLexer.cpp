/*
 * Splits a batch into tokens in one left-to-right pass, with the character class at the current
 * offset choosing the scanner. Blanks and comments are skipped, quoted runs go through Unquote,
 * and numbers, variables, words and operators are read inline. Each token records its start and
 * end offsets in the batch. The list always ends with an End token placed at the batch length,
 * which the parser relies on for lookahead.
 */
#include "sandbox/tsql/SqlLexer.h"

#include "sandbox/tsql/SqlError.h"

namespace kestrin::sandbox {

namespace {

// '#' may start a word, so a temporary table name such as #t is one Word token. '@' is missing
// here because variables are caught before this test, and digits are missing because they start
// numbers.
bool IsWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#');
}

// Unlike a word's first character, later characters may also be '$' or '@', so a@b is read as one
// Word.
bool IsWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') ||
           c == QLatin1Char('$') || c == QLatin1Char('@');
}

SqlError Unclosed(const QString& text, qsizetype from)
{
    // The error quotes the batch from `from` to its end, with code 105 and severity 15.
    return SqlError(105, 15,
                    QStringLiteral("Unclosed quotation mark after the character string '%1'.")
                        .arg(text.mid(from)));
}

// The content of a quoted run from start (just after its opening mark) to the close mark, where
// a doubled close mark stands for itself; end is set just after the close mark.
QString Unquote(const QString& text, qsizetype start, QChar close, qsizetype errorFrom,
                qsizetype& end)
{
    // Example: for 'it''s' the loop appends i, t, then one ' for the doubled pair, then s, and
    // stops at the lone closing mark. `end` points just past that mark. Running out of text throws
    // Unclosed.
    QString value;
    qsizetype j = start;
    for (;;) {
        if (j >= text.size()) {
            throw Unclosed(text, errorFrom);
        }
        if (text[j] == close) {
            if (j + 1 < text.size() && text[j + 1] == close) {
                value.append(close);
                j += 2;
                continue;
            }
            end = j + 1;
            return value;
        }
        value.append(text[j++]);
    }
}

} // namespace

std::vector<SqlToken> Tokenize(const QString& text)
{
    std::vector<SqlToken> tokens;
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Lookahead past the end yields a null QChar, which matches no test, so checks such as at(i +
    // 1) need no bounds check.
    const auto at = [&](qsizetype index) { return index < size ? text[index] : QChar(); };
    while (i < size) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            // A line comment runs up to, but not past, the newline; the next iteration skips the
            // newline as a blank.
            while (i < size && text[i] != QLatin1Char('\n')) {
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            // Block comments nest in T-SQL.
            int depth = 0;
            do {
                if (text[i] == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (text[i] == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < size);
            if (depth > 0) {
                throw SqlError(113, 15, QStringLiteral("Missing end comment mark '*/'."));
            }
            continue;
        }
        SqlToken token;
        token.position = i;
        // For N'...' the token starts at the N, and the content starts two characters later.
        if (c == QLatin1Char('\'') ||
            ((c == QLatin1Char('N') || c == QLatin1Char('n')) && at(i + 1) == QLatin1Char('\''))) {
            token.type = c == QLatin1Char('\'') ? SqlToken::Type::String : SqlToken::Type::NString;
            const qsizetype start = token.type == SqlToken::Type::String ? i + 1 : i + 2;
            // Unquote moves i past the closing quote through its last argument.
            token.text = Unquote(text, start, QLatin1Char('\''), token.position + 1, i);
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            token.type = SqlToken::Type::Quoted;
            token.text = Unquote(text, i + 1, close, token.position + 1, i);
        } else if (c == QLatin1Char('0') &&
                   (at(i + 1) == QLatin1Char('x') || at(i + 1) == QLatin1Char('X'))) {
            // text holds only the hex digits after 0x; "0x" alone gives an empty text. Characters
            // outside Latin-1 convert to 0 and end the run.
            token.type = SqlToken::Type::Binary;
            qsizetype j = i + 2;
            while (j < size && isxdigit(text[j].toLatin1())) {
                ++j;
            }
            token.text = text.mid(i + 2, j - i - 2);
            i = j;
        } else if (c.isDigit() || (c == QLatin1Char('.') && at(i + 1).isDigit())) {
            token.type = SqlToken::Type::Number;
            qsizetype j = i;
            while (j < size && text[j].isDigit()) {
                ++j;
            }
            if (at(j) == QLatin1Char('.')) {
                ++j;
                while (j < size && text[j].isDigit()) {
                    ++j;
                }
            }
            // An exponent is taken only when a digit follows the 'e', either directly or after a
            // sign. "1e" therefore leaves the 'e' to start a Word. The j += 2 step skips the 'e'
            // together with the sign or the first digit.
            if ((at(j) == QLatin1Char('e') || at(j) == QLatin1Char('E')) &&
                (at(j + 1).isDigit() ||
                 ((at(j + 1) == QLatin1Char('+') || at(j + 1) == QLatin1Char('-')) &&
                  at(j + 2).isDigit()))) {
                j += 2;
                while (j < size && text[j].isDigit()) {
                    ++j;
                }
            }
            token.text = text.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('@')) {
            // The token text keeps its '@' marks. A lone "@" becomes a Variable whose text is "@".
            const bool global = at(i + 1) == QLatin1Char('@');
            qsizetype j = i + (global ? 2 : 1);
            while (j < size && IsWordPart(text[j])) {
                ++j;
            }
            token.type = global ? SqlToken::Type::Global : SqlToken::Type::Variable;
            token.text = text.mid(i, j - i);
            i = j;
        } else if (IsWordStart(c)) {
            qsizetype j = i + 1;
            while (j < size && IsWordPart(text[j])) {
                ++j;
            }
            token.type = SqlToken::Type::Word;
            token.text = text.mid(i, j - i);
            i = j;
        } else {
            token.type = SqlToken::Type::Symbol;
            // Two-character operators are matched first. Otherwise the symbol is the single
            // character, and i moves ahead by the length of the symbol's text.
            static const char* const kTwoCharacter[] = {"<>", "<=", ">=", "!=", "!<",
                                                        "!>", "+=", "-=", "*=", "/="};
            token.text = QString(c);
            for (const char* pair : kTwoCharacter) {
                if (c == QLatin1Char(pair[0]) && at(i + 1) == QLatin1Char(pair[1])) {
                    token.text = QLatin1String(pair);
                    break;
                }
            }
            i += token.text.size();
        }
        token.end = i;
        tokens.push_back(std::move(token));
    }
    // This End token has empty text and sits at the batch length. Peek and Take in the parser
    // clamp to it.
    SqlToken end;
    end.position = size;
    end.end = size;
    tokens.push_back(end);
    return tokens;
}

} // namespace kestrin::sandbox
