#pragma once

#include "platform/widgets/Container.h"

class QListWidget;

namespace kestrin {

// The items of a check list box: a text and a check state each.
class TcxCheckListBoxItems
{
public:
    explicit TcxCheckListBoxItems(QListWidget* list) : m_list(list) {}

    int Count() const;
    // Adds an unchecked item; returns its index.
    int Add(const QString& text);
    void Clear();
    QString Text(int index) const;
    TcxCheckBoxState State(int index) const;
    void SetState(int index, TcxCheckBoxState state);
    bool Checked(int index) const { return State(index) == TcxCheckBoxState::cbsChecked; }
    void SetChecked(int index, bool checked);
    // Many changes shown at once at the end.
    void BeginUpdate();
    void EndUpdate();

private:
    QListWidget* m_list;
    int m_updating = 0;
};

// The suite's check list box: a list of items with check boxes, in an inner list widget named
// "InnerList".
class TcxCheckListBox : public TcxContainer
{
    Q_OBJECT
public:
    explicit TcxCheckListBox(QWidget* parent = nullptr);

    TcxCheckListBoxItems& Items() { return m_items; }
    const TcxCheckListBoxItems& Items() const { return m_items; }

    // The user changed the state of the item at index.
    std::function<void(QObject* sender, int index)> OnClickCheck;

protected:
    void StyleChanged() override;
    void LayoutContent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QListWidget* m_innerList;
    TcxCheckListBoxItems m_items;
};

} // namespace kestrin
