#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/ImageList.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace kestrin {

class TActionLink;
class TControl;

// A command that controls can be bound to through action links.
class TBasicAction : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;
    ~TBasicAction() override;

    // Runs OnExecute; false when there is none.
    virtual bool Execute();

    std::function<void(QObject* sender)> OnExecute;

protected:
    // Tells every linked client that the action changed.
    void Change();
    const std::vector<TActionLink*>& Links() const { return m_links; }

private:
    friend class TActionLink;
    std::vector<TActionLink*> m_links;
};

// A list of actions with the images they refer to by index.
class TActionList : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;

    TImageList* Images() const { return m_images; }
    void SetImages(TImageList* images) { m_images = images; }

private:
    QPointer<TImageList> m_images;
};

// An action with the properties its clients take over: caption, enabled, hint, visible,
// checked, group index and image index. A change goes to the linked clients, then every client
// hears that the action changed.
class TCustomAction : public TBasicAction
{
    Q_OBJECT
public:
    explicit TCustomAction(QObject* owner = nullptr);

    TActionList* ActionList() const { return m_actionList; }
    void SetActionList(TActionList* list) { m_actionList = list; }

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int groupIndex);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int imageIndex);

private:
    QPointer<TActionList> m_actionList;
    QString m_caption;
    bool m_enabled = true;
    QString m_hint;
    bool m_visible = true;
    bool m_checked = false;
    int m_groupIndex = 0;
    int m_imageIndex = -1;
};

class TAction : public TCustomAction
{
    Q_OBJECT
public:
    using TCustomAction::TCustomAction;
};

// Binds a client to an action: the action's property changes reach the client through the
// setters below while the client's property is linked.
class TActionLink
{
public:
    TActionLink() = default;
    virtual ~TActionLink();
    TActionLink(const TActionLink&) = delete;
    TActionLink& operator=(const TActionLink&) = delete;

    TBasicAction* Action() const { return m_action; }
    void SetAction(TBasicAction* action);
    // The action as a custom action, or nullptr.
    TCustomAction* CustomAction() const;

    virtual bool Execute();

    // Called after every change of the action.
    std::function<void(TBasicAction* action)> OnChange;

    // A property of a custom action is linked; descendants narrow this.
    virtual bool IsCaptionLinked() const { return CustomAction() != nullptr; }
    virtual bool IsEnabledLinked() const { return CustomAction() != nullptr; }
    virtual bool IsHintLinked() const { return CustomAction() != nullptr; }
    virtual bool IsVisibleLinked() const { return CustomAction() != nullptr; }
    virtual bool IsCheckedLinked() const { return CustomAction() != nullptr; }
    virtual bool IsGroupIndexLinked() const { return CustomAction() != nullptr; }
    virtual bool IsImageIndexLinked() const { return CustomAction() != nullptr; }

    virtual void SetCaption(const QString&) {}
    virtual void SetEnabled(bool) {}
    virtual void SetHint(const QString&) {}
    virtual void SetVisible(bool) {}
    virtual void SetChecked(bool) {}
    virtual void SetGroupIndex(int) {}
    virtual void SetImageIndex(int) {}

private:
    friend class TBasicAction;
    TBasicAction* m_action = nullptr;
};

// The link of a control: the action's enabled state, hint and visibility go to the control
// while the control's value still equals the action's.
class TControlActionLink : public TActionLink
{
public:
    explicit TControlActionLink(TControl* client) : m_client(client) {}

    TControl* Client() const { return m_client; }

    bool IsEnabledLinked() const override;
    bool IsHintLinked() const override;
    bool IsVisibleLinked() const override;

    void SetEnabled(bool enabled) override;
    void SetHint(const QString& hint) override;
    void SetVisible(bool visible) override;

private:
    TControl* m_client;
};

} // namespace kestrin
