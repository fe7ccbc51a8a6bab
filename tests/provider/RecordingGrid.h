/*
 * Stands in for the grid of an RoDataProvider in tests. Each IRoGrid override appends one text
 * naming the call and its arguments to calls, so a test can check the provider's calls, in order,
 * by plain string comparison.
 */
#pragma once

#include "provider/RoDataProvider.h"

#include <QStringList>

namespace kestrin::test {

// A grid that writes down what the provider tells it, one text per call.
class RecordingGrid final : public IRoGrid
{
public:
    // Only ever grows. Clear() is a grid call being recorded, so it appends "Clear" and never
    // empties this list.
    QStringList calls;

    void Clear() override { calls.append(QStringLiteral("Clear")); }
    void SetRowCount(int count, int held, bool known) override
    {
        // Bools are written as true or false, so a call reads as, say, "SetRowCount(20, 20,
        // false)".
        calls.append(QStringLiteral("SetRowCount(%1, %2, %3)")
                         .arg(count)
                         .arg(held)
                         .arg(known ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void BindColumns() override { calls.append(QStringLiteral("BindColumns")); }
    void TruncateRows(int count) override
    {
        calls.append(QStringLiteral("TruncateRows(%1)").arg(count));
    }
    void MarkFetched(int lastRow, int count, bool marked) override
    {
        calls.append(QStringLiteral("MarkFetched(%1, %2, %3)")
                         .arg(lastRow)
                         .arg(count)
                         .arg(marked ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void SyncFocus() override { calls.append(QStringLiteral("SyncFocus")); }
};

} // namespace kestrin::test
