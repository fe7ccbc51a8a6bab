/*
 * Implements a label that paints its caption with mnemonic underlining and resizes to the caption
 * while AutoSize is on. It holds a window shortcut for the caption's mnemonic that moves focus to
 * FocusControl. Changing the caption re-grabs the shortcut and resizes; a font change resizes
 * again.
 */
#include "platform/widgets/Label.h"

#include <QKeySequence>
#include <QPainter>
#include <QShortcutEvent>

namespace kestrin {

namespace {

constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;

} // namespace

TLabel::TLabel(QWidget* parent) : TLabel(parent, OwnerOnParent(parent)) {}

TLabel::TLabel(QWidget* parent, QObject* owner) : TControl(parent, owner)
{
    AdjustSize();
}

void TLabel::SetCaption(const QString& caption)
{
    // An unchanged caption returns early, so the shortcut is not released and grabbed again.
    if (caption == m_caption)
        return;
    m_caption = caption;
    UpdateShortcut();
    AdjustSize();
    update();
}

void TLabel::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    AdjustSize();
}

void TLabel::AdjustSize()
{
    // With AutoSize off, the size set by the caller stays.
    if (!m_autoSize)
        return;
    const QFontMetrics metrics = fontMetrics();
    // The platform's text cell is two pixels taller than Qt's line: labels line up with editors.
    SetBounds(x(), y(), metrics.horizontalAdvance(StripAccelChars(m_caption)),
              metrics.height() + 2);
}

void TLabel::UpdateShortcut()
{
    // Id 0 means no shortcut is held; the old one is released first so a changed mnemonic does not
    // leave the previous key active.
    if (m_shortcutId != 0)
        releaseShortcut(m_shortcutId);
    const QKeySequence mnemonic = QKeySequence::mnemonic(m_caption);
    // A caption "&Name" gives Alt+N; without an accelerator the sequence is empty and no shortcut
    // is grabbed.
    m_shortcutId = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
}

bool TLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->shortcutId() == m_shortcutId) {
        // The shortcut is consumed even when FocusControl is unset or has been destroyed.
        if (m_focusControl)
            m_focusControl->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return TControl::event(event);
}

void TLabel::changeEvent(QEvent* event)
{
    TControl::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustSize();
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), ColorToRGB(Color()));
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(ColorToRGB(clWindowText));
        painter.drawText(rect(), textFlags, m_caption);
        return;
    }
    // Disabled text is embossed: a highlight shifted by one pixel under the shadow colour.
    painter.setPen(ColorToRGB(clBtnHighlight));
    painter.drawText(rect().translated(1, 1), textFlags, m_caption);
    painter.setPen(ColorToRGB(clBtnShadow));
    painter.drawText(rect(), textFlags, m_caption);
}

QString StripAccelChars(const QString& caption)
{
    QString plain;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // An "&" takes the next character as it is: "&&" yields one "&", "&File" yields "File",
        // and a trailing "&" stays.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        plain += caption[i];
    }
    return plain;
}

} // namespace kestrin
