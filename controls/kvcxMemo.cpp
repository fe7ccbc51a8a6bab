/*
 * Gives the suite's memo the kit's editor setup on construction.
 */
#include "controls/kvcxMemo.h"

#include "controls/kvskin.h"

namespace kestrin {

TkvcxMemo::TkvcxMemo(QWidget* parent) : TcxMemo(parent)
{
    KitEditorSetUp(this, true);
}

} // namespace kestrin
