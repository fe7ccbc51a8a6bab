#pragma once

#include "controls/kvcxCommon.h"
#include "platform/widgets/GroupBox.h"

namespace kestrin {

// The kit's group box: the suite's, carrying the kit's shared properties and a panel type.
class TkvcxGroupBox : public TcxGroupBox, public TkvcxKitProperties
{
    Q_OBJECT
public:
    using TcxGroupBox::TcxGroupBox;

    TkvcxPanelType PanelType() const { return m_panelType; }
    void SetPanelType(TkvcxPanelType panelType) { m_panelType = panelType; }

private:
    TkvcxPanelType m_panelType = TkvcxPanelType::ptNone;
};

} // namespace kestrin
