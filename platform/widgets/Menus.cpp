/*
 * TMenuItem holds one command's state and runs its click. TPopupMenu owns its items as direct
 * QObject children. Popup builds a fresh QMenu from those items on every call, and each action's
 * triggered signal calls the matching item's Click. IsShortCut runs the same Click for the first
 * enabled item whose shortcut matches the key sequence.
 */
#include "platform/widgets/Menus.h"

#include <QMenu>

namespace kestrin {

TMenuItem::TMenuItem(QObject* owner) : TComponent(owner) {}

void TMenuItem::SetChecked(bool checked)
{
    m_checked = checked;
    // Unchecking, a non-radio item or an item without a parent leaves the other items as they are.
    if (!checked || !m_radioItem || !parent())
        return;
    // The group is the parent's direct TMenuItem children that are radio items with the same group
    // index; their flag is cleared directly, without a further SetChecked.
    for (auto* sibling : parent()->findChildren<TMenuItem*>(Qt::FindDirectChildrenOnly)) {
        if (sibling != this && sibling->m_radioItem && sibling->m_groupIndex == m_groupIndex)
            sibling->m_checked = false;
    }
}

void TMenuItem::Click()
{
    if (!m_enabled)
        return;
    // Toggling before OnClick lets the handler read the new state; a disabled item ignores clicks
    // from menus and from shortcuts alike.
    if (m_autoCheck)
        SetChecked(!m_checked);
    if (OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu(QObject* owner) : TComponent(owner) {}

TPopupMenu::~TPopupMenu() = default;

TMenuItem* TPopupMenu::Add(const QString& caption, const QKeySequence& shortCut)
{
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    return item;
}

QList<TMenuItem*> TPopupMenu::Items() const
{
    return findChildren<TMenuItem*>(Qt::FindDirectChildrenOnly);
}

void TPopupMenu::Popup(int x, int y)
{
    // The point is stored before OnPopup runs, so the handler can read PopupPoint and adjust the
    // items before the menu is built from them.
    m_popupPoint = QPoint(x, y);
    if (OnPopup)
        OnPopup(this);
    // Assigning a new QMenu destroys the one from the previous Popup, together with its actions.
    m_menu = std::make_unique<QMenu>();
    for (TMenuItem* item : Items()) {
        if (item->IsLine()) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item->Caption());
        action->setShortcut(item->ShortCut());
        action->setEnabled(item->Enabled());
        // An item can show a check mark if it is checked now, is a radio item, or checks itself on
        // click.
        action->setCheckable(item->Checked() || item->RadioItem() || item->AutoCheck());
        action->setChecked(item->Checked());
        // With the item as context, the connection goes away when the item is destroyed.
        QObject::connect(action, &QAction::triggered, item, [item] { item->Click(); });
    }
    m_menu->popup(m_popupPoint);
}

bool TPopupMenu::Showing() const
{
    return m_menu && m_menu->isVisible();
}

void TPopupMenu::CloseMenu()
{
    if (Showing())
        m_menu->close();
}

bool TPopupMenu::IsShortCut(const QKeySequence& keys)
{
    for (TMenuItem* item : Items()) {
        // Items are tried in child order, the first enabled match wins, and items without a
        // shortcut never match.
        if (!item->ShortCut().isEmpty() && item->ShortCut() == keys && item->Enabled()) {
            item->Click();
            return true;
        }
    }
    return false;
}

} // namespace kestrin
