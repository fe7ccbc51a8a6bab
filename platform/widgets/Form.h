#pragma once

#include "platform/widgets/Control.h"

class QEventLoop;

namespace kestrin {

// Modal results of a form.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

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
    // A result other than mrNone ends ShowModal.
    void SetModalResult(int result);
    // Shows the form application-modal and runs the event loop until a modal result is set or
    // the form is closed (mrCancel); returns the result.
    int ShowModal();

    // Offers a key to the form's controls as a dialog key; true when one took it.
    bool DialogKey(const QKeyEvent& event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A key that reached the form unhandled is offered to its controls as a dialog key.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_modalResult = mrNone;
    QEventLoop* m_modalLoop = nullptr;
};

// The form a control sits on; nullptr when it is on none.
TForm* ParentForm(const QWidget* control);

} // namespace kestrin
