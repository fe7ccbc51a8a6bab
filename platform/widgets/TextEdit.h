#pragma once

#include "platform/widgets/Edit.h"

class QLineEdit;

namespace kestrin {

enum class TcxEditEchoMode { eemNormal, eemPassword };

class TcxTextEditProperties : public TcxCustomEditProperties
{
public:
    TcxEditEchoMode EchoMode() const { return m_echoMode; }
    void SetEchoMode(TcxEditEchoMode echoMode);

    void Assign(const TcxCustomEditProperties& source) override;
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;

private:
    TcxEditEchoMode m_echoMode = TcxEditEchoMode::eemNormal;
};

// The suite's single-line text editor. Its text lives in an inner editor window (a QLineEdit
// named "InnerEdit"); while that window is not shown the editor paints its text itself.
class TcxTextEdit : public TcxCustomEdit
{
    Q_OBJECT
public:
    explicit TcxTextEdit(QWidget* parent = nullptr, bool inPlace = false);

    TcxTextEditProperties& Properties();
    const TcxTextEditProperties& Properties() const;

    QString Text() const;
    void SetText(const QString& text);

    bool InnerEditorShown() const;

protected:
    // Whether the inner editor window is shown now; the suite shows it except at design time.
    virtual bool ShowsInnerEditor() const;
    // Shows or hides the inner editor as ShowsInnerEditor says (called on focus changes).
    void UpdateInnerEditor();

    int AutoHeight() const override;
    void PropertiesChanged() override;
    void StyleChanged() override;
    void LayoutContent() override;
    void PaintContent(QPainter& painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString DisplayText() const;

    QLineEdit* m_innerEdit;
};

} // namespace kestrin
