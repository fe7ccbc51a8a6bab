#pragma once

#include "controls/kvcxCommon.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Timer.h"

namespace kestrin {

class TkvcxCustomCheckBoxProperties : public TcxCustomCheckBoxProperties
{
public:
    // The check box changes only on a double click (or two presses in quick succession).
    bool ChangeOnDblClick() const { return m_changeOnDblClick; }
    void SetChangeOnDblClick(bool changeOnDblClick) { m_changeOnDblClick = changeOnDblClick; }

    void Assign(const TcxCustomEditProperties& source) override;
    // Makes a TkvcxCheckBox.
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;

private:
    bool m_changeOnDblClick = false;
};

// The kit's check box. An in-place check box (one made in a grid cell) changes only on a double
// click: a first press arms the shared click timer and is swallowed whole, a second press while
// the timer runs toggles.
class TkvcxCustomCheckBox : public TcxCheckBox
{
    Q_OBJECT
public:
    explicit TkvcxCustomCheckBox(QWidget* parent = nullptr, bool inPlace = false);

    TkvcxCustomCheckBoxProperties& Properties();
    const TkvcxCustomCheckBoxProperties& Properties() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TkvcxCheckBox : public TkvcxCustomCheckBox,
                      public TkvcxKitProperties,
                      public TkvcxIniKeyProperties
{
    Q_OBJECT
public:
    explicit TkvcxCheckBox(QWidget* parent = nullptr, bool inPlace = false);
    ~TkvcxCheckBox() override;

    bool ReadOnly() const { return Properties().ReadOnly(); }
    void SetReadOnly(bool readOnly) { Properties().SetReadOnly(readOnly); }

    // Takes the state from the settings list; a value that is no Boolean raises EConvertError.
    void Loaded() override;
};

// The one click timer that every kit check box shares: off, 200 ms, and off again when it fires.
class TClickTimer : public TTimer
{
    Q_OBJECT
public:
    TClickTimer();
};

TClickTimer& ClickTimer();

} // namespace kestrin
