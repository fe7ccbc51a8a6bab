#include "platform/widgets/Form.h"

#include <QPainter>

namespace kestrin {

TForm::TForm(QWidget* parent) : TControl(parent)
{
    setWindowFlag(Qt::Window);
}

void TForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorToRGB(Color()));
}

TForm* ParentForm(const QWidget* control)
{
    for (QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* form = qobject_cast<TForm*>(w))
            return form;
    }
    return nullptr;
}

} // namespace kestrin
