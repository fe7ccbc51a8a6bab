#pragma once

#include <QFont>

#include <functional>

namespace kestrin {

// Registers the metric-compatible free versions of the fonts the forms name (Tahoma, Marlett,
// Webdings) from Debian's fonts-wine folder, when they are there and Tahoma is not available
// yet. True when Tahoma is available.
bool RegisterFormFonts();

// The font the forms are laid out for: Tahoma 8 pt, 11 pixels high. Without Tahoma, the font
// that stands in for it, narrowed to take no more room than Tahoma would.
QFont FormFont();

// The screen cursor hook of the platform core, served by the application's override cursor.
void InstallWidgetScreenCursor();

// The platform's short warning sound. A hook, when set, is called instead (a test counts the
// beeps); SetBeepHook returns the hook it replaces.
void Beep();
using TBeepHook = std::function<void()>;
TBeepHook SetBeepHook(TBeepHook hook);

// Start-up of a widgets program, after the QApplication exists: the form fonts registered and
// made the application's font, the screen cursor hook installed.
void SetUpWidgetsApplication();

} // namespace kestrin
