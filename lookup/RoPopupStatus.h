#pragma once

#include <QString>

#include <cstdint>

namespace kestrin {

// Progress counts of a lookup's fetch as the popup's status line takes them.
inline constexpr int RoStatusConnecting = -1;
inline constexpr int RoStatusFinished = -2;

// Rows that must arrive after a status repaint before the next one: the fewer rows still to
// come, the finer the steps, so that a long fetch repaints a bounded number of times.
int StatusRepaintStep(int count, int total, bool totalKnown);

// The status line's text for a progress count (rows held, or connecting, or finished), the
// rows expected (found, when finished) and the milliseconds the fetch took.
QString StatusText(int count, int total, bool totalKnown, int64_t elapsedMs);

// When the status line of a showing popup is repainted during a fetch.
class TRoStatusThrottle
{
public:
    // A fetch starts (connecting).
    void Start(int total, bool totalKnown);
    // True when the status line is to be repainted for this count: always when finished, else
    // once the rows since the last repaint exceed the step.
    bool Repaint(int count, int total, bool totalKnown);

private:
    int m_lastCount = 0;
    int m_step = 0;
};

} // namespace kestrin
