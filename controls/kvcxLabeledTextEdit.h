#pragma once

#include "controls/kvcxBoundLabel.h"
#include "controls/kvcxCommon.h"
#include "platform/widgets/TextEdit.h"

#include <cstdint>

namespace kestrin {

enum class TkvcxLabelPosition : uint8_t { lpoAbove, lpoBelow, lpoLeft, lpoRight };

// The kit's single-line text editor with a caption label of its own beside it. The inner editor
// window shows only while the edit has the focus; otherwise the edit paints its text.
class TkvcxLabeledTextEdit : public TcxTextEdit,
                             public TkvcxKitProperties,
                             public TkvcxIniKeyProperties
{
    Q_OBJECT
public:
    explicit TkvcxLabeledTextEdit(QWidget* parent = nullptr);
    ~TkvcxLabeledTextEdit() override;

    // nullptr after the label has been destroyed from outside.
    TkvcxBoundLabel* EditLabel() const { return m_editLabel; }

    // Writing the position alone does not move the label; the next SetBounds, Caption or
    // LabelSpacing write does.
    TkvcxLabelPosition LabelPosition() const { return m_labelPosition; }
    void SetLabelPosition(TkvcxLabelPosition position) { m_labelPosition = position; }
    int LabelSpacing() const { return m_labelSpacing; }
    void SetLabelSpacing(int spacing);
    // The last value given; showing the edit shows the label whatever it says.
    bool LabelVisible() const { return m_labelVisible; }
    void SetLabelVisible(bool visible);

    QString Caption() const;
    void SetCaption(const QString& caption);

    bool ReadOnly() const { return Properties().ReadOnly(); }
    void SetReadOnly(bool readOnly) { Properties().SetReadOnly(readOnly); }

    void SetBounds(int left, int top, int width, int height) override;
    void SetParent(QWidget* parent) override;
    void SetName(const QString& name) override;
    void Loaded() override;

protected:
    bool ShowsInnerEditor() const override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void BiDiModeChanged() override;

private:
    void CreateLabel();
    void PlaceLabel(TkvcxLabelPosition position);
    void AttachLabel(QWidget* parent);

    TkvcxBoundLabel* m_editLabel = nullptr;
    TkvcxLabelPosition m_labelPosition = TkvcxLabelPosition::lpoLeft;
    int m_labelSpacing = 3;
    bool m_labelVisible = false;
};

} // namespace kestrin
