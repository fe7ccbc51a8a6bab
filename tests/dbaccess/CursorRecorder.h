#pragma once

#include "platform/core/Cursor.h"

#include <vector>

namespace kestrin::test {

// Records the cursors the busy indicator sets while it lives. The thread that makes it is the
// main one.
class CursorRecorder
{
public:
    CursorRecorder()
    {
        (void)IsMainThread();
        InstallScreenCursorHook({[this] { return current; },
                                 [this](TCursor cursor) {
                                     set.push_back(cursor);
                                     current = cursor;
                                 }});
    }
    ~CursorRecorder() { InstallScreenCursorHook({}); }
    CursorRecorder(const CursorRecorder&) = delete;
    CursorRecorder& operator=(const CursorRecorder&) = delete;

    std::vector<TCursor> set;
    TCursor current = TCursor::crDefault;
};

} // namespace kestrin::test
