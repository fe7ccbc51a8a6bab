/*
 * Implements a single-line edit with buttons at its sides and a popup window that is built on
 * first use. An inner QLineEdit holds the text and receives the focus. This control filters both
 * the inner edit's and the popup's events: keys pass through KeyDown before the inner edit handles
 * them and through KeyPressed after, and keys that reach the popup are sent on to the inner edit.
 * Buttons come from ButtonView, indexed 0 to ButtonCount() - 1, and are packed in from either side
 * of ContentRect; the inner edit gets the space between them. CreatePopupWindow builds the popup
 * once and InitPopup runs before each show. Every close, whether made in code or by Qt, ends in
 * DoCloseUp.
 */
#include "platform/widgets/PopupEdit.h"

#include "platform/core/ApplicationErrors.h"

#include <QApplication>
#include <QBitmap>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOption>

namespace kestrin {

TcxPopupEdit::TcxPopupEdit(QWidget* parent, bool inPlace,
                           std::unique_ptr<TcxCustomEditProperties> properties)
    : TcxCustomEdit(parent, inPlace, std::move(properties)), m_innerEdit(new QLineEdit(this))
{
    m_innerEdit->setObjectName(QStringLiteral("InnerEdit"));
    m_innerEdit->setFrame(false);
    m_innerEdit->installEventFilter(this);
    // Focus given to the control passes to the inner edit, so the FocusIn and FocusOut cases of
    // InnerEditFilter see every focus change.
    setFocusProxy(m_innerEdit);
    setFocusPolicy(Qt::StrongFocus);
    // Only textEdited, which fires on user changes, reaches TextEdited, so text set by SetText
    // does not call it.
    connect(m_innerEdit, &QLineEdit::textEdited, this, [this] { TextEdited(); });
    TcxCustomEdit::SetBounds(0, 0, 121, 21);
    StyleChanged();
}

QString TcxPopupEdit::Text() const
{
    return m_innerEdit->text();
}

void TcxPopupEdit::SetText(const QString& text)
{
    // Equal text skips setText, so the inner edit's cursor and selection stay as they are.
    if (text != m_innerEdit->text())
        m_innerEdit->setText(text);
}

bool TcxPopupEdit::DroppedDown() const
{
    // The QPointer is null before the first drop-down and after the window is deleted, and both
    // cases count as closed.
    return m_popupWindow && m_popupWindow->isVisible();
}

void TcxPopupEdit::TogglePopup()
{
    if (DroppedDown())
        CloseUp(TcxEditCloseUpReason::crClose);
    else
        DropDown();
}

void TcxPopupEdit::DropDown()
{
    if (!m_popupWindow) {
        m_popupWindow = CreatePopupWindow();
        // The filter is installed once, at creation, so PopupWindowFilter sees the window's keys,
        // presses, activation and hide.
        m_popupWindow->installEventFilter(this);
    }
    InitPopup();
    m_popupWindow->show();
}

void TcxPopupEdit::CloseUp(TcxEditCloseUpReason reason)
{
    if (DroppedDown())
        DoCloseUp(reason);
}

void TcxPopupEdit::DoCloseUp(TcxEditCloseUpReason reason)
{
    if (m_popupWindow && m_popupWindow->isVisible()) {
        // The flag tells the Hide case of PopupWindowFilter that this hide comes from here, so
        // DoCloseUp does not run a second time.
        m_closingUp = true;
        m_popupWindow->hide();
        m_closingUp = false;
    }
    // A window that Qt already hid is no longer visible, so it skips the block above and gets only
    // PopupClosed.
    PopupClosed(reason);
}

int TcxPopupEdit::ButtonWidth(int index) const
{
    const int width = ButtonView(index).Width;
    // A Width of 0 or less gives DefaultButtonWidth, 17.
    return width > 0 ? width : DefaultButtonWidth;
}

QRect TcxPopupEdit::ButtonRect(int index) const
{
    if (index < 0 || index >= ButtonCount())
        return {};
    const QRect content = ContentRect();
    const bool left = ButtonView(index).LeftAligned;
    int offset = 0;
    // Only earlier buttons on the same side add to the offset. Example: content columns 0..99,
    // button 0 on the right with width 17, button 1 on the left, button 2 on the right with width
    // 0, so 17. Button 2 gets offset 17 and x = 100 - 17 - 17 = 66, which covers 66..82 next to
    // button 0 at 83..99.
    for (int i = 0; i < index; ++i) {
        if (ButtonView(i).LeftAligned == left)
            offset += ButtonWidth(i);
    }
    const int width = ButtonWidth(index);
    const int x = left ? content.left() + offset : content.right() + 1 - offset - width;
    return QRect(x, content.top(), width, content.height());
}

int TcxPopupEdit::ButtonIndexAt(const QPoint& pos) const
{
    // Returns the lowest index whose rectangle holds pos, or -1 when no button does.
    for (int i = 0; i < ButtonCount(); ++i) {
        if (ButtonRect(i).contains(pos))
            return i;
    }
    return -1;
}

void TcxPopupEdit::DoButtonClick(int index)
{
    // DropDownButtonIndex defaults to -1, and the index >= 0 test stops that value from ever
    // toggling.
    if (index >= 0 && index == DropDownButtonIndex())
        TogglePopup();
}

void TcxPopupEdit::ButtonsChanged()
{
    LayoutContent();
    update();
}

bool TcxPopupEdit::KeyDown(QKeyEvent& event)
{
    const bool alt = event.modifiers().testFlag(Qt::AltModifier);
    // Alt+Up and Alt+Down need Alt, while F4 toggles with any modifiers.
    if ((alt && (event.key() == Qt::Key_Up || event.key() == Qt::Key_Down)) ||
        event.key() == Qt::Key_F4) {
        TogglePopup();
        return true;
    }
    if (event.key() == Qt::Key_Escape && DroppedDown()) {
        CloseUp(TcxEditCloseUpReason::crCancel);
        return true;
    }
    return false;
}

int TcxPopupEdit::AutoHeight() const
{
    return fontMetrics().height() + 6;
}

void TcxPopupEdit::LayoutContent()
{
    // Each left button moves the left edge past it and each right button moves the right edge
    // before it. max and min make the result independent of button order. In the example above,
    // the right edge becomes 65.
    QRect inner = ContentRect();
    for (int i = 0; i < ButtonCount(); ++i) {
        const QRect button = ButtonRect(i);
        if (ButtonView(i).LeftAligned)
            inner.setLeft(std::max(inner.left(), button.right() + 1));
        else
            inner.setRight(std::min(inner.right(), button.left() - 1));
    }
    m_innerEdit->setGeometry(inner);
}

void TcxPopupEdit::PaintContent(QPainter& painter)
{
    for (int i = 0; i < ButtonCount(); ++i) {
        const QRect rect = ButtonRect(i);
        const TcxPopupEditButtonView view = ButtonView(i);
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = rect;
        option.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
        if (view.Kind == TcxPopupEditButtonKind::bkDown) {
            QStyleOption arrow;
            arrow.initFrom(this);
            arrow.rect = rect.adjusted(4, 4, -4, -4);
            // The arrow is drawn 4 pixels inside each side of the bevelled button.
            style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
        } else if (!view.Glyph.isNull()) {
            // A glyph's bottom-left pixel names its transparent colour.
            QPixmap glyph = view.Glyph;
            // Because view.Glyph is an implicitly shared copy, setMask below changes only this
            // local pixmap.
            const QImage image = glyph.toImage();
            glyph.setMask(QBitmap::fromImage(
                image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
            // The glyph is clipped to the button and centred. Example: a 16x16 glyph in a 17x21
            // button lands at offsets (0, 2) after integer division.
            const QSize size = glyph.size().boundedTo(rect.size());
            const QRect target(rect.left() + (rect.width() - size.width()) / 2,
                               rect.top() + (rect.height() - size.height()) / 2, size.width(),
                               size.height());
            painter.drawPixmap(target, glyph);
        }
    }
}

void TcxPopupEdit::StyleChanged()
{
    // Colours are applied to the inner edit before the base class restyles the frame.
    ApplyColors(m_innerEdit);
    TcxCustomEdit::StyleChanged();
}

bool TcxPopupEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Nothing may be thrown on into Qt's event dispatch.
    try {
        if (watched == m_innerEdit && InnerEditFilter(*event))
            return true;
        if (watched == m_popupWindow && PopupWindowFilter(*event))
            return true;
    } catch (...) {
        HandleApplicationException(std::current_exception());
        // Returning true drops the event whose handling threw.
        return true;
    }
    return TcxCustomEdit::eventFilter(watched, event);
}

bool TcxPopupEdit::InnerEditFilter(QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress: {
        // The key that is sent again below comes back through this filter, and returning false
        // lets the inner edit handle it normally.
        if (m_passingKey)
            return false;
        auto& key = static_cast<QKeyEvent&>(event);
        if (KeyDown(key))
            return true;
        // The inner edit handles it now, so that KeyPressed sees its result.
        m_passingKey = true;
        QCoreApplication::sendEvent(m_innerEdit, &key);
        m_passingKey = false;
        KeyPressed(key);
        // The key was already delivered by sendEvent, so returning true stops Qt from delivering
        // it a second time.
        return true;
    }
    case QEvent::FocusIn: {
        StyleChanged();
        const auto reason = static_cast<QFocusEvent&>(event).reason();
        // Focus moving to the popup, or going away through window activation, does not count as
        // entering or leaving the control.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            DoEnter();
        return false;
    }
    case QEvent::FocusOut: {
        StyleChanged();
        const auto reason = static_cast<QFocusEvent&>(event).reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            InnerKillFocus();
        return false;
    }
    case QEvent::MouseButtonDblClick:
        DblClick();
        // Returning false lets the inner edit still handle the double click itself.
        return false;
    default:
        return InnerEditEvent(event);
    }
}

bool TcxPopupEdit::PopupWindowFilter(QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // The popup does not take the keyboard from the edit.
        QCoreApplication::sendEvent(m_innerEdit, &event);
        return true;
    case QEvent::MouseButtonPress: {
        // A press on the drop-down button closes the popup and must not open it again.
        const auto& mouse = static_cast<QMouseEvent&>(event);
        // The press arrives at the popup, so its global position is mapped into this control to
        // find a button.
        const QPoint pos = mapFromGlobal(mouse.globalPosition().toPoint());
        const int button = ButtonIndexAt(pos);
        // Qt does not replay the closing press on the drop-down button, so that click cannot reach
        // mousePressEvent and reopen the popup. Presses elsewhere are still replayed.
        m_popupWindow->setAttribute(Qt::WA_NoMouseReplay,
                                    button >= 0 && button == DropDownButtonIndex());
        return false;
    }
    case QEvent::WindowActivate:
        // A platform that activates popups (offscreen does) would take the activation from
        // the edit's window, also after the popup is gone: the edit's window stays active.
        if (window()->isVisible())
            QApplication::setActiveWindow(window());
        return false;
    case QEvent::Hide:
        // Closed by Qt: a click outside the popup.
        if (!m_closingUp)
            DoCloseUp(TcxEditCloseUpReason::crClose);
        return false;
    default:
        return false;
    }
}

void TcxPopupEdit::mousePressEvent(QMouseEvent* event)
{
    const int button =
        event->button() == Qt::LeftButton ? ButtonIndexAt(event->position().toPoint()) : -1;
    if (button < 0) {
        TcxCustomEdit::mousePressEvent(event);
        return;
    }
    if (!m_innerEdit->hasFocus())
        m_innerEdit->setFocus(Qt::MouseFocusReason);
    try {
        ClickButton(button);
    } catch (...) {
        // ClickButton runs derived DoButtonClick code inside Qt's dispatch, so its exceptions are
        // handled here.
        HandleApplicationException(std::current_exception());
    }
}

void TcxPopupEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a button is two clicks.
    if (ButtonIndexAt(event->position().toPoint()) >= 0)
        mousePressEvent(event);
    else
        TcxCustomEdit::mouseDoubleClickEvent(event);
}

} // namespace kestrin
