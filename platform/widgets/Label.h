#pragma once

#include "platform/widgets/Control.h"

namespace kestrin {

// The platform label: a caption drawn with accelerator underlining, sized to its text while
// AutoSize is on. Its accelerator key focuses FocusControl.
class TLabel : public TControl
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

    QWidget* FocusControl() const { return m_focusControl; }
    void SetFocusControl(QWidget* control) { m_focusControl = control; }

protected:
    TLabel(QWidget* parent, QObject* owner);

    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void AdjustSize();
    void UpdateShortcut();

    QString m_caption;
    bool m_transparent = false;
    bool m_autoSize = true;
    QPointer<QWidget> m_focusControl;
    int m_shortcutId = 0;
};

// The text without its accelerator markers ("&&" stands for one "&"), as it is measured.
QString StripAccelChars(const QString& caption);

} // namespace kestrin
