#pragma once

#include <functional>

namespace kestrin {

enum class TCursor { crDefault, crHourGlass, crSQLWait };

// The screen cursor as the non-visual layers see it. The GUI installs the hook; headless
// programs leave it empty, and then the cursor reads crDefault and setting it does nothing.
struct ScreenCursorHook
{
    std::function<TCursor()> get;
    std::function<void(TCursor)> set;
};

void InstallScreenCursorHook(ScreenCursorHook hook);
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

// True on the thread that runs the user interface (the first thread that asked).
bool IsMainThread();

} // namespace kestrin
