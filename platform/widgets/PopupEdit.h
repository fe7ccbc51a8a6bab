#pragma once

#include "platform/core/Exceptions.h"
#include "platform/widgets/Edit.h"

#include <QPixmap>
#include <QPointer>

#include <cstdint>

class QLineEdit;

namespace kestrin {

// How the popup of a popup edit closed.
enum class TcxEditCloseUpReason : uint8_t { crUnknown, crTab, crClose, crCancel, crEnter };

// The suite's refusal of an editor's value.
class EcxEditValidationError : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EcxEditValidationError"); }
};

enum class TcxPopupEditButtonKind : uint8_t { bkDown, bkGlyph };

// How one edit button looks and where it sits.
struct TcxPopupEditButtonView
{
    TcxPopupEditButtonKind Kind = TcxPopupEditButtonKind::bkDown;
    QPixmap Glyph;
    int Width = 0; // 0: the suite's width
    bool LeftAligned = false;
};

// The suite's popup edit: a single-line inner edit with buttons at its sides, one of which
// drops a popup window down. While the popup shows, the inner edit keeps the keyboard: keys
// that reach the popup window are passed on to the inner edit.
class TcxPopupEdit : public TcxCustomEdit
{
    Q_OBJECT
public:
    static constexpr int DefaultButtonWidth = 17;

    QLineEdit& InnerEdit() const { return *m_innerEdit; }
    QString Text() const;
    // Shows text as if the program had set it (not as typed).
    void SetText(const QString& text);

    // The popup window, made on the first drop-down; nullptr before.
    QWidget* PopupWindow() const { return m_popupWindow; }
    bool DroppedDown() const;
    // Drops the popup down, or closes it (crClose) when it shows.
    void TogglePopup();
    // Closes a showing popup for reason.
    void CloseUp(TcxEditCloseUpReason reason);

    int ButtonIndexAt(const QPoint& pos) const;
    QRect ButtonRect(int index) const;
    void ClickButton(int index) { DoButtonClick(index); }

protected:
    TcxPopupEdit(QWidget* parent, bool inPlace,
                 std::unique_ptr<TcxCustomEditProperties> properties);

    // The window that drops down; called once, on the first drop-down.
    virtual QWidget* CreatePopupWindow() = 0;
    // Before each drop-down.
    virtual void InitPopup() {}
    // Makes the window when needed, initialises it and shows it.
    virtual void DropDown();
    // The suite's close-up: hides the window, then PopupClosed.
    virtual void DoCloseUp(TcxEditCloseUpReason reason);
    virtual void PopupClosed(TcxEditCloseUpReason) {}

    virtual int ButtonCount() const { return 0; }
    virtual TcxPopupEditButtonView ButtonView(int) const { return {}; }
    virtual int DropDownButtonIndex() const { return -1; }
    // The drop-down button toggles the popup; the others do nothing here.
    virtual void DoButtonClick(int index);
    // The buttons changed: the inner edit is placed again and the control repainted.
    void ButtonsChanged();

    // A key for the inner edit before it handles it; true when it was consumed. Alt+Up,
    // Alt+Down and F4 toggle the popup, Escape closes it (crCancel).
    virtual bool KeyDown(QKeyEvent& event);
    // The same key after the inner edit handled it.
    virtual void KeyPressed(const QKeyEvent&) {}
    // The inner edit took the focus from another control.
    virtual void DoEnter() {}
    // The inner edit lost the focus to another control (not to the popup nor by the window's
    // deactivation): the kill-focus handling, then the exit.
    virtual void InnerKillFocus() { DoExit(); }
    virtual void DoExit() {}
    // Any other event of the inner edit; true when it was consumed.
    virtual bool InnerEditEvent(QEvent&) { return false; }
    // The user changed the text.
    virtual void TextEdited() {}

    int AutoHeight() const override;
    void LayoutContent() override;
    void PaintContent(QPainter& painter) override;
    void StyleChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int ButtonWidth(int index) const;
    bool InnerEditFilter(QEvent& event);
    bool PopupWindowFilter(QEvent& event);

    QLineEdit* m_innerEdit;
    QPointer<QWidget> m_popupWindow;
    bool m_passingKey = false;
    bool m_closingUp = false;
};

} // namespace kestrin
