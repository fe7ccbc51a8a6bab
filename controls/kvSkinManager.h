#pragma once

#include "platform/core/Component.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace kestrin {

class TcxEditStyleController;

// A control that paints either in the kit's own way or with the suite's skin painters.
class IkvSkinnableControl
{
public:
    virtual void SetSkinned(bool skinned) = 0;

protected:
    ~IkvSkinnableControl() = default;
};

// Pairs an editor with an edit style controller. Owned by the editor; goes away by itself when
// its controller does.
class TStyleMatch : public TComponent
{
    Q_OBJECT
public:
    TStyleMatch(QWidget* editor, TcxEditStyleController* controller);

    QWidget* Editor() const { return m_editor; }
    TcxEditStyleController* Controller() const { return m_controller; }

protected:
    void Notification(TComponent* component) override;

private:
    QPointer<QWidget> m_editor;
    QPointer<TcxEditStyleController> m_controller;
};

// The one skin manager of the process. It tells registered controls whether the application
// is skinned and gives registered editors their style controllers unless it is. Nothing in the
// system switches the skinned state on.
class TkvSkinManagerBase : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;

    bool IsSkinned() const { return m_skinFlag && (m_skinSetting1 != 0 || m_skinSetting2 != 0); }

    void RegisterControl(QObject* control);
    void RegisterEditor(QWidget* editor, TcxEditStyleController* controller);

    // Members leave these lists when they are destroyed.
    QList<QObject*> RegisteredControls() const;
    QList<TStyleMatch*> StyleMatches() const;

private:
    QList<QPointer<QObject>> m_registeredControls;
    QList<QPointer<TStyleMatch>> m_styleMatches;
    int m_skinSetting1 = 0;
    int m_skinSetting2 = 0;
    bool m_skinFlag = false;
};

// Reaches the one manager, created on first use and owned by the application object.
class TkvSkinManager
{
public:
    static TkvSkinManagerBase& Instance();
    // A skinnable control is registered and, unless it is being loaded, designed or destroyed,
    // told the skinned state at once.
    static void RegisterControl(QObject* control) { Instance().RegisterControl(control); }
    // The editor gets the controller as its style controller while the application is not
    // skinned.
    static void RegisterEditor(QWidget* editor, TcxEditStyleController* controller)
    {
        Instance().RegisterEditor(editor, controller);
    }
};

} // namespace kestrin
