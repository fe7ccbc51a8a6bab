#pragma once

#include "platform/core/Variant.h"
#include "platform/widgets/Container.h"

#include <QList>

#include <functional>
#include <memory>

namespace kestrin {

class TcxCustomEdit;

// A key event: the handler may set key to 0 to mark it handled.
using TKeyEvent = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;

// The settings object of an editor kind. Copying one onto another (Assign) copies every setting.
class TcxCustomEditProperties
{
public:
    virtual ~TcxCustomEditProperties() = default;

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    // A transparent editor leaves its background to its parent.
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);
    // A changed value is posted at once instead of when the editor is left.
    bool ImmediatePost() const { return m_immediatePost; }
    void SetImmediatePost(bool immediatePost);

    virtual void Assign(const TcxCustomEditProperties& source);
    // An editor of the kind these properties belong to (the suite makes one in a grid cell or
    // from a repository item).
    virtual TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const = 0;

    // Set by the editor that owns the properties.
    std::function<void()> OnChanged;

protected:
    void Changed();

private:
    bool m_readOnly = false;
    bool m_transparent = false;
    bool m_immediatePost = false;
};

// An editor that can stand in a grid cell: the grid gives it the cell's value and stores what it
// posts.
class IcxInplaceEditValue
{
public:
    virtual Variant EditValue() const = 0;
    virtual void SetEditValue(const Variant& value) = 0;

protected:
    ~IcxInplaceEditValue() = default;
};

// Base of the suite's editors: a properties object, the in-place flag (an editor made inside a
// grid cell), automatic height, and posting of the edited value.
class TcxCustomEdit : public TcxContainer
{
    Q_OBJECT
public:
    ~TcxCustomEdit() override;

    TcxCustomEditProperties& Properties() { return *m_properties; }
    const TcxCustomEditProperties& Properties() const { return *m_properties; }

    bool IsInplace() const { return m_inPlace; }

    // While on, single-line editors keep the height their font needs.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    void SetBounds(int left, int top, int width, int height) override;

    // The value was changed by the user and not posted yet.
    bool EditModified() const { return m_editModified; }
    // Posts a modified value: OnEditValueChanged hears of it (not while change events are locked).
    void PostEditValue();
    // The suite holds an editor's change notifications while it loads a value into it (a grid
    // giving an in-place editor its cell's value); locks nest.
    void LockChangeEvents(bool lock);
    bool ChangeEventsLocked() const { return m_changeEventsLocks > 0; }
    // The grid takes the in-place editor off its cell: it stops what it was doing.
    virtual void Reset() {}

    // Enter that neither the editor nor its form takes beeps.
    bool BeepOnEnter() const { return m_beepOnEnter; }
    void SetBeepOnEnter(bool beep) { m_beepOnEnter = beep; }

    TNotifyEvent OnEditValueChanged;
    // Keys the editor leaves alone (a grid hooks it to move between its cells).
    TKeyEvent OnKeyDown;

protected:
    TcxCustomEdit(QWidget* parent, bool inPlace,
                  std::unique_ptr<TcxCustomEditProperties> properties);

    // The height the font needs, or 0 for editors without one.
    virtual int AutoHeight() const { return 0; }
    virtual void PropertiesChanged();
    void SetEditModified(bool modified) { m_editModified = modified; }
    // A key for the editor: its own handling, then OnKeyDown; key becomes 0 once handled.
    virtual void DoEditKeyDown(int& key, Qt::KeyboardModifiers shift);
    // A key the editor left alone goes on to its parent and form; an Enter that the form does
    // not take as a dialog key beeps while BeepOnEnter is on.
    void KeyLeftAlone(QKeyEvent* event);

    bool IsTransparent() const override { return m_properties->Transparent(); }
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab in an in-place editor is a key for its grid, not a move to the next control.
    bool focusNextPrevChild(bool next) override;

private:
    std::unique_ptr<TcxCustomEditProperties> m_properties;
    bool m_inPlace;
    bool m_beepOnEnter = true;
    bool m_autoSize = true;
    bool m_editModified = false;
    int m_changeEventsLocks = 0;
};

// The suite's registry of editor properties classes, each entered with a text of a name, a
// vertical bar and a description.
struct TcxEditPropertiesClass
{
    QString ClassName;
    QString Description;
    std::function<std::unique_ptr<TcxCustomEditProperties>()> Create;
};

void RegisterEditPropertiesClass(const TcxEditPropertiesClass& propertiesClass);
void UnregisterEditPropertiesClass(const QString& className);
const TcxEditPropertiesClass* FindEditPropertiesClass(const QString& className);
QList<TcxEditPropertiesClass> RegisteredEditPropertiesClasses();

} // namespace kestrin
