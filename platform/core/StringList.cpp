/*
 * Implements the line list. Every method that changes it ends in Changed, which calls OnChange
 * when one is set. The text and comma forms build a whole list and hand it to Assign, so each
 * conversion fires one notification. Name=Value access searches the lines in order by the text
 * before the first "=", with case ignored.
 */
#include "platform/core/StringList.h"

namespace kestrin {

void StringList::Add(const QString& line)
{
    m_lines.append(line);
    Changed();
}

void StringList::Delete(int index)
{
    // Expects 0 <= index < Count().
    m_lines.removeAt(index);
    Changed();
}

void StringList::Clear()
{
    // Clearing an already empty list fires no notification.
    if (m_lines.isEmpty())
        return;
    m_lines.clear();
    Changed();
}

void StringList::Assign(const QStringList& lines)
{
    m_lines = lines;
    Changed();
}

QString StringList::Text() const
{
    QString text;
    for (const QString& line : m_lines)
        text += line + QLatin1Char('\n');
    return text;
}

void StringList::SetText(const QString& text)
{
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR-LF pairs are folded first so each becomes one break, not two; lone CRs then count as
    // breaks as well.
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    // A trailing break ends the last line rather than starting an empty one, so "a\nb\n" gives two
    // lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Assign(lines);
}

QString StringList::CommaText() const
{
    QStringList items;
    for (const QString& line : m_lines) {
        // Empty items are quoted so they survive a round trip through SetCommaText.
        const bool quote = line.isEmpty() || line.contains(QLatin1Char(' ')) ||
                           line.contains(QLatin1Char(',')) || line.contains(QLatin1Char('"'));
        if (quote) {
            QString escaped = line;
            escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
            items.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
        } else {
            items.append(line);
        }
    }
    return items.join(QLatin1Char(','));
}

void StringList::SetCommaText(const QString& text)
{
    QStringList items;
    int i = 0;
    const int n = int(text.size());
    // Leading blanks are skipped. An unquoted item ends at a comma or blank, and a quoted one at
    // its closing quote, with "" read as one quote.
    while (i < n) {
        while (i < n && text[i] == QLatin1Char(' '))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Anything after the closing quote up to the next comma is dropped, so "ab"c,d gives
            // ab and d.
            while (i < n && text[i] != QLatin1Char(','))
                ++i;
        } else {
            while (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char(' '))
                item += text[i++];
            // Text after blanks but before the next comma starts a new item, so "a b,c" gives a, b
            // and c.
            while (i < n && text[i] == QLatin1Char(' '))
                ++i;
        }
        items.append(item);
        if (i < n && text[i] == QLatin1Char(','))
            ++i;
    }
    Assign(items);
}

int StringList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Names(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString StringList::Names(int index) const
{
    const QString& line = m_lines.at(index);
    const auto eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

QString StringList::ValueFromIndex(int index) const
{
    const QString& line = m_lines.at(index);
    const auto eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QString StringList::Value(const QString& name) const
{
    const int index = IndexOfName(name);
    return index < 0 ? QString() : ValueFromIndex(index);
}

void StringList::SetValue(const QString& name, const QString& value)
{
    const int index = IndexOfName(name);
    if (value.isEmpty()) {
        // Delete fires the notification itself; nothing fires when no line has the name.
        if (index >= 0)
            Delete(index);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    // An existing line keeps its position but takes the caller's spelling of the name.
    if (index >= 0)
        m_lines[index] = line;
    else
        m_lines.append(line);
    Changed();
}

void StringList::Changed()
{
    if (OnChange)
        OnChange();
}

QString BoolOptionText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

bool OptionTextIsTrue(const QString& text)
{
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace kestrin
