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

    void Click();

    TNotifyEvent OnClick;

private:
    QString m_caption;
    QKeySequence m_shortCut;
    bool m_enabled = true;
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

    // Runs the enabled item whose shortcut is `keys`; true when there was one.
    bool IsShortCut(const QKeySequence& keys);

    TNotifyEvent OnPopup;

private:
    QPointer<QWidget> m_popupComponent;
    QPoint m_popupPoint;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace kestrin
