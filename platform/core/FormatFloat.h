#pragma once

#include <QString>

namespace kestrin {

// A number as a display format writes it: "0" a digit always shown, "#" a digit shown when
// needed, "." the decimal separator, "," thousands grouping, text in quotes as it stands, and up
// to three sections (positive; negative; zero) separated by ";". The separators are the
// process's. An empty format writes the number in its shortest general form.
QString FormatFloat(const QString& format, double value);

} // namespace kestrin
