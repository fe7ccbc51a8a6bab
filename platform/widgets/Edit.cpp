/*
 * Each property setter calls Changed, which fires OnChanged. Each editor hooks that to
 * PropertiesChanged when it is built and unhooks it when destroyed. An editor posts its value only
 * when it is modified and no change lock is held, and focus leaving its window also posts. Keys
 * pass through DoEditKeyDown before the default handling. A process-wide registry keeps editor
 * properties classes, one per class name.
 */
#include "platform/widgets/Edit.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"

#include <QEvent>
#include <QKeyEvent>

#include <algorithm>

namespace kestrin {

void TcxCustomEditProperties::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    Changed();
}

void TcxCustomEditProperties::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    Changed();
}

void TcxCustomEditProperties::SetImmediatePost(bool immediatePost)
{
    m_immediatePost = immediatePost;
    Changed();
}

void TcxCustomEditProperties::Assign(const TcxCustomEditProperties& source)
{
    m_readOnly = source.m_readOnly;
    m_transparent = source.m_transparent;
    m_immediatePost = source.m_immediatePost;
    Changed();
}

void TcxCustomEditProperties::Changed()
{
    if (OnChanged)
        OnChanged();
}

TcxCustomEdit::TcxCustomEdit(QWidget* parent, bool inPlace,
                             std::unique_ptr<TcxCustomEditProperties> properties)
    : TcxContainer(parent), m_properties(std::move(properties)), m_inPlace(inPlace)
{
    m_properties->OnChanged = [this] { PropertiesChanged(); };
}

TcxCustomEdit::~TcxCustomEdit()
{
    // Unhooked so that a Changed during teardown no longer calls PropertiesChanged on this editor.
    m_properties->OnChanged = nullptr;
}

void TcxCustomEdit::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    // Applying the same bounds again lets SetBounds put in AutoHeight.
    SetBounds(x(), y(), width(), height());
}

void TcxCustomEdit::SetBounds(int left, int top, int width, int height)
{
    // An AutoHeight of zero or less keeps the given height.
    const int autoHeight = m_autoSize ? AutoHeight() : 0;
    TcxContainer::SetBounds(left, top, width, autoHeight > 0 ? autoHeight : height);
}

void TcxCustomEdit::PostEditValue()
{
    // While locked, the modified flag stays set, so a post after unlocking still reports the
    // change.
    if (!m_editModified || ChangeEventsLocked())
        return;
    m_editModified = false;
    if (OnEditValueChanged)
        OnEditValueChanged(this);
}

void TcxCustomEdit::LockChangeEvents(bool lock)
{
    // The lock count stops at zero, so an extra unlock does not leave a debt for later locks.
    m_changeEventsLocks = std::max(0, m_changeEventsLocks + (lock ? 1 : -1));
}

void TcxCustomEdit::PropertiesChanged()
{
    StyleChanged();
}

void TcxCustomEdit::changeEvent(QEvent* event)
{
    TcxContainer::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_autoSize)
        SetBounds(x(), y(), width(), height());
}

void TcxCustomEdit::focusOutEvent(QFocusEvent* event)
{
    TcxContainer::focusOutEvent(event);
    // Focus moving to another part of the same window does not post the value.
    if (!HasFocusInWindow())
        PostEditValue();
}

void TcxCustomEdit::DoEditKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TcxCustomEdit::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    DoEditKeyDown(key, event->modifiers());
    // A handler that sets the key to 0 consumes it; any other key goes on to KeyLeftAlone.
    if (key != 0)
        KeyLeftAlone(event);
}

void TcxCustomEdit::KeyLeftAlone(QKeyEvent* event)
{
    if (m_beepOnEnter && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A default button takes Enter without a beep.
        if (TForm* form = ParentForm(this); form && form->DialogKey(*event)) {
            event->accept();
            return;
        }
        Beep();
    }
    TcxContainer::keyPressEvent(event);
}

bool TcxCustomEdit::focusNextPrevChild(bool next)
{
    // In-place editors never move focus to their next or previous child.
    return !m_inPlace && TcxContainer::focusNextPrevChild(next);
}

namespace {

QList<TcxEditPropertiesClass>& Registry()
{
    static QList<TcxEditPropertiesClass> registry;
    return registry;
}

} // namespace

void RegisterEditPropertiesClass(const TcxEditPropertiesClass& propertiesClass)
{
    // Registering a name again replaces the earlier entry, which is moved to the end.
    UnregisterEditPropertiesClass(propertiesClass.ClassName);
    Registry().append(propertiesClass);
}

void UnregisterEditPropertiesClass(const QString& className)
{
    Registry().removeIf([&](const TcxEditPropertiesClass& c) { return c.ClassName == className; });
}

const TcxEditPropertiesClass* FindEditPropertiesClass(const QString& className)
{
    const QList<TcxEditPropertiesClass>& registry = Registry();
    const auto found =
        std::find_if(registry.begin(), registry.end(),
                     [&](const TcxEditPropertiesClass& c) { return c.ClassName == className; });
    // The pointer is into the static list and stays valid only until the list next changes.
    return found == registry.end() ? nullptr : &*found;
}

QList<TcxEditPropertiesClass> RegisteredEditPropertiesClasses()
{
    return Registry();
}

} // namespace kestrin
