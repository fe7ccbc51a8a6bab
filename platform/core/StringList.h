#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrin {

// An ordered list of text lines, most often Name=Value option lines whose names compare
// without regard to case. Every change calls OnChange.
class StringList
{
public:
    StringList() = default;
    explicit StringList(const QStringList& lines) : m_lines(lines) {}

    int Count() const { return int(m_lines.size()); }
    const QString& operator[](int index) const { return m_lines.at(index); }
    const QStringList& Lines() const { return m_lines; }

    void Add(const QString& line);
    void Delete(int index);
    void Clear();
    void Assign(const QStringList& lines);

    // Lines joined by "\n" (read) and split at line breaks (write).
    QString Text() const;
    void SetText(const QString& text);
    // Items separated by commas, items with blanks, commas or quotes written in double quotes.
    QString CommaText() const;
    void SetCommaText(const QString& text);

    // Name=Value access; a name is everything before the first "=".
    int IndexOfName(const QString& name) const;
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    QString Value(const QString& name) const;
    // Writes the line "name=value"; an empty value removes the line.
    void SetValue(const QString& name, const QString& value);

    std::function<void()> OnChange;

private:
    void Changed();

    QStringList m_lines;
};

// Options write Booleans as "TRUE"/"FALSE" and read them as true exactly for "True" in any case.
QString BoolOptionText(bool value);
bool OptionTextIsTrue(const QString& text);

} // namespace kestrin
