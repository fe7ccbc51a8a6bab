#pragma once

#include "platform/widgets/Control.h"

class QPushButton;

namespace kestrin {

// The platform's push button. A click gives its form the button's modal result (when not
// mrNone), then runs OnClick.
class TButton : public TControl
{
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& caption);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

protected:
    void Click() override;
    void Resized() override;

private:
    QPushButton* m_inner;
    int m_modalResult = 0;
};

} // namespace kestrin
