/*
 * Decides when the popup's status line is repainted during a fetch, and what it reads.
 * StatusRepaintStep picks a step from the rows still expected. TRoStatusThrottle keeps the count
 * of the last repaint and asks for another one only past that step. StatusText formats the
 * connecting, fetching and finished states.
 */
#include "lookup/RoPopupStatus.h"

#include "provider/RoStrConst.h"

namespace kestrin {

int StatusRepaintStep(int count, int total, bool totalKnown)
{
    // Without a known total, the line repaints every 1024 rows.
    if (!totalKnown)
        return 1024;
    // Compared without sign: a count past the total leaves a huge remainder.
    const uint32_t rest = uint32_t(total) - uint32_t(count);
    // With no rows left the step is 0, so any further row repaints.
    if (rest == 0)
        return 0;
    struct Band
    {
        uint32_t Rest;
        int Step;
    };
    static constexpr Band bands[] = {
        {256, 64},     {512, 128},     {2048, 256},    {8192, 512},     {32768, 1024},
        {65536, 2048}, {131072, 4096}, {262144, 8192}, {524288, 16384}, {1048576, 32768}};
    // The first band whose limit covers the remainder gives the step: total 10000 at count 3000
    // leaves 7000, so the step is 512.
    for (const Band& band : bands) {
        if (rest <= band.Rest)
            return band.Step;
    }
    return 1048575;
}

QString StatusText(int count, int total, bool totalKnown, int64_t elapsedMs)
{
    using namespace RoStrConst;
    if (count == RoStatusFinished) {
        if (total < 1)
            return SLookupNoRecords.toString();
        // The elapsed time is shown in seconds with two decimals, and the padding from the width 8
        // is trimmed.
        const QString seconds = QString::asprintf("%8.2f", double(elapsedMs) / 1000).trimmed();
        return SLookupFetched.toString().arg(total).arg(seconds);
    }
    if (count == RoStatusConnecting)
        return SLookupConnecting.toString();
    if (totalKnown)
        return SLookupFetchingOf.toString().arg(count).arg(total);
    return SLookupFetchingCount.toString().arg(count);
}

void TRoStatusThrottle::Start(int total, bool totalKnown)
{
    m_lastCount = 0;
    // The start counts as the connecting value -1, so the first step is taken from a remainder of
    // total+1.
    m_step = StatusRepaintStep(RoStatusConnecting, total, totalKnown);
}

bool TRoStatusThrottle::Repaint(int count, int total, bool totalKnown)
{
    if (count != RoStatusFinished && count - m_lastCount <= m_step)
        return false;
    m_lastCount = count;
    m_step = StatusRepaintStep(count, total, totalKnown);
    return true;
}

} // namespace kestrin
