#pragma once

class QWidget;

namespace kestrin {

// Adds the buttons (every state), the panel types and a page control with its minimize button
// to the gallery window, in a column starting at `left`.
void BuildContainerGallery(QWidget* window, int left);

// Puts the buttons that show the hot and pressed states into them; call once the window is
// shown.
void ShowTransientButtonStates();

} // namespace kestrin
