/*
 * Wraps a QPushButton in a platform control. The inner button fills the control and receives its
 * focus, and its clicked signal runs Click. Click passes a modal result other than mrNone to the
 * parent form before the base click runs.
 */
#include "platform/widgets/Button.h"

#include "platform/widgets/Form.h"

#include <QPushButton>

namespace kestrin {

TButton::TButton(QWidget* parent) : TControl(parent), m_inner(new QPushButton(this))
{
    m_inner->setObjectName(QStringLiteral("InnerButton"));
    connect(m_inner, &QPushButton::clicked, this, [this] { Click(); });
    // The outer control takes no focus of its own; focus goes to the inner button through the
    // proxy.
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_inner);
    SetBounds(0, 0, 75, 25);
}

QString TButton::Caption() const
{
    return m_inner->text();
}

void TButton::SetCaption(const QString& caption)
{
    m_inner->setText(caption);
}

void TButton::Click()
{
    if (m_modalResult != mrNone) {
        if (TForm* form = ParentForm(this))
            form->SetModalResult(m_modalResult);
    }
    TControl::Click();
}

void TButton::Resized()
{
    m_inner->setGeometry(rect());
    TControl::Resized();
}

} // namespace kestrin
