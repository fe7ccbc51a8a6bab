#pragma once

#include "platform/widgets/Control.h"

namespace kestrin {

// A top-level window holding controls: caption, colour, the active control and the modal result.
class TForm : public TControl
{
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    // The control that has, or will have again when the window is active, the keyboard focus.
    QWidget* ActiveControl() const { return focusWidget(); }

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A key that reached the form unhandled is offered to its controls as a dialog key.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_modalResult = 0;
};

// The form a control sits on; nullptr when it is on none.
TForm* ParentForm(const QWidget* control);

} // namespace kestrin
