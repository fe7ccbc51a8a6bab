#pragma once

#include "controls/kvcxCommon.h"
#include "platform/widgets/CheckListBox.h"

namespace kestrin {

// The kit's check list box: the suite's, carrying the kit's shared properties.
class TkvcxCheckListBox : public TcxCheckListBox, public TkvcxKitProperties
{
    Q_OBJECT
public:
    using TcxCheckListBox::TcxCheckListBox;
};

} // namespace kestrin
