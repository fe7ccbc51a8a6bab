#pragma once

class QWidget;

namespace kestrin {

// Adds two grids over a small order list to the gallery window, starting at `top`: one grouped
// by a column with a column filter set, one switched to grid mode by the kit's menu item. Both
// offer the kit's grid menu items on a right click.
void BuildGridGallery(QWidget* window, int top);

} // namespace kestrin
