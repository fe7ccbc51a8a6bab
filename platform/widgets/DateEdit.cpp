/*
 * Reads and writes dates as text in the current format settings, trying date plus long time first
 * and a bare date second. A tool button, F4 or Alt+Down opens a popup calendar under the editor.
 * Clicking or activating a day writes it as a midnight date, marks the edit modified, closes the
 * popup and posts the value. The editor filters the popup's events, so every hide, whether a date
 * was picked or the popup was dismissed, raises OnCloseUp.
 */
#include "platform/widgets/DateEdit.h"

#include "platform/core/FormatSettings.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrin {

namespace {

// Found by object name; when it is missing, LayoutContent places only the button.
QLineEdit* InnerEdit(const QWidget* edit)
{
    return edit->findChild<QLineEdit*>(QStringLiteral("InnerEdit"));
}

// For example "dd.MM.yyyy" and "hh:mm:ss" join to "dd.MM.yyyy hh:mm:ss", the format Date tries
// first and SetDate writes when the value has a time of day.
QString DateTimeFormat(const FormatSettings& formats)
{
    return formats.ShortDateFormat + QLatin1Char(' ') + formats.LongTimeFormat;
}

} // namespace

TcxDateEdit::TcxDateEdit(QWidget* parent, bool inPlace)
    : TcxTextEdit(parent, inPlace), m_button(new QToolButton(this)),
      m_popup(new QWidget(this, Qt::Popup)), m_calendar(new QCalendarWidget(m_popup))
{
    m_button->setObjectName(QStringLiteral("DropDownButton"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setAutoRaise(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    connect(m_button, &QToolButton::clicked, this, [this] { DropDown(); });

    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_calendar);
    // The popup's Hide events pass through eventFilter, which raises OnCloseUp.
    m_popup->installEventFilter(this);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this] { DatePicked(); });
    // activated comes from Enter or a double-click, clicked from a single click; both take the
    // selected date.
    connect(m_calendar, &QCalendarWidget::activated, this, [this] { DatePicked(); });
    LayoutContent();
}

TcxDateEdit::~TcxDateEdit()
{
    // The popup is a child destroyed later, so the filter is removed first and no more of its
    // events reach this editor.
    m_popup->removeEventFilter(this);
}

Variant TcxDateEdit::Date() const
{
    const FormatSettings& formats = CurrentFormatSettings();
    const QString text = Text().trimmed();
    QDateTime when = QDateTime::fromString(text, DateTimeFormat(formats));
    // A text without a time fails the full format, so it is read again as a bare date at midnight;
    // when both reads fail, Date returns null.
    if (!when.isValid())
        when = QDateTime(QDate::fromString(text, formats.ShortDateFormat), QTime(0, 0));
    return when.isValid() ? Variant(when) : Variant::Null();
}

void TcxDateEdit::SetDate(const Variant& date)
{
    if (date.IsEmpty()) {
        SetText(QString());
        return;
    }
    const FormatSettings& formats = CurrentFormatSettings();
    const QDateTime when = date.AsDateTime();
    // A midnight value is written as a date only, so a date picked from the calendar shows no
    // time.
    SetText(when.toString(when.time() == QTime(0, 0) ? formats.ShortDateFormat
                                                     : DateTimeFormat(formats)));
}

void TcxDateEdit::DropDown()
{
    if (Properties().ReadOnly() || DroppedDown())
        return;
    const Variant date = Date();
    // An empty or unreadable text opens the calendar on today.
    m_calendar->setSelectedDate(date.IsEmpty() ? QDate::currentDate() : date.AsDateTime().date());
    const QSize size = m_popup->sizeHint();
    const QPoint bottomRight = mapToGlobal(QPoint(width(), height()));
    // The popup is a top-level window, so it is placed in global coordinates: its right edge on
    // the editor's and its top at the editor's bottom.
    m_popup->setGeometry(QRect(QPoint(bottomRight.x() - size.width(), bottomRight.y()), size));
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void TcxDateEdit::CloseUp()
{
    m_popup->hide();
}

bool TcxDateEdit::DroppedDown() const
{
    return m_popup->isVisible();
}

void TcxDateEdit::DatePicked()
{
    SetDate(QDateTime(m_calendar->selectedDate(), QTime(0, 0)));
    // The modified flag lets PostEditValue raise OnEditValueChanged; the popup is hidden before
    // the value is posted.
    SetEditModified(true);
    CloseUp();
    PostEditValue();
}

void TcxDateEdit::LayoutContent()
{
    TcxTextEdit::LayoutContent();
    const QRect content = ContentRect();
    // The button is the content height plus two wide, capped by the content width. For example, a
    // content area at x 0 that is 100 wide and 20 high gives a 22-wide button at x 78, and the
    // inner edit keeps the left 78.
    const int buttonWidth = std::min(content.height() + 2, content.width());
    m_button->setGeometry(content.right() + 1 - buttonWidth, content.top(), buttonWidth,
                          content.height());
    if (QLineEdit* inner = InnerEdit(this))
        inner->setGeometry(content.adjusted(0, 0, -buttonWidth, 0));
}

void TcxDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F4 ||
        (event->key() == Qt::Key_Down && event->modifiers() & Qt::AltModifier)) {
        DropDown();
        return;
    }
    TcxTextEdit::keyPressEvent(event);
}

bool TcxDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popup && event->type() == QEvent::Hide && OnCloseUp)
        OnCloseUp(this);
    return TcxTextEdit::eventFilter(watched, event);
}

} // namespace kestrin
