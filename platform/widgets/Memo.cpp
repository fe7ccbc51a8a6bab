/*
 * TcxMemo is an editor whose text lives in a QPlainTextEdit child that fills the content rect;
 * TcxMemoLines reads that child's document and writes to it. Each write by the program goes
 * through ProgramChange, so the contentsChanged handler can tell program changes from user typing
 * and marks the edit as modified only for typing. The outer widget never takes focus itself: it
 * passes focus on to the inner editor. Its event filter restyles on the inner editor's focus
 * changes and posts the edit value when that focus leaves.
 */
#include "platform/widgets/Memo.h"

#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace kestrin {

TcxCustomEdit* TcxMemoProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    return new TcxMemo(parent, inPlace);
}

// The flag is raised only for the length of the change; QTextDocument emits contentsChanged during
// the edit call, so the handler in the constructor sees it set.
template <class Change> void TcxMemoLines::ProgramChange(Change change)
{
    m_memo->m_programChange = true;
    change(m_memo->m_innerMemo);
    m_memo->m_programChange = false;
}

int TcxMemoLines::Count() const
{
    const QTextDocument* document = m_memo->m_innerMemo->document();
    // An empty document still has one block, so blockCount alone would give 1; for example, Count
    // is 0 after Clear and 1 after a single Add.
    return document->isEmpty() ? 0 : document->blockCount();
}

QString TcxMemoLines::operator[](int index) const
{
    // An index outside the document finds an invalid block, whose text is an empty string.
    return m_memo->m_innerMemo->document()->findBlockByNumber(index).text();
}

void TcxMemoLines::Add(const QString& line)
{
    ProgramChange([&](QPlainTextEdit* editor) { editor->appendPlainText(line); });
}

void TcxMemoLines::Clear()
{
    ProgramChange([](QPlainTextEdit* editor) { editor->clear(); });
}

QString TcxMemoLines::Text() const
{
    return m_memo->m_innerMemo->toPlainText();
}

void TcxMemoLines::SetText(const QString& text)
{
    ProgramChange([&](QPlainTextEdit* editor) { editor->setPlainText(text); });
}

TcxMemo::TcxMemo(QWidget* parent, bool inPlace)
    : TcxCustomEdit(parent, inPlace, std::make_unique<TcxMemoProperties>()),
      m_innerMemo(new QPlainTextEdit(this)), m_lines(this)
{
    m_innerMemo->setObjectName(QStringLiteral("InnerMemo"));
    m_innerMemo->setFrameShape(QFrame::NoFrame);
    m_innerMemo->installEventFilter(this);
    m_innerMemo->show();
    // Only edits made outside ProgramChange mark the editor modified.
    connect(m_innerMemo->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_programChange)
            SetEditModified(true);
    });
    // The outer control never takes focus by tab or click; focusInEvent hands any focus it does
    // get to the inner editor.
    setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 185, 89);
    // Runs after the inner editor exists, so its colours are applied from the start.
    StyleChanged();
}

void TcxMemo::PropertiesChanged()
{
    m_innerMemo->setReadOnly(Properties().ReadOnly());
    TcxCustomEdit::PropertiesChanged();
}

void TcxMemo::StyleChanged()
{
    ApplyColors(m_innerMemo);
    // The viewport paints the text area, so it needs the colours as well as the frame widget.
    ApplyColors(m_innerMemo->viewport());
    TcxCustomEdit::StyleChanged();
}

void TcxMemo::LayoutContent()
{
    m_innerMemo->setGeometry(ContentRect());
}

bool TcxMemo::eventFilter(QObject* watched, QEvent* event)
{
    // Each time the inner editor gains or loses focus, the whole control is restyled.
    if (watched == m_innerMemo &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        StyleChanged();
    // The value is posted only when focus leaves the inner editor and HasFocusInWindow reports
    // false.
    if (watched == m_innerMemo && event->type() == QEvent::FocusOut && !HasFocusInWindow())
        PostEditValue();
    return TcxCustomEdit::eventFilter(watched, event);
}

void TcxMemo::focusInEvent(QFocusEvent* event)
{
    TcxCustomEdit::focusInEvent(event);
    // The original reason is passed on, so the inner editor behaves as if it had been focused
    // directly.
    m_innerMemo->setFocus(event->reason());
}

} // namespace kestrin
