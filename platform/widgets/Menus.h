#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Control.h"

#include <QKeySequence>
#include <QPointer>

#include <memory>

class QMenu;

namespace kestrin {

// One command of a menu: caption, shortcut, enabled state and its click handler.
class TMenuItem : public TComponent
{
    Q_OBJECT
public:
    explicit TMenuItem(QObject* owner = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    QKeySequence ShortCut() const { return m_shortCut; }
    void SetShortCut(const QKeySequence& shortCut) { m_shortCut = shortCut; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // A caption of "-" makes a separator line.
    bool IsLine() const { return m_caption == QLatin1String("-"); }
    bool Checked() const { return m_checked; }
    // A checked radio item unchecks the other radio items of its group.
    void SetChecked(bool checked);
    bool RadioItem() const { return m_radioItem; }
    void SetRadioItem(bool radioItem) { m_radioItem = radioItem; }
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int groupIndex) { m_groupIndex = groupIndex; }
    // A click toggles the check mark before OnClick runs.
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool autoCheck) { m_autoCheck = autoCheck; }

    void Click();

    TNotifyEvent OnClick;

private:
    QString m_caption;
    QKeySequence m_shortCut;
    bool m_enabled = true;
    bool m_checked = false;
    bool m_radioItem = false;
    int m_groupIndex = 0;
    bool m_autoCheck = false;
};

// The platform popup menu: its items, shown at a point of the screen.
class TPopupMenu : public TComponent
{
    Q_OBJECT
public:
    explicit TPopupMenu(QObject* owner = nullptr);
    ~TPopupMenu() override;

    // A new item owned by the menu.
    TMenuItem* Add(const QString& caption, const QKeySequence& shortCut = {});
    QList<TMenuItem*> Items() const;

    // The control the menu was last shown for.
    QWidget* PopupComponent() const { return m_popupComponent; }
    void SetPopupComponent(QWidget* control) { m_popupComponent = control; }

    // Tells OnPopup, then shows the menu with its top-left corner at (x, y) in screen
    // coordinates; the chosen item's click runs when the user picks it.
    void Popup(int x, int y);
    QPoint PopupPoint() const { return m_popupPoint; }
    // The menu is showing now.
    bool Showing() const;
    // Closes the showing menu without a choice.
    void CloseMenu();

    // Runs the enabled item whose shortcut is `keys`; true when there was one.
    bool IsShortCut(const QKeySequence& keys);

    TNotifyEvent OnPopup;

private:
    QPointer<QWidget> m_popupComponent;
    QPoint m_popupPoint;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace kestrin
