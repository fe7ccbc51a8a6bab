/*
 * Owns a list of items, announcing each addition and deletion through Notify and each change
 * through Update, which is held back inside a BeginUpdate/EndUpdate bracket; closing the outermost
 * bracket sends one whole-collection update.
 */
#include "platform/core/Collection.h"

#include <algorithm>

namespace kestrin {

int TCollectionItem::Index() const
{
    return m_collection->IndexOf(*this);
}

void TCollectionItem::Changed()
{
    m_collection->Changed(this);
}

int TCollection::IndexOf(const TCollectionItem& item) const
{
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&item](const auto& held) { return held.get() == &item; });
    return found == m_items.end() ? -1 : int(found - m_items.begin());
}

TCollectionItem& TCollection::AddItem()
{
    m_items.push_back(CreateItem());
    TCollectionItem& item = *m_items.back();
    Notify(item, TCollectionNotification::cnAdded);
    Changed(nullptr);
    return item;
}

void TCollection::Delete(int index)
{
    // Notify runs before the erase, so the handler still sees the item at its index.
    Notify(ItemAt(index), TCollectionNotification::cnDeleting);
    m_items.erase(m_items.begin() + index);
    Changed(nullptr);
}

void TCollection::Clear()
{
    if (m_items.empty())
        return;
    BeginUpdate();
    // Deleting from the end moves no other item; the bracket turns the per-item updates into one.
    while (!m_items.empty())
        Delete(Count() - 1);
    EndUpdate();
}

void TCollection::Assign(const TCollection& source)
{
    // Self-assignment would clear the source before copying, so it is skipped.
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    for (const auto& item : source.m_items)
        AddItem().Assign(*item);
    EndUpdate();
}

void TCollection::EndUpdate()
{
    if (--m_updateCount == 0)
        Changed(nullptr);
}

void TCollection::Notify(TCollectionItem&, TCollectionNotification) {}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed(TCollectionItem* item)
{
    if (m_updateCount == 0)
        Update(item);
}

} // namespace kestrin
