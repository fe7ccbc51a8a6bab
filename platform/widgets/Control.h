#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Colors.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace kestrin {

class TPopupMenu;

// Events are (Sender, ...) callbacks.
using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button,
                                       Qt::KeyboardModifiers shift, int x, int y)>;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Base of the visual controls: a QWidget with the component model's owner, name and state, the
// platform's Visible flag, bounds with alignment, and change notifications.
//
// Visible is the control's own flag: a control without parent shows nothing whatever it says,
// and gets shown when it is given a parent. Qt's show() and hide() keep the flag in step.
class TControl : public QWidget
{
    Q_OBJECT
public:
    // The owner is the one of the parent, or the parent itself when that has none: a control
    // placed on a panel of a form belongs to the form, as a stored form makes it, and the panel
    // owns nothing. A control made by a designing owner is designing too.
    explicit TControl(QWidget* parent = nullptr);
    ~TControl() override;

    QObject* Owner() const { return m_owner; }
    QString Name() const { return objectName(); }
    virtual void SetName(const QString& name);

    ComponentState& State() { return m_state; }
    const ComponentState& State() const { return m_state; }
    bool IsLoading() const { return m_state.Has(ComponentState::Loading); }
    bool IsDesigning() const { return m_state.Has(ComponentState::Designing); }
    bool IsDestroying() const { return m_state.Has(ComponentState::Destroying); }

    // Reading a stored form: BeginLoading right after construction, set the properties, then
    // Loaded (NotifyLoaded does it for a whole form).
    void BeginLoading() { m_state.Include(ComponentState::Loading); }
    virtual void Loaded();

    QWidget* Parent() const { return parentWidget(); }
    virtual void SetParent(QWidget* parent);

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    void setVisible(bool visible) override;

    bool Enabled() const { return !testAttribute(Qt::WA_Disabled); }

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int left) { SetBounds(left, y(), width(), height()); }
    void SetTop(int top) { SetBounds(x(), top, width(), height()); }
    void SetWidth(int width) { SetBounds(x(), y(), width, height()); }
    void SetHeight(int height) { SetBounds(x(), y(), width(), height); }
    // The one way bounds change; controls that keep something beside them override it.
    virtual void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);

    // The area children are aligned in, in the control's own coordinates.
    QRect ClientRect() const;
    // Places the aligned children again (also done on resizing and on their changes).
    void Realign();

    // The context menu, shown on a right click or the menu key.
    TPopupMenu* PopupMenu() const;
    void SetPopupMenu(TPopupMenu* menu);

    // A key the focused control left alone (Enter, Escape), offered by the form to each of its
    // controls in turn; true when this control took it.
    virtual bool DialogKey(const QKeyEvent&) { return false; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

protected:
    // A sub-component: owned by `owner` (which frees it) and parented later with SetParent.
    TControl(QWidget* parent, QObject* owner);
    // The owner a control made on `parent` gets: see the public constructor.
    static QObject* OwnerOnParent(QWidget* parent);

    virtual void VisibleChanged() {}
    virtual void EnabledChanged() {}
    virtual void BiDiModeChanged() {}
    // Narrows the client rectangle to where children go (frames, captions).
    virtual void AdjustClientRect(QRect& rect) const;
    // The size changed, by SetBounds or by Qt.
    virtual void Resized();
    virtual void Click();
    virtual void DblClick();
    // A context popup asked for at pos (control coordinates): shows the popup menu there. True
    // when handled; otherwise the parent is asked.
    virtual bool DoContextPopup(const QPoint& pos);

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RealignParent();

    QPointer<QObject> m_owner;
    ComponentState m_state;
    bool m_visible = true;
    bool m_reparenting = false;
    bool m_aligning = false;
    TAlign m_align = TAlign::alNone;
    TColor m_color = clBtnFace;
    QPointer<TPopupMenu> m_popupMenu;
};

// The component state of a control or a component; nullptr for other objects.
const ComponentState* ComponentStateOf(const QObject* object);
// The owner of a control or a component, else the Qt parent.
QObject* OwnerOf(const QObject* object);
// Ends the reading of a form: every control under root (root first) that is being loaded gets
// its loaded notification. Exceptions from Loaded end the reading.
void NotifyLoaded(QObject* root);

} // namespace kestrin
