/*
 * Divides integers rounding halves to even, and uses that for the grid's wheel scroll step and the
 * sort number's point size. FitColumnWidths shares a width difference over the columns in equal
 * integer parts.
 */
#include "lookup/RoGridGeometry.h"

#include <numeric>

namespace kestrin {

int RoundHalfEven(long long numerator, long long denominator)
{
    long long quotient = numerator / denominator;
    long long rest = numerator % denominator;
    // C++ division truncates toward zero. Moving a negative rest up one denominator turns it into
    // floor division: -7 / 2 gives quotient -4 and rest 1, and that tie then stays at the even -4.
    if (rest < 0) {
        rest += denominator;
        --quotient;
    }
    if (2 * rest > denominator || (2 * rest == denominator && quotient % 2 != 0))
        ++quotient;
    return int(quotient);
}

int WheelScrollPixels(int rowHeight, int lines, int delta)
{
    return RoundHalfEven(static_cast<long long>(rowHeight) * lines * delta, 120);
}

void FitColumnWidths(QList<int>& widths, int target)
{
    const int count = int(widths.size());
    if (count == 0)
        return;
    const int difference = target - std::accumulate(widths.cbegin(), widths.cend(), 0);
    if (difference == 0)
        return;
    // Truncating division: a negative difference gives a negative remainder for the last.
    for (int& width : widths)
        width += difference / count;
    widths.last() += difference % count;
}

int SortNumberPointSize(int headerPointSize)
{
    return RoundHalfEven(85LL * headerPointSize, 100);
}

} // namespace kestrin
