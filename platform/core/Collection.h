#pragma once

#include <memory>
#include <vector>

namespace kestrin {

class TCollection;

// One item of a collection: a set of published properties the collection owns. A change of a
// property is reported to the collection through Changed.
class TCollectionItem
{
public:
    explicit TCollectionItem(TCollection& collection) : m_collection(&collection) {}
    virtual ~TCollectionItem() = default;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection& Collection() const { return *m_collection; }
    // Position in the collection; -1 before the item is added.
    int Index() const;
    // Copies the properties of an item of the same kind.
    virtual void Assign(const TCollectionItem& source) = 0;
    // Reports a change of a property to the collection.
    void Changed();

private:
    TCollection* m_collection;
};

enum class TCollectionNotification { cnAdded, cnDeleting };

// An ordered, owned list of items of one kind. Updates are announced once per change, or once
// at the end of a BeginUpdate/EndUpdate bracket.
class TCollection
{
public:
    TCollection() = default;
    virtual ~TCollection() = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return int(m_items.size()); }
    TCollectionItem& ItemAt(int index) const { return *m_items.at(size_t(index)); }
    int IndexOf(const TCollectionItem& item) const;

    TCollectionItem& AddItem();
    void Delete(int index);
    void Clear();
    // Clear, then one copy of every item of source in order.
    void Assign(const TCollection& source);

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();

protected:
    virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
    // Added: the item is in place. Deleting: it still is, at its index.
    virtual void Notify(TCollectionItem& item, TCollectionNotification action);
    // After a change of item, or of the whole collection when item is nullptr.
    virtual void Update(TCollectionItem* item);

private:
    friend class TCollectionItem;
    void Changed(TCollectionItem* item);

    std::vector<std::unique_ptr<TCollectionItem>> m_items;
    int m_updateCount = 0;
};

// A collection whose items are all of class Item.
template <class Item> class TCollectionOf : public TCollection
{
public:
    Item& Items(int index) const { return static_cast<Item&>(ItemAt(index)); }
    Item& Add() { return static_cast<Item&>(AddItem()); }
};

} // namespace kestrin
