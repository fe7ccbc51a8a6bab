#pragma once

#include "controls/kvcxCommon.h"
#include "platform/widgets/Memo.h"

namespace kestrin {

// The kit's memo: the suite's memo with the kit's edit style.
class TkvcxMemo : public TcxMemo, public TkvcxKitProperties
{
    Q_OBJECT
public:
    explicit TkvcxMemo(QWidget* parent = nullptr);
};

} // namespace kestrin
