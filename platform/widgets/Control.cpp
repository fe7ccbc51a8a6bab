/*
 * Gives controls their component-model owner and loading state, a visible flag of their own that
 * is kept apart from Qt's, and edge alignment of child controls. SetBounds, SetAlign, visibility
 * changes and reparenting all end in RealignParent, so the parent lays out its aligned children
 * again. Realign places them side by side in the order top, bottom, left, right, client, and its
 * m_aligning flag ignores the re-entrant calls its own SetBounds calls trigger. NotifyLoaded
 * clears the loading state over a whole object tree once a stored form has been read.
 */
#include "platform/widgets/Control.h"

#include "platform/widgets/Menus.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

namespace kestrin {

// Picks the owner from the parent before delegating, so a control on a panel of a form is owned by
// the form.
TControl::TControl(QWidget* parent) : TControl(parent, OwnerOnParent(parent)) {}

TControl::TControl(QWidget* parent, QObject* owner) : QWidget(parent), m_owner(owner)
{
    // Designing is inherited only from an owner that is a control or component and is itself
    // designing.
    if (const ComponentState* ownerState = ComponentStateOf(owner);
        ownerState && ownerState->Has(ComponentState::Designing))
        m_state.Include(ComponentState::Designing);
    // QWidget::setVisible is called directly, not the override, so m_visible (already true) is
    // left alone and VisibleChanged is not raised during construction.
    if (parent)
        QWidget::setVisible(true);
}

TControl::~TControl()
{
    // Marked before the QWidget base destroys the children, so code they run can test
    // IsDestroying.
    m_state.Include(ComponentState::Destroying);
}

QObject* TControl::OwnerOnParent(QWidget* parent)
{
    QObject* parentsOwner = OwnerOf(parent);
    // The parent's owner is used only when the parent is a control or component. For a plain
    // QWidget parent, OwnerOf would give its Qt parent, so the parent itself is returned instead.
    return parentsOwner && ComponentStateOf(parent) ? parentsOwner : parent;
}

void TControl::SetName(const QString& name)
{
    setObjectName(name);
}

void TControl::Loaded()
{
    m_state.Exclude(ComponentState::Loading);
}

void TControl::SetParent(QWidget* parent)
{
    if (parent == parentWidget())
        return;
    QWidget* oldParent = parentWidget();
    // While this is set, the setVisible override passes calls straight to Qt and leaves m_visible
    // as it is, so the control's own flag survives the move.
    m_reparenting = true;
    QWidget::setParent(parent);
    m_reparenting = false;
    // Reparenting leaves a widget hidden in Qt. It is shown again only if the control's own flag
    // says visible.
    if (parent && m_visible)
        QWidget::setVisible(true);
    // The old parent has lost an aligned child, and the new one may have gained one, so both lay
    // out again.
    if (auto* old = qobject_cast<TControl*>(oldParent))
        old->Realign();
    RealignParent();
}

void TControl::SetVisible(bool visible)
{
    // With a parent the flag and Qt's state move together through the override. Without one only
    // the flag changes, and SetParent applies it later.
    if (parentWidget()) {
        setVisible(visible);
        return;
    }
    if (visible == m_visible)
        return;
    m_visible = visible;
    VisibleChanged();
}

void TControl::setVisible(bool visible)
{
    if (m_reparenting) {
        QWidget::setVisible(visible);
        return;
    }
    // m_visible is written even when unchanged. Notifications and the parent's realignment happen
    // only on a real change.
    const bool changed = visible != m_visible;
    m_visible = visible;
    QWidget::setVisible(visible);
    if (changed) {
        VisibleChanged();
        RealignParent();
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    const QSize oldSize = size();
    const QRect oldGeometry = geometry();
    // Negative sizes are clamped to 0. Resized runs only when the size changed, and the parent
    // realigns only for an aligned control whose geometry moved.
    setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    if (size() != oldSize)
        Resized();
    if (geometry() != oldGeometry && m_align != TAlign::alNone)
        RealignParent();
}

void TControl::SetAlign(TAlign align)
{
    if (align == m_align)
        return;
    m_align = align;
    RealignParent();
}

void TControl::SetColor(TColor color)
{
    m_color = color;
    update();
}

QRect TControl::ClientRect() const
{
    QRect rect(QPoint(0, 0), size());
    AdjustClientRect(rect);
    return rect;
}

void TControl::AdjustClientRect(QRect&) const {}

void TControl::Resized()
{
    Realign();
}

void TControl::Realign()
{
    // Set below while children are placed, so the child SetBounds calls, which come back here
    // through RealignParent, return at once.
    if (m_aligning)
        return;
    std::vector<TControl*> aligned;
    for (QObject* child : children()) {
        auto* control = qobject_cast<TControl*>(child);
        if (control && control->isWidgetType() && control->Align() != TAlign::alNone &&
            control->Visible())
            aligned.push_back(control);
    }
    if (aligned.empty())
        return;

    m_aligning = true;
    // free is the space not yet taken. Each placed control cuts its own strip off one edge of it.
    QRect free = ClientRect();
    // Controls of one alignment keep their order along their side.
    const auto along = [](TControl* c) {
        switch (c->Align()) {
        case TAlign::alTop:
            return c->Top();
        case TAlign::alBottom:
            // Bottom and right controls sort by their negated far edge, so the control lying
            // nearest the edge comes first and is placed against it.
            return -(c->Top() + c->Height());
        case TAlign::alLeft:
            return c->Left();
        case TAlign::alRight:
            return -(c->Left() + c->Width());
        default:
            return 0;
        }
    };
    // Example: client 100×80, one top control of height 20, one left control of width 30. The top
    // control gets (0,0,100,20), free then starts at y 20, and the left control gets (0,20,30,60).
    for (TAlign align :
         {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        std::vector<TControl*> side;
        std::copy_if(aligned.begin(), aligned.end(), std::back_inserter(side),
                     [align](TControl* c) { return c->Align() == align; });
        std::stable_sort(side.begin(), side.end(),
                         [&](TControl* a, TControl* b) { return along(a) < along(b); });
        for (TControl* c : side) {
            const int w = c->Width();
            const int h = c->Height();
            switch (align) {
            case TAlign::alTop:
                c->SetBounds(free.left(), free.top(), free.width(), h);
                free.setTop(free.top() + h);
                break;
            case TAlign::alBottom:
                // QRect::bottom() is inclusive. With free.bottom() 79 and h 10, the control goes
                // at y 70 and free ends at 69.
                c->SetBounds(free.left(), free.bottom() + 1 - h, free.width(), h);
                free.setBottom(free.bottom() - h);
                break;
            case TAlign::alLeft:
                c->SetBounds(free.left(), free.top(), w, free.height());
                free.setLeft(free.left() + w);
                break;
            case TAlign::alRight:
                c->SetBounds(free.right() + 1 - w, free.top(), w, free.height());
                free.setRight(free.right() - w);
                break;
            default:
                // Every client-aligned control gets the whole remaining rectangle.
                c->SetBounds(free.left(), free.top(), free.width(), free.height());
                break;
            }
        }
    }
    m_aligning = false;
}

void TControl::RealignParent()
{
    if (auto* parent = qobject_cast<TControl*>(parentWidget()))
        parent->Realign();
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        EnabledChanged();
        break;
    case QEvent::LayoutDirectionChange:
        BiDiModeChanged();
        break;
    default:
        break;
    }
}

void TControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resized();
}

void TControl::mousePressEvent(QMouseEvent* event)
{
    // Accepted so the press does not propagate to the parent widget, even when no handler is set.
    event->accept();
    if (OnMouseDown) {
        const QPoint pos = event->position().toPoint();
        OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    }
}

void TControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // OnDblClick fires first. The second press is then reported through OnMouseDown like the
    // first.
    DblClick();
    mousePressEvent(event);
}

