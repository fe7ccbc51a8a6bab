#pragma once

#include "platform/widgets/Container.h"

namespace kestrin {

// The suite's group box: a frame with a caption over its top edge. The parent's background
// shows through; aligned children go inside the frame, below the caption.
class TcxGroupBox : public TcxContainer
{
    Q_OBJECT
public:
    explicit TcxGroupBox(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

protected:
    bool IsTransparent() const override { return true; }
    void AdjustClientRect(QRect& rect) const override;
    void Paint(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_caption;
};

} // namespace kestrin
