#pragma once

#include <QString>

namespace kestrin {

// The suite's user-visible texts (captions, messages of its editors and grid), named by their
// original English wording. A program may replace them, for instance by translations.
QString SuiteText(const QString& text);
void ReplaceSuiteText(const QString& text, const QString& replacement);

} // namespace kestrin
