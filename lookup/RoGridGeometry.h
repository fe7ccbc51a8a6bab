#pragma once

#include <QList>

namespace kestrin {

// numerator / denominator rounded to the nearest integer, halves to the even neighbour.
// denominator must be above 0.
int RoundHalfEven(long long numerator, long long denominator);

// Pixels one wheel turn scrolls the grid: rowHeight × lines × delta / 120, rounded halves to
// even. lines is the system's wheel-scroll setting.
int WheelScrollPixels(int rowHeight, int lines, int delta);

// Spreads target − the widths' sum over the columns: each gets an equal share, the last also
// the remainder (a negative difference shrinks them).
void FitColumnWidths(QList<int>& widths, int target);

// The point size of a sort position number: 0.85 of the header font's.
int SortNumberPointSize(int headerPointSize);

} // namespace kestrin
