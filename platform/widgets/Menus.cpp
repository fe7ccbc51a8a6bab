#include "platform/widgets/Menus.h"

#include <QMenu>

namespace kestrin {

TMenuItem::TMenuItem(QObject* owner) : TComponent(owner) {}

void TMenuItem::Click()
{
    if (m_enabled && OnClick)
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
    m_popupPoint = QPoint(x, y);
    if (OnPopup)
        OnPopup(this);
    m_menu = std::make_unique<QMenu>();
    for (TMenuItem* item : Items()) {
        QAction* action = m_menu->addAction(item->Caption());
        action->setShortcut(item->ShortCut());
        action->setEnabled(item->Enabled());
        QObject::connect(action, &QAction::triggered, item, [item] { item->Click(); });
    }
    m_menu->popup(m_popupPoint);
}

bool TPopupMenu::IsShortCut(const QKeySequence& keys)
{
    for (TMenuItem* item : Items()) {
        if (!item->ShortCut().isEmpty() && item->ShortCut() == keys && item->Enabled()) {
            item->Click();
            return true;
        }
    }
    return false;
}

} // namespace kestrin
