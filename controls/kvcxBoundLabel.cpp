/*
 * Builds an editor's transparent, visible "SubLabel" caption label, captioned with the editor's
 * object name.
 */
#include "controls/kvcxBoundLabel.h"

namespace kestrin {

TkvcxBoundLabel::TkvcxBoundLabel(QWidget* owner) : TLabel(nullptr, owner)
{
    SetName(QStringLiteral("SubLabel"));
    SetCaption(owner ? owner->objectName() : QString());
    SetTransparent(true);
    SetVisible(true);
}

} // namespace kestrin
