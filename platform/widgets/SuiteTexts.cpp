/*
 * Keeps one process-wide map from suite texts to their replacements; SuiteText returns the
 * replacement if one exists, otherwise the text unchanged.
 */
#include "platform/widgets/SuiteTexts.h"

#include <QHash>

namespace kestrin {

namespace {

QHash<QString, QString>& Replacements()
{
    static QHash<QString, QString> replacements;
    return replacements;
}

} // namespace

QString SuiteText(const QString& text)
{
    return Replacements().value(text, text);
}

void ReplaceSuiteText(const QString& text, const QString& replacement)
{
    Replacements().insert(text, replacement);
}

} // namespace kestrin
