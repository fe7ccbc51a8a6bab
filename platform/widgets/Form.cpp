/*
 * Runs a form's ShowModal in its own nested event loop. SetModalResult and closeEvent both end
 * that loop, and a close that set no result counts as mrCancel. A key that reaches the form
 * unhandled is first offered as a dialog key to each visible, enabled TControl among the form's
 * descendants. ParentForm walks up the parent chain to the nearest form.
 */
#include "platform/widgets/Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>

namespace kestrin {

TForm::TForm(QWidget* parent) : TControl(parent)
{
    setWindowFlag(Qt::Window);
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    // A result only closes the form while ShowModal's loop is running; outside it the value is
    // just stored.
    if (result != mrNone && m_modalLoop)
        close();
}

int TForm::ShowModal()
{
    m_modalResult = mrNone;
    const Qt::WindowModality modality = windowModality();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    show();
    // If show() left the form hidden, the loop is skipped and the form's earlier modality is
    // restored at once.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    hide();
    setWindowModality(modality);
    return m_modalResult;
}

void TForm::closeEvent(QCloseEvent* event)
{
    TControl::closeEvent(event);
    if (!event->isAccepted() || !m_modalLoop)
        return;
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    // mrCancel is set before quitting so ShowModal never returns mrNone after a user close.
    m_modalLoop->quit();
}

void TForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorToRGB(Color()));
}

bool TForm::DialogKey(const QKeyEvent& event)
{
    for (TControl* control : findChildren<TControl*>()) {
        if (control->isVisible() && control->isEnabled() && control->DialogKey(event))
            return true;
    }
    return false;
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    if (DialogKey(*event)) {
        event->accept();
        return;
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
