#pragma once

#include <QFont>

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

// Start-up of a widgets program, after the QApplication exists: the form fonts registered and
// made the application's font, the screen cursor hook installed.
void SetUpWidgetsApplication();

} // namespace kestrin
