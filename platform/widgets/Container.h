#pragma once

#include "platform/widgets/Control.h"
#include "platform/widgets/EditStyle.h"
#include "platform/widgets/LookAndFeel.h"

namespace kestrin {

// The suite's base control: painted by the control itself in its look and feel.
class TcxControl : public TControl
{
    Q_OBJECT
public:
    explicit TcxControl(QWidget* parent = nullptr);

    virtual TcxLookAndFeel LookAndFeel() const { return m_lookAndFeel; }
    void SetLookAndFeel(const TcxLookAndFeel& lookAndFeel);
    const TcxLookAndFeelPainter& Painter() const;

protected:
    TcxControl(QWidget* parent, QObject* owner);

    virtual void Paint(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;

private:
    TcxLookAndFeel m_lookAndFeel;
};

// A suite control with an editor style: background and border from the style, and content
// (painted, or inner widgets) inside the border.
class TcxContainer : public TcxControl
{
    Q_OBJECT
public:
    explicit TcxContainer(QWidget* parent = nullptr);

    TcxEditStyle& Style() { return m_style; }
    const TcxEditStyle& Style() const { return m_style; }
    TcxLookAndFeel LookAndFeel() const override { return m_style.Values().LookAndFeel; }

    // The colour behind the content now: disabled, focused or normal.
    QColor BackgroundColor() const;
    // The normal colour is the one the parent shows instead of the style's.
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool parentColor);
    QColor TextColor() const;
    // The area inside the border.
    QRect ContentRect() const;
    // True while the control or one of its inner widgets is its window's focus widget.
    bool HasFocusInWindow() const;

protected:
    virtual bool IsTransparent() const { return false; }
    virtual int BorderWidth() const;
    // The style, focus or enabled state changed: inner widgets take the new colours.
    virtual void StyleChanged();
    // Places inner widgets in ContentRect().
    virtual void LayoutContent() {}
    // Gives an inner widget the control's current colours.
    void ApplyColors(QWidget* inner) const;

    void Paint(QPainter& painter) override;
    virtual void PaintContent(QPainter&) {}
    void Resized() override;
    void EnabledChanged() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TcxEditStyle m_style;
    bool m_parentColor = false;
};

} // namespace kestrin
