/*
 * Implements the fixed-list combo box on an inner QComboBox, which fills the content rectangle and
 * takes the focus. Changes of the inner current index are passed to OnChange. SetItems blocks
 * signals, so loading a list and resetting it to no choice fire nothing. Read-only disables the
 * inner box, and focus changes of the inner box refresh the container's colours.
 */
#include "platform/widgets/ComboBox.h"

#include <QComboBox>
#include <QEvent>

namespace kestrin {

TcxCustomEdit* TcxComboBoxProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    return new TcxComboBox(parent, inPlace);
}

TcxComboBox::TcxComboBox(QWidget* parent, bool inPlace)
    : TcxCustomEdit(parent, inPlace, std::make_unique<TcxComboBoxProperties>()),
      m_inner(new QComboBox(this))
{
    m_inner->setObjectName(QStringLiteral("InnerComboBox"));
    m_inner->setFrame(false);
    m_inner->setEditable(false);
    connect(m_inner, &QComboBox::currentIndexChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    m_inner->installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_inner);
    TcxCustomEdit::SetBounds(0, 0, 121, 21);
    StyleChanged();
}

QStringList TcxComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < m_inner->count(); ++i)
        items << m_inner->itemText(i);
    return items;
}

void TcxComboBox::SetItems(const QStringList& items)
{
    // Blocking signals keeps clear, addItems and the reset from firing OnChange.
    const QSignalBlocker blocker(m_inner);
    m_inner->clear();
    m_inner->addItems(items);
    // After loading, nothing is chosen.
    m_inner->setCurrentIndex(-1);
}

int TcxComboBox::ItemIndex() const
{
    return m_inner->currentIndex();
}

void TcxComboBox::SetItemIndex(int index)
{
    // Out-of-range indices, such as 5 in a 3-item list, select nothing (-1).
    m_inner->setCurrentIndex(index >= 0 && index < m_inner->count() ? index : -1);
}

QString TcxComboBox::Text() const
{
    return m_inner->currentText();
}

int TcxComboBox::AutoHeight() const
{
    // Font line height plus 10 pixels; a 13-pixel line gives 23.
    return fontMetrics().height() + 10;
}

void TcxComboBox::PropertiesChanged()
{
    // Read-only disables the inner box, so the user can pick nothing.
    m_inner->setEnabled(!Properties().ReadOnly());
    TcxCustomEdit::PropertiesChanged();
}

void TcxComboBox::StyleChanged()
{
    // Applied on every style change, so the inner box shows the container's current background and
    // text colours.
    ApplyColors(m_inner);
    TcxCustomEdit::StyleChanged();
}

void TcxComboBox::LayoutContent()
{
    m_inner->setGeometry(ContentRect());
}

bool TcxComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The focused colour follows the inner list's focus.
    if (watched == m_inner &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        StyleChanged();
    return TcxCustomEdit::eventFilter(watched, event);
}

} // namespace kestrin
