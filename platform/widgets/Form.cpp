#include "platform/widgets/Form.h"

#include <QKeyEvent>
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

void TForm::keyPressEvent(QKeyEvent* event)
{
    for (TControl* control : findChildren<TControl*>()) {
        if (control->isVisible() && control->isEnabled() && control->DialogKey(*event)) {
            event->accept();
            return;
        }
    }
    TControl::keyPressEvent(event);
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
