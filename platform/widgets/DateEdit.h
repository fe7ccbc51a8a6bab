#pragma once

#include "platform/core/Variant.h"
#include "platform/widgets/TextEdit.h"

class QCalendarWidget;
class QToolButton;

namespace kestrin {

// The suite's date edit: a text edit that reads and writes dates in the user's short date format
// (followed by the long time format when there is a time of day), with a button that drops down
// a calendar.
class TcxDateEdit : public TcxTextEdit
{
    Q_OBJECT
public:
    explicit TcxDateEdit(QWidget* parent = nullptr, bool inPlace = false);
    ~TcxDateEdit() override;

    // Null while the text is empty or is no date.
    Variant Date() const;
    // Null or unassigned empties the editor.
    void SetDate(const Variant& date);

    // The calendar opens under the editor, its right edge on the editor's.
    void DropDown();
    void CloseUp();
    bool DroppedDown() const;
    QCalendarWidget* Calendar() const { return m_calendar; }

    // The calendar closed, whether a date was picked or not.
    TNotifyEvent OnCloseUp;

protected:
    void LayoutContent() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DatePicked();

    QToolButton* m_button;
    QWidget* m_popup;
    QCalendarWidget* m_calendar;
};

} // namespace kestrin
