#include "platform/widgets/CheckListBox.h"

#include <QFocusEvent>
#include <QListWidget>

namespace kestrin {

namespace {

Qt::CheckState ToQt(TcxCheckBoxState state)
{
    switch (state) {
    case TcxCheckBoxState::cbsChecked:
        return Qt::Checked;
    case TcxCheckBoxState::cbsGrayed:
        return Qt::PartiallyChecked;
    case TcxCheckBoxState::cbsUnchecked:
        break;
    }
    return Qt::Unchecked;
}

TcxCheckBoxState FromQt(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return TcxCheckBoxState::cbsChecked;
    case Qt::PartiallyChecked:
        return TcxCheckBoxState::cbsGrayed;
    case Qt::Unchecked:
        break;
    }
    return TcxCheckBoxState::cbsUnchecked;
}

} // namespace

int TcxCheckListBoxItems::Count() const
{
    return m_list->count();
}

int TcxCheckListBoxItems::Add(const QString& text)
{
    auto* item = new QListWidgetItem(text, m_list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return m_list->count() - 1;
}

void TcxCheckListBoxItems::Clear()
{
    m_list->clear();
}

QString TcxCheckListBoxItems::Text(int index) const
{
    return m_list->item(index)->text();
}

TcxCheckBoxState TcxCheckListBoxItems::State(int index) const
{
    return FromQt(m_list->item(index)->checkState());
}

void TcxCheckListBoxItems::SetState(int index, TcxCheckBoxState state)
{
    m_list->item(index)->setCheckState(ToQt(state));
}

void TcxCheckListBoxItems::SetChecked(int index, bool checked)
{
    SetState(index, checked ? TcxCheckBoxState::cbsChecked : TcxCheckBoxState::cbsUnchecked);
}

void TcxCheckListBoxItems::BeginUpdate()
{
    if (m_updating++ == 0)
        m_list->setUpdatesEnabled(false);
}

void TcxCheckListBoxItems::EndUpdate()
{
    if (m_updating > 0 && --m_updating == 0)
        m_list->setUpdatesEnabled(true);
}

TcxCheckListBox::TcxCheckListBox(QWidget* parent)
    : TcxContainer(parent), m_innerList(new QListWidget(this)), m_items(m_innerList)
{
    m_innerList->setObjectName(QStringLiteral("InnerList"));
    m_innerList->setFrameShape(QFrame::NoFrame);
    m_innerList->installEventFilter(this);
    m_innerList->show();
    setFocusPolicy(Qt::NoFocus);
    connect(m_innerList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (OnClickCheck && m_innerList->hasFocus())
            OnClickCheck(this, m_innerList->row(item));
    });
    SetBounds(0, 0, 121, 97);
    StyleChanged();
}

void TcxCheckListBox::StyleChanged()
{
    ApplyColors(m_innerList);
    ApplyColors(m_innerList->viewport());
    TcxContainer::StyleChanged();
}

void TcxCheckListBox::LayoutContent()
{
    m_innerList->setGeometry(ContentRect());
}

bool TcxCheckListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_innerList &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        StyleChanged();
    return TcxContainer::eventFilter(watched, event);
}

void TcxCheckListBox::focusInEvent(QFocusEvent* event)
{
    TcxContainer::focusInEvent(event);
    m_innerList->setFocus(event->reason());
}

} // namespace kestrin