void TControl::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

TPopupMenu* TControl::PopupMenu() const
{
    return m_popupMenu;
}

void TControl::SetPopupMenu(TPopupMenu* menu)
{
    m_popupMenu = menu;
}

bool TControl::DoContextPopup(const QPoint& pos)
{
    if (!m_popupMenu)
        return false;
    m_popupMenu->SetPopupComponent(this);
    const QPoint screen = mapToGlobal(pos);
    m_popupMenu->Popup(screen.x(), screen.y());
    return true;
}

void TControl::contextMenuEvent(QContextMenuEvent* event)
{
    // Left unaccepted when there is no popup menu, so Qt offers the event to the parent widget.
    event->setAccepted(DoContextPopup(event->pos()));
}

const ComponentState* ComponentStateOf(const QObject* object)
{
    // Controls are tested before components.
    if (const auto* control = qobject_cast<const TControl*>(object))
        return &control->State();
    if (const auto* component = qobject_cast<const TComponent*>(object))
        return &component->State();
    return nullptr;
}

QObject* OwnerOf(const QObject* object)
{
    if (const auto* control = qobject_cast<const TControl*>(object))
        return control->Owner();
    if (const auto* component = qobject_cast<const TComponent*>(object))
        return component->Owner();
    return object ? object->parent() : nullptr;
}

void NotifyLoaded(QObject* root)
{
    // QPointers are gathered first, root first. An object deleted by an earlier Loaded then reads
    // as null, and qobject_cast of null skips it.
    std::vector<QPointer<QObject>> objects{root};
    for (QObject* child : root->findChildren<QObject*>())
        objects.emplace_back(child);
    for (const QPointer<QObject>& object : objects) {
        if (auto* control = qobject_cast<TControl*>(object.data()); control && control->IsLoading())
            control->Loaded();
        else if (auto* component = qobject_cast<TComponent*>(object.data());
                 component && component->IsLoading())
            component->Loaded();
    }
}

} // namespace kestrin
