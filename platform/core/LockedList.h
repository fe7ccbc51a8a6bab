#pragma once

#include <QList>

#include <mutex>

namespace kestrin {

// A process-wide list that other threads touch too: changed under its lock, read as a copy.
template <typename T> class LockedList
{
public:
    void Append(T item)
    {
        std::lock_guard lock(m_mutex);
        m_items.append(item);
    }
    void Remove(T item)
    {
        std::lock_guard lock(m_mutex);
        m_items.removeAll(item);
    }
    QList<T> Items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    QList<T> m_items;
};

} // namespace kestrin
