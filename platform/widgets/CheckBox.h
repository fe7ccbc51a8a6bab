#pragma once

#include "platform/widgets/Edit.h"

namespace kestrin {

class TcxCustomCheckBoxProperties : public TcxCustomEditProperties
{
public:
    // Toggling passes through the grayed state.
    bool AllowGrayed() const { return m_allowGrayed; }
    void SetAllowGrayed(bool allowGrayed);

    void Assign(const TcxCustomEditProperties& source) override;
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;

private:
    bool m_allowGrayed = false;
};

// The suite's check box: a glyph and a caption. A click (press and release on it) or Space
// toggles it; a double click counts as a second click. Every change of state fires OnClick.
class TcxCheckBox : public TcxCustomEdit
{
    Q_OBJECT
public:
    explicit TcxCheckBox(QWidget* parent = nullptr, bool inPlace = false);

    TcxCustomCheckBoxProperties& Properties();
    const TcxCustomCheckBoxProperties& Properties() const;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    TcxCheckBoxState State() const { return m_state; }
    void SetState(TcxCheckBoxState state);
    bool Checked() const { return m_state == TcxCheckBoxState::cbsChecked; }
    void SetChecked(bool checked);

    // The user's toggle: unchecked becomes grayed when grayed is allowed, else checked; checked
    // becomes unchecked; grayed becomes checked. Nothing happens while read-only.
    void Toggle();

protected:
    TcxCheckBox(QWidget* parent, bool inPlace,
                std::unique_ptr<TcxCustomCheckBoxProperties> properties);

    void PaintContent(QPainter& painter) override;
    int BorderWidth() const override { return 0; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_caption;
    TcxCheckBoxState m_state = TcxCheckBoxState::cbsUnchecked;
    bool m_pressed = false;
};

} // namespace kestrin
