#pragma once

#include "platform/widgets/Label.h"

namespace kestrin {

// The caption label of a labeled editor: a plain label named "SubLabel", owned by the editor
// and kept beside it on the editor's parent.
class TkvcxBoundLabel : public TLabel
{
    Q_OBJECT
public:
    explicit TkvcxBoundLabel(QWidget* owner);
};

} // namespace kestrin
