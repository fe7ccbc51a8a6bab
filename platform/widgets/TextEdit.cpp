/*
 * Provides a single-line text editor whose properties carry an echo mode. The editor shows an
 * inner QLineEdit unless ShowsInnerEditor is false, as at design time; then it hides that edit and
 * paints the text itself at the same place. UpdateInnerEditor reruns on focus changes to set
 * visibility and which widget takes the focus. PropertiesChanged copies the read-only state and
 * echo mode to the inner edit.
 */
#include "platform/widgets/TextEdit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace kestrin {

namespace {

// Qt's line edit keeps this margin left of its text; painted text sits at the same place.
constexpr int innerTextMargin = 2;

} // namespace

void TcxTextEditProperties::SetEchoMode(TcxEditEchoMode echoMode)
{
    m_echoMode = echoMode;
    Changed();
}

void TcxTextEditProperties::Assign(const TcxCustomEditProperties& source)
{
    // A source of another properties class leaves the echo mode as it is; the base Assign copies
    // the rest.
    if (const auto* text = dynamic_cast<const TcxTextEditProperties*>(&source))
        m_echoMode = text->m_echoMode;
    TcxCustomEditProperties::Assign(source);
}

TcxCustomEdit* TcxTextEditProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    // The new editor builds its own default properties; this object's settings are not passed to
    // it here.
    return new TcxTextEdit(parent, inPlace);
}

TcxTextEdit::TcxTextEdit(QWidget* parent, bool inPlace)
    : TcxCustomEdit(parent, inPlace, std::make_unique<TcxTextEditProperties>()),
      m_innerEdit(new QLineEdit(this))
{
    m_innerEdit->setObjectName(QStringLiteral("InnerEdit"));
    m_innerEdit->setFrame(false);
    m_innerEdit->installEventFilter(this);
    // Only user edits mark the editor modified; SetText does not.
    connect(m_innerEdit, &QLineEdit::textEdited, this, [this] { SetEditModified(true); });
    // The repaint keeps the self-painted text current while the inner edit is hidden.
    connect(m_innerEdit, &QLineEdit::textChanged, this, [this] { update(); });
    // The suite starts its text edits 21 high whatever the font; AutoSize fits the height to the
    // font from the next change of bounds or font on.
    TcxContainer::SetBounds(0, 0, 121, 21);
    StyleChanged();
    // Visibility and focus policies are set once at construction, before any focus change.
    UpdateInnerEditor();
}

TcxTextEditProperties& TcxTextEdit::Properties()
{
    return static_cast<TcxTextEditProperties&>(TcxCustomEdit::Properties());
}

const TcxTextEditProperties& TcxTextEdit::Properties() const
{
    return static_cast<const TcxTextEditProperties&>(TcxCustomEdit::Properties());
}

QString TcxTextEdit::Text() const
{
    return m_innerEdit->text();
}

void TcxTextEdit::SetText(const QString& text)
{
    m_innerEdit->setText(text);
}

bool TcxTextEdit::InnerEditorShown() const
{
    return !m_innerEdit->isHidden();
}

bool TcxTextEdit::ShowsInnerEditor() const
{
    return !IsDesigning();
}

void TcxTextEdit::UpdateInnerEditor()
{
    const bool show = ShowsInnerEditor();
    // Exactly one of the two takes part in the tab order: Shift+Tab out of the inner editor
    // must not land on its own editor again.
    setFocusPolicy(show ? Qt::NoFocus : Qt::StrongFocus);
    m_innerEdit->setFocusPolicy(show ? Qt::StrongFocus : Qt::NoFocus);
    // Focus policies are updated even when visibility already matches.
    if (show == InnerEditorShown())
        return;
    m_innerEdit->setVisible(show);
    // If the control holds the focus when the inner edit appears, the focus moves into the inner
    // edit.
    if (show && hasFocus())
        m_innerEdit->setFocus(Qt::OtherFocusReason);
    update();
}

int TcxTextEdit::AutoHeight() const
{
    return fontMetrics().height() + 10;
}

void TcxTextEdit::PropertiesChanged()
{
    m_innerEdit->setReadOnly(Properties().ReadOnly());
    m_innerEdit->setEchoMode(Properties().EchoMode() == TcxEditEchoMode::eemPassword
                                 ? QLineEdit::Password
                                 : QLineEdit::Normal);
    // The inner edit's settings are copied before the base class handles the change.
    TcxCustomEdit::PropertiesChanged();
}

void TcxTextEdit::StyleChanged()
{
    ApplyColors(m_innerEdit);
    TcxCustomEdit::StyleChanged();
}

void TcxTextEdit::LayoutContent()
{
    m_innerEdit->setGeometry(ContentRect());
}

QString TcxTextEdit::DisplayText() const
{
    if (Properties().EchoMode() == TcxEditEchoMode::eemNormal)
        return Text();
    const QChar bullet(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, this));
    // One password character from the style per character of the text, so the painted length
    // matches the real length.
    return QString(Text().size(), bullet);
}

void TcxTextEdit::PaintContent(QPainter& painter)
{
    if (InnerEditorShown())
        return;
    const QRect content = ContentRect();
    const QFontMetrics metrics = fontMetrics();
    // Centres the line vertically. Example: content height 17 and font height 13 give top =
    // content.top() + 2, with the baseline at top plus the ascent.
    const int top = content.top() + (content.height() - metrics.height() + 1) / 2;
    painter.save();
    // The clip keeps long text inside the content rectangle.
    painter.setClipRect(content);
    painter.setFont(font());
    painter.setPen(TextColor());
    painter.drawText(QPoint(content.left() + innerTextMargin, top + metrics.ascent()),
                     DisplayText());
    painter.restore();
}

bool TcxTextEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_innerEdit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        UpdateInnerEditor();
        StyleChanged();
        // The value is posted only when the focus has left the inner edit and HasFocusInWindow is
        // false.
        if (event->type() == QEvent::FocusOut && !HasFocusInWindow())
            PostEditValue();
    }
    return TcxCustomEdit::eventFilter(watched, event);
}

void TcxTextEdit::focusInEvent(QFocusEvent* event)
{
    TcxCustomEdit::focusInEvent(event);
    UpdateInnerEditor();
    if (InnerEditorShown())
        m_innerEdit->setFocus(event->reason());
}

void TcxTextEdit::mousePressEvent(QMouseEvent* event)
{
    // A click that brought the inner editor up puts its cursor where the click was.
    if (InnerEditorShown() && event->button() == Qt::LeftButton)
        m_innerEdit->setCursorPosition(
            m_innerEdit->cursorPositionAt(m_innerEdit->mapFrom(this, event->position().toPoint())));
    TcxCustomEdit::mousePressEvent(event);
}

} // namespace kestrin
