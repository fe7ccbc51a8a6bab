#pragma once

// The criteria area of the filter dialog: a group box that takes values dragged from a lookup
// grid and holds one panel per criterion, each with its operator and value editors.

#include "platform/widgets/GroupBox.h"
#include "platform/widgets/Timer.h"
#include "provider/RoFilter.h"

#include <QEvent>
#include <QList>
#include <QPointer>

#include <functional>

class QMimeData;
class QToolButton;

namespace kestrin {

class TcxComboBox;
class TcxCustomEdit;
class TLabel;
class TRoGrid;
class TRoGroupBox;

// What changed in the criteria area.
enum class TRoCriteriaChange : uint8_t { ccAddedOrRemoved, ccOperator, ccValue };

// sender: the group box; criterion: the panel, or the editor whose value changed.
using TRoCriteriaChangedEvent =
    std::function<void(QObject* sender, QObject* criterion, TRoCriteriaChange change)>;

// Posted to the group box with a panel to remove: the panel's own button cannot free it.
inline constexpr int RoRemoveCriterionMessage = 0xA32B;

class TRoFilterCriterion;

class TRoRemoveCriterionEvent : public QEvent
{
public:
    explicit TRoRemoveCriterionEvent(TRoFilterCriterion* criterion)
        : QEvent(QEvent::Type(RoRemoveCriterionMessage)), Criterion(criterion)
    {}
    const QPointer<TRoFilterCriterion> Criterion;
};

// Restarted by every key typed into the editor that owns it; when the typing pauses for its
// interval it stops and reports that editor.
class TTypingTimeoutTimer : public TTimer
{
    Q_OBJECT
public:
    TTypingTimeoutTimer(QObject* editor, std::function<void(QObject* editor)> onTimeout);

    void Restart();
    void Stop() { SetEnabled(false); }

private:
    std::function<void(QObject*)> m_onTimeout;
};

// One criterion: a remove button, the column's caption, the operator and one value editor (two
// for a range).
class TRoFilterCriterion : public TControl
{
    Q_OBJECT
public:
    TRoFilterCriterion(TRoGroupBox* container, const QString& fieldName, const QString& caption,
                       TRoGenericDataType dataType, TRoFilterOperator op, const Variant& lower,
                       const Variant& upper);

    const QString FieldName;
    const QString Caption;
    const TRoGenericDataType DataType;
    bool IsRange() const { return m_editors[1] != nullptr; }

    TRoFilterOperator Operator() const;
    // The editors' values; null for an empty number or date editor.
    Variant LowerValue() const;
    Variant UpperValue() const;
    // The criterion as the filter text writes it, without parentheses.
    QString CriterionText() const;

    // Height for a font: its size in points × 4 / 3 + 17.
    static int HeightFor(const QFont& font);

    QToolButton* RemoveButton() const { return m_removeButton; }
    TLabel* CaptionLabel() const { return m_captionLabel; }
    TcxComboBox* OperatorBox() const { return m_operatorBox; }
    // 0: the lower value, 1: the upper one (nullptr unless a range).
    TcxCustomEdit* Editor(int i) const { return m_editors[i]; }

protected:
    void Resized() override;

private:
    TcxCustomEdit* CreateEditor(const Variant& value);
    void OperatorChanged();
    void ValueChanged(QObject* editor);
    void LayoutParts();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TRoGroupBox& m_container;
    QList<TRoFilterOperator> m_operators;
    QToolButton* m_removeButton;
    TLabel* m_captionLabel;
    TcxComboBox* m_operatorBox;
    TcxCustomEdit* m_editors[2] = {nullptr, nullptr};
};

// Who takes values dropped from a lookup grid.
class IRoGridDropSink
{
public:
    virtual void DropFromGrid(TRoGrid* grid) = 0;

protected:
    ~IRoGridDropSink() = default;
};

// What a lookup grid's drag carries: the process and the grid, so that a drop is taken only
// from a grid of this program.
QMimeData* CreateGridDragData(const TRoGrid* grid);

// Lets the user drag the cell last pressed (the grid's focused cell) out of the grid.
class TRoGridDragSource : public QObject
{
    Q_OBJECT
public:
    explicit TRoGridDragSource(TRoGrid* grid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TRoGrid& m_grid;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// The group box that holds the criteria. Its client area is the box's enlarged by 1 pixel on
// every side; without a caption it has no caption band.
class TRoGroupBox : public TcxGroupBox
{
    Q_OBJECT
public:
    explicit TRoGroupBox(QWidget* parent = nullptr);

    const QList<TRoFilterCriterion*>& Criteria() const { return m_criteria; }
    TRoFilterCriterion* AddCriterion(const QString& fieldName, const QString& caption,
                                     TRoGenericDataType dataType, TRoFilterOperator op,
                                     const Variant& lower, const Variant& upper = {});
    void RemoveCriterion(TRoFilterCriterion* criterion);
    // Removes every panel without telling OnCriteriaChanged.
    void ClearCriteria();
    // The criteria as the filter text writes them.
    QString FilterText() const;

    int LabelWidth() const { return m_labelWidth; }
    void SetLabelWidth(int width) { m_labelWidth = width; }

    // Takes drops from lookup grids of this program and hands them to sink.
    void RegisterDropTarget(IRoGridDropSink* sink);

    // Left, top, right and bottom margins of each panel.
    static constexpr QMargins CriterionMargins{8, 4, 4, 8};
    // The parent's height while there is no criterion.
    static constexpr int EmptyHeight = 35;

    TRoCriteriaChangedEvent OnCriteriaChanged;

protected:
    void AdjustClientRect(QRect& rect) const override;
    void Paint(QPainter& painter) override;
    void Resized() override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TRoFilterCriterion;
    void Changed(QObject* criterion, TRoCriteriaChange change);
    void LayoutCriteria();
    void FitParentHeight();
    // The grid a drag comes from, when it is a lookup grid of this process.
    TRoGrid* SourceGrid(const QMimeData* data) const;

    QList<TRoFilterCriterion*> m_criteria;
    int m_labelWidth = 0;
    QString m_hintText;
    IRoGridDropSink* m_dropSink = nullptr;
};

} // namespace kestrin
