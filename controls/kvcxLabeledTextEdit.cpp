/*
 * Implements a text edit that owns a separate caption label, kept under the edit's parent and
 * placed beside the edit. The constructor creates the label, moves it to the edit's parent and
 * applies the kit's editor setup. SetBounds, SetCaption and SetLabelSpacing then call PlaceLabel
 * again with the stored position. Changes to visibility, enabled state and layout direction are
 * passed on to the label. The text is read from its ini key after loading and written back on
 * destruction.
 */
#include "controls/kvcxLabeledTextEdit.h"

#include "controls/kvskin.h"

namespace kestrin {

TkvcxLabeledTextEdit::TkvcxLabeledTextEdit(QWidget* parent) : TcxTextEdit(parent)
{
    // The label must exist first, because AttachLabel does nothing while the pointer is null.
    CreateLabel();
    // With no parent yet, the label stays with the edit until SetParent moves it.
    if (parent)
        AttachLabel(parent);
    KitEditorSetUp(this, true);
    UpdateInnerEditor();
}

TkvcxLabeledTextEdit::~TkvcxLabeledTextEdit()
{
    // The member is nulled before the delete, so the destroyed handler and any later access see
    // null.
    delete std::exchange(m_editLabel, nullptr);
    SaveIniKeyValue(IniKeyType(), IniKeyName(), Text());
}

void TkvcxLabeledTextEdit::CreateLabel()
{
    // A second call keeps the existing label.
    if (m_editLabel)
        return;
    m_editLabel = new TkvcxBoundLabel(this);
    // The label may be destroyed from outside (with its parent, or by hand).
    connect(m_editLabel, &QObject::destroyed, this, [this] { m_editLabel = nullptr; });
    m_editLabel->SetFocusControl(this);
    m_editLabel->SetVisible(true);
    m_labelVisible = true;
}

void TkvcxLabeledTextEdit::PlaceLabel(TkvcxLabelPosition position)
{
    // The position is stored even without a label, so later placements reuse it.
    m_labelPosition = position;
    if (!m_editLabel)
        return;
    const int labelWidth = m_editLabel->Width();
    const int labelHeight = m_editLabel->Height();
    // Integer division truncates toward zero: a label 3 pixels taller than the edit sits 1
    // pixel above it.
    const int centredTop = Top() + (Height() - labelHeight) / 2;
    QPoint at;
    switch (position) {
    case TkvcxLabelPosition::lpoAbove:
        // Example: edit top 100, label height 13, spacing 3 gives label top 84.
        at = {Left(), Top() - labelHeight - m_labelSpacing};
        break;
    case TkvcxLabelPosition::lpoBelow:
        at = {Left(), Top() + Height() + m_labelSpacing};
        break;
    case TkvcxLabelPosition::lpoLeft:
        // Example: edit left 100, label width 40, spacing 3 gives label left 57, centred
        // vertically on the edit.
        at = {Left() - labelWidth - m_labelSpacing, centredTop};
        break;
    case TkvcxLabelPosition::lpoRight:
        at = {Left() + Width() + m_labelSpacing, centredTop};
        break;
    }
    // Only the label's position changes; its size is kept.
    m_editLabel->SetBounds(at.x(), at.y(), labelWidth, labelHeight);
}

void TkvcxLabeledTextEdit::AttachLabel(QWidget* parent)
{
    if (!m_editLabel)
        return;
    // PlaceLabel works in the edit's Left/Top coordinates, so the label must share the edit's
    // parent.
    m_editLabel->SetParent(parent);
    m_editLabel->SetVisible(true);
}

void TkvcxLabeledTextEdit::SetLabelSpacing(int spacing)
{
    m_labelSpacing = spacing;
    PlaceLabel(m_labelPosition);
}

void TkvcxLabeledTextEdit::SetLabelVisible(bool visible)
{
    if (!m_editLabel)
        return;
    m_editLabel->SetVisible(visible);
    // The stored flag is read back from the label, not copied from the argument.
    m_labelVisible = m_editLabel->Visible();
}

QString TkvcxLabeledTextEdit::Caption() const
{
    return m_editLabel ? m_editLabel->Caption() : QString();
}

void TkvcxLabeledTextEdit::SetCaption(const QString& caption)
{
    if (!m_editLabel)
        return;
    m_editLabel->SetCaption(caption);
    // Placed again because a new caption can change the label's size.
    PlaceLabel(m_labelPosition);
}

void TkvcxLabeledTextEdit::SetBounds(int left, int top, int width, int height)
{
    TcxTextEdit::SetBounds(left, top, width, height);
    // The base call runs first so that PlaceLabel reads the new bounds.
    PlaceLabel(m_labelPosition);
}

void TkvcxLabeledTextEdit::SetParent(QWidget* parent)
{
    TcxTextEdit::SetParent(parent);
    AttachLabel(parent);
}

void TkvcxLabeledTextEdit::SetName(const QString& name)
{
    // Name() is still the old name here, since the base SetName runs below. At design time the
    // caption follows the name while it is empty or equals the old name, ignoring case.
    if (IsDesigning() && m_editLabel &&
        (m_editLabel->Caption().isEmpty() ||
         m_editLabel->Caption().compare(Name(), Qt::CaseInsensitive) == 0))
        m_editLabel->SetCaption(name);
    TcxTextEdit::SetName(name);
    if (IsDesigning())
        SetText(QString());
}

void TkvcxLabeledTextEdit::Loaded()
{
    TcxTextEdit::Loaded();
    // The current text is passed as the default when the key holds nothing.
    if (IniKeyType() != TIniKeyType::ktNone)
        SetText(LoadIniKeyValue(IniKeyType(), IniKeyName(), Text()));
}

bool TkvcxLabeledTextEdit::ShowsInnerEditor() const
{
    return TcxTextEdit::ShowsInnerEditor() && HasFocusInWindow();
}

void TkvcxLabeledTextEdit::VisibleChanged()
{
    TcxTextEdit::VisibleChanged();
    if (m_editLabel)
        m_editLabel->SetVisible(Visible());
}

void TkvcxLabeledTextEdit::EnabledChanged()
{
    TcxTextEdit::EnabledChanged();
    if (m_editLabel)
        m_editLabel->setEnabled(Enabled());
}

void TkvcxLabeledTextEdit::BiDiModeChanged()
{
    TcxTextEdit::BiDiModeChanged();
    if (m_editLabel)
        m_editLabel->setLayoutDirection(layoutDirection());
}

} // namespace kestrin
