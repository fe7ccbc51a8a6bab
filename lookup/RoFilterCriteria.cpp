/*
 * Builds the filter panel of a lookup: a TRoGroupBox stacks TRoFilterCriterion rows, each made of
 * a remove button, a caption, an operator box and one or two value editors chosen by data type.
 * Editor changes and operator changes reach the box's Changed and then OnCriteriaChanged, and
 * FilterText joins every row's criterion with AND. A lookup grid can be dragged onto the box: the
 * drag carries the process id and the grid's address, which the box checks against its own process
 * and the live widgets before it hands the grid to its drop sink.
 */
#include "lookup/RoFilterCriteria.h"

#include "lookup/RoGrid.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/TextEdit.h"
#include "provider/RoStrConst.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace kestrin {

using enum TRoGenericDataType;
using enum TRoFilterOperator;

namespace {

const QString gridDragFormat = QStringLiteral("application/x-kestrin-lookup-grid");

constexpr int removeButtonWidth = 19;
constexpr int operatorWidth = 80;
constexpr int editorWidth = 160;
constexpr int partGap = 4;

// An editor for typed numbers: empty, or an integer (or a decimal, with "." or ",").
class TNumberEdit : public TcxTextEdit
{
public:
    TNumberEdit(QWidget* parent, bool decimal) : TcxTextEdit(parent), m_decimal(decimal)
    {
        // The integer pattern allows at most 18 digits, which keeps typed values within the range
        // of toLongLong.
        const QRegularExpression pattern(decimal ? QStringLiteral(R"(-?\d*([.,]\d*)?)")
                                                 : QStringLiteral(R"(-?\d{0,18})"));
        Inner()->setValidator(new QRegularExpressionValidator(pattern, this));
        Inner()->setAlignment(Qt::AlignRight);
    }

    Variant Value() const
    {
        QString text = Text().trimmed();
        // A lone minus sign counts as no value, like empty text.
        if (text.isEmpty() || text == QLatin1String("-"))
            return Variant::Null();
        if (!m_decimal)
            return Variant(int64_t(text.toLongLong()));
        // A comma is taken as the decimal point, so "3,5" yields 3.5.
        return Variant(text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
    }

    void SetValue(const Variant& value)
    {
        if (value.IsEmpty())
            SetText(QString());
        else if (m_decimal)
            SetText(QLocale::c().toString(value.AsFloat(), 'g', 15));
        else
            SetText(QString::number(value.AsInt64()));
    }

    QLineEdit* Inner() const { return findChild<QLineEdit*>(QStringLiteral("InnerEdit")); }

private:
    bool m_decimal;
};

Variant EditorValue(const TcxCustomEdit* editor)
{
    if (!editor)
        return Variant();
    // Check boxes and date editors are tested first; anything left is taken as a plain text
    // editor.
    if (const auto* check = qobject_cast<const TcxCheckBox*>(editor))
        return Variant(check->Checked());
    if (const auto* date = qobject_cast<const TcxDateEdit*>(editor))
        return date->Date();
    if (const auto* number = dynamic_cast<const TNumberEdit*>(editor))
        return number->Value();
    return Variant(static_cast<const TcxTextEdit*>(editor)->Text());
}

int FontPointSize(const QFont& font)
{
    if (font.pointSize() > 0)
        return font.pointSize();
    // Pixel-sized fonts are converted at 96 pixels per inch, so 16 px counts as 12 pt.
    return font.pixelSize() * 72 / 96;
}

} // namespace

// TTypingTimeoutTimer

TTypingTimeoutTimer::TTypingTimeoutTimer(QObject* editor, std::function<void(QObject*)> onTimeout)
    : TTimer(editor), m_onTimeout(std::move(onTimeout))
{
    SetName(QStringLiteral("TTypingTimeoutTimer_1554858_ll"));
    SetEnabled(false);
    SetInterval(1000);
    // The timer stops itself first, so one pause in typing reports the value once.
    SetOnTimer([this](QObject*) {
        Stop();
        if (m_onTimeout)
            m_onTimeout(Owner());
    });
}

void TTypingTimeoutTimer::Restart()
{
    // Toggling the timer off and on starts its full interval again from now.
    SetEnabled(false);
    SetEnabled(true);
}

// TRoFilterCriterion

TRoFilterCriterion::TRoFilterCriterion(TRoGroupBox* container, const QString& fieldName,
                                       const QString& caption, TRoGenericDataType dataType,
                                       TRoFilterOperator op, const Variant& lower,
                                       const Variant& upper)
    : TControl(container), FieldName(fieldName), Caption(caption), DataType(dataType),
      m_container(*container), m_operators(FilterOperatorsFor(dataType)),
      m_removeButton(new QToolButton(this)), m_captionLabel(new TLabel(this)),
      m_operatorBox(new TcxComboBox(this))
{
    setFont(container->font());
    SetHeight(HeightFor(font()));

    m_removeButton->setObjectName(QStringLiteral("RemoveButton"));
    m_removeButton->setAutoRaise(true);
    m_removeButton->setFocusPolicy(Qt::NoFocus);
    m_removeButton->setToolTip(RoStrConst::SFilterRemoveCriterion.toString());
    // Fonts without the Marlett family fall back to a plain "X".
    if (QFontDatabase::hasFamily(QStringLiteral("Marlett"))) {
        QFont glyph(QStringLiteral("Marlett"), 10);
        m_removeButton->setFont(glyph);
        m_removeButton->setText(QStringLiteral("r"));
    } else {
        m_removeButton->setText(QStringLiteral("X"));
    }
    // The click posts an event instead of removing the row at once, so the row and its button are
    // deleted only after the click handler has returned.
    connect(m_removeButton, &QToolButton::clicked, this, [this] {
        QCoreApplication::postEvent(&m_container, new TRoRemoveCriterionEvent(this));
    });

    m_captionLabel->SetAutoSize(false);
    m_captionLabel->SetTransparent(true);
    m_captionLabel->SetCaption(caption + QLatin1Char(':'));

    QStringList captions;
    for (TRoFilterOperator offered : m_operators)
        captions << FilterOperatorCaption(offered);
    m_operatorBox->Style().SetStyleController(container->Style().StyleController());
    m_operatorBox->SetItems(captions);
    // An operator this data type does not offer has index -1 and is shown as the first offered
    // one.
    m_operatorBox->SetItemIndex(std::max<int>(int(m_operators.indexOf(op)), 0));

    m_editors[0] = CreateEditor(lower);
    // A second editor exists only for the range operator; OperatorChanged makes or deletes it
    // later.
    if (Operator() == foBetween)
        m_editors[1] = CreateEditor(upper);
    m_operatorBox->OnChange = [this](QObject*) { OperatorChanged(); };
    LayoutParts();
}

int TRoFilterCriterion::HeightFor(const QFont& font)
{
    // A 9 pt font gives 9 * 4 / 3 + 17 = 29 pixels; 10 pt gives 13 + 17 = 30, since the division
    // truncates.
    return FontPointSize(font) * 4 / 3 + 17;
}

TRoFilterOperator TRoFilterCriterion::Operator() const
{
    const int index = m_operatorBox->ItemIndex();
    // An index out of range falls back to the first offered operator.
    return index >= 0 && index < m_operators.size() ? m_operators[index] : m_operators.first();
}

Variant TRoFilterCriterion::LowerValue() const
{
    return EditorValue(m_editors[0]);
}

Variant TRoFilterCriterion::UpperValue() const
{
    return EditorValue(m_editors[1]);
}

QString TRoFilterCriterion::CriterionText() const
{
    const TRoFilterOperator op = Operator();
    return kestrin::CriterionText(FieldName, op, DataType,
                                  CriterionValueText(DataType, op, LowerValue()),
                                  CriterionValueText(DataType, op, UpperValue()));
}

TcxCustomEdit* TRoFilterCriterion::CreateEditor(const Variant& value)
{
    TcxCustomEdit* editor = nullptr;
    switch (DataType) {
    case gdtBoolean: {
        auto* check = new TcxCheckBox(this);
        check->SetChecked(!value.IsEmpty() && value.AsBoolean());
        check->OnClick = [this](QObject* sender) { ValueChanged(sender); };
        editor = check;
        break;
    }
    case gdtInteger:
    case gdtFloat: {
        auto* number = new TNumberEdit(this, DataType == gdtFloat);
        number->SetValue(value);
        editor = number;
        break;
    }
    case gdtDateTime: {
        auto* date = new TcxDateEdit(this);
        date->SetDate(value);
        editor = date;
        break;
    }
    case gdtString:
    case gdtUnknown: {
        auto* text = new TcxTextEdit(this);
        text->SetText(value.IsEmpty() ? QString() : value.AsString());
        editor = text;
        break;
    }
    }
    // The name depends on whether a lower editor already exists, so the range editor made second
    // is named UpperEditor.
    editor->setObjectName(m_editors[0] ? QStringLiteral("UpperEditor")
                                       : QStringLiteral("LowerEditor"));
    editor->Style().SetStyleController(m_container.Style().StyleController());
    // Only editors with a child line edit named InnerEdit get the typing timer and the key filter.
    if (auto* inner = editor->findChild<QLineEdit*>(QStringLiteral("InnerEdit"))) {
        // Typed text counts once the typing pauses, or at once on Enter.
        new TTypingTimeoutTimer(editor, [this](QObject* owner) { ValueChanged(owner); });
        inner->installEventFilter(this);
        editor->OnEditValueChanged = [this](QObject* sender) { ValueChanged(sender); };
    }
    editor->show();
    return editor;
}

bool TRoFilterCriterion::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return TControl::eventFilter(watched, event);
    // The filter watches the inner line edit, so its parent is the editor and the timer is that
    // editor's child.
    auto* editor = qobject_cast<TcxCustomEdit*>(watched->parent());
    auto* timer = editor ? editor->findChild<TTypingTimeoutTimer*>() : nullptr;
    if (!timer)
        return TControl::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter reports the value at once and is consumed, so it goes no further.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        timer->Stop();
        ValueChanged(editor);
        return true;
    }
    // Only keys that produce text restart the pause; cursor and modifier keys leave it running.
    if (!key->text().isEmpty())
        timer->Restart();
    return TControl::eventFilter(watched, event);
}

void TRoFilterCriterion::OperatorChanged()
{
    const bool range = Operator() == foBetween;
    if (range && !m_editors[1]) {
        m_editors[1] = CreateEditor(Variant());
    } else if (!range && m_editors[1]) {
        // Deleting the range editor drops its upper value; switching back to the range operator
        // creates an empty editor.
        delete m_editors[1];
        m_editors[1] = nullptr;
    }
    LayoutParts();
    m_container.Changed(this, TRoCriteriaChange::ccOperator);
}

void TRoFilterCriterion::ValueChanged(QObject* editor)
{
    m_container.Changed(editor, TRoCriteriaChange::ccValue);
}

void TRoFilterCriterion::Resized()
{
    LayoutParts();
    TControl::Resized();
}

void TRoFilterCriterion::LayoutParts()
{
    const int h = height();
    const auto centred = [h](QWidget* part, int left, int width) {
        // A part keeps its own height when it has one, capped at the row's height, and is centred
        // vertically.
        const int partHeight = std::min(part->height() > 0 ? part->height() : h, h);
        part->setGeometry(left, (h - partHeight) / 2, width, partHeight);
        return left + width + partGap;
    };
    // The remove button is a square of removeButtonWidth, centred vertically at the row's left
    // edge.
    m_removeButton->setGeometry(0, (h - removeButtonWidth) / 2, removeButtonWidth,
                                removeButtonWidth);
    int left = removeButtonWidth + partGap;
    // Every row uses the box's one label width, so operator boxes and editors line up from row to
    // row.
    m_captionLabel->SetBounds(left, 0, m_container.LabelWidth(), h);
    left += m_container.LabelWidth();
    left = centred(m_operatorBox, left, operatorWidth);
    for (TcxCustomEdit* editor : m_editors) {
        if (editor)
            left = centred(editor, left, editorWidth);
    }
}

// Dragging from a lookup grid

QMimeData* CreateGridDragData(const TRoGrid* grid)
{
    auto* data = new QMimeData;
    // The payload is the process id and the grid's address separated by a space, which SourceGrid
    // splits and checks.
    data->setData(gridDragFormat, QStringLiteral("%1 %2")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(quintptr(grid))
                                      .toLatin1());
    return data;
}

TRoGridDragSource::TRoGridDragSource(TRoGrid* grid) : QObject(grid), m_grid(*grid)
{
    grid->viewport()->installEventFilter(this);
}

bool TRoGridDragSource::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressPos = mouse->position().toPoint();
        m_pressed = true;
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag starts only while the left button is still held after a press on the viewport and
        // the mouse has moved at least the platform's drag distance.
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - m_pressPos).manhattanLength() <
                QApplication::startDragDistance())
            break;
        // The press is used up here, so one press starts at most one drag, even when there is no
        // focused row.
        m_pressed = false;
        if (m_grid.FocusedRow() < 0)
            break;
        auto* drag = new QDrag(&m_grid);
        drag->setMimeData(CreateGridDragData(&m_grid));
        // exec blocks until the drag ends, and returning true keeps this move from reaching the
        // grid.
        drag->exec(Qt::CopyAction);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// TRoGroupBox

TRoGroupBox::TRoGroupBox(QWidget* parent) : TcxGroupBox(parent) {}

TRoFilterCriterion* TRoGroupBox::AddCriterion(const QString& fieldName, const QString& caption,
                                              TRoGenericDataType dataType, TRoFilterOperator op,
                                              const Variant& lower, const Variant& upper)
{
    // With the first row, the box's caption moves out of the frame and is kept as hint text; it
    // comes back when the last row is removed or the rows are cleared.
    if (m_criteria.isEmpty() && !Caption().isEmpty()) {
        m_hintText = Caption();
        SetCaption(QString());
    }
    auto* criterion = new TRoFilterCriterion(this, fieldName, caption, dataType, op, lower, upper);
    m_criteria.append(criterion);
    FitParentHeight();
    LayoutCriteria();
    Changed(criterion, TRoCriteriaChange::ccAddedOrRemoved);
    return criterion;
}

void TRoGroupBox::RemoveCriterion(TRoFilterCriterion* criterion)
{
    // A row that is not in the list is ignored, so a second removal event for the same row does
    // nothing.
    if (!m_criteria.removeOne(criterion))
        return;
    delete criterion;
    if (m_criteria.isEmpty())
        SetCaption(m_hintText);
    FitParentHeight();
    LayoutCriteria();
    Changed(nullptr, TRoCriteriaChange::ccAddedOrRemoved);
}

void TRoGroupBox::ClearCriteria()
{
    if (m_criteria.isEmpty())
        return;
    // std::exchange empties the list before the rows are deleted. Clearing sends no change
    // notification and does not lay out again.
    qDeleteAll(std::exchange(m_criteria, {}));
    SetCaption(m_hintText);
    FitParentHeight();
}

QString TRoGroupBox::FilterText() const
{
    QStringList criteria;
    for (const TRoFilterCriterion* criterion : m_criteria)
        criteria << QLatin1Char('(') + criterion->CriterionText() + QLatin1Char(')');
    return criteria.join(QStringLiteral(" AND "));
}

void TRoGroupBox::RegisterDropTarget(IRoGridDropSink* sink)
{
    m_dropSink = sink;
    setAcceptDrops(sink != nullptr);
}

void TRoGroupBox::Changed(QObject* criterion, TRoCriteriaChange change)
{
    if (OnCriteriaChanged)
        OnCriteriaChanged(this, criterion, change);
}

void TRoGroupBox::AdjustClientRect(QRect& rect) const
{
    // Without a caption only the frame is reserved, 2 pixels on each side. Both cases then grow
    // the area by 1 pixel on every side.
    if (Caption().isEmpty())
        rect.adjust(2, 2, -2, -2); // the frame alone
    else
        TcxGroupBox::AdjustClientRect(rect);
    rect.adjust(-1, -1, 1, 1);
}

void TRoGroupBox::Paint(QPainter& painter)
{
    if (Caption().isEmpty())
        Painter().DrawGroupBoxFrame(painter, rect(), 0, 0);
    else
        TcxGroupBox::Paint(painter);
}

void TRoGroupBox::Resized()
{
    TcxGroupBox::Resized();
    LayoutCriteria();
}

void TRoGroupBox::LayoutCriteria()
{
    const QRect client = ClientRect();
    int top = client.top();
    const QMargins m = CriterionMargins;
    for (TRoFilterCriterion* criterion : m_criteria) {
        criterion->SetBounds(client.left() + m.left(), top + m.top(),
                             client.width() - m.left() - m.right(), criterion->height());
        // Each row advances by its height plus the top and bottom margins, matching what
        // FitParentHeight reserves.
        top += m.top() + criterion->height() + m.bottom();
    }
}

void TRoGroupBox::FitParentHeight()
{
    auto* parent = qobject_cast<TControl*>(parentWidget());
    if (!parent)
        return;
    const int height = TRoFilterCriterion::HeightFor(font());
    const QMargins m = CriterionMargins;
    // Two rows 29 pixels high with top and bottom margins of 2 make the parent 2 * (29 + 2 + 2) =
    // 66 pixels high; no rows give EmptyHeight.
    parent->SetHeight(m_criteria.isEmpty()
                          ? EmptyHeight
                          : int(m_criteria.size()) * (height + m.top() + m.bottom()));
}

bool TRoGroupBox::event(QEvent* event)
{
    // This is the event posted by a row's remove button.
    if (event->type() == QEvent::Type(RoRemoveCriterionMessage)) {
        RemoveCriterion(static_cast<TRoRemoveCriterionEvent*>(event)->Criterion);
        return true;
    }
    return TcxGroupBox::event(event);
}

TRoGrid* TRoGroupBox::SourceGrid(const QMimeData* data) const
{
    // Without a drop sink every drag is refused, and RegisterDropTarget turns drops off
    // altogether.
    if (!m_dropSink || !data || !data->hasFormat(gridDragFormat))
        return nullptr;
    const QList<QByteArray> parts = data->data(gridDragFormat).split(' ');
    // A drag from another process carries a different pid and is refused.
    if (parts.size() != 2 || parts[0].toLongLong() != QCoreApplication::applicationPid())
        return nullptr;
    // The address is only compared, never followed: a stale or forged one finds no grid.
    const quintptr address = parts[1].toULongLong();
    // A matching widget that is not a TRoGrid yields nullptr through qobject_cast.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (quintptr(widget) == address)
            return qobject_cast<TRoGrid*>(widget);
    }
    return nullptr;
}

void TRoGroupBox::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepting only a known source grid makes the cursor show that other drags cannot land here.
    if (SourceGrid(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRoGroupBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (SourceGrid(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRoGroupBox::dropEvent(QDropEvent* event)
{
    TRoGrid* grid = SourceGrid(event->mimeData());
    if (!grid) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The sink gets the grid itself and decides what the drop adds.
    m_dropSink->DropFromGrid(grid);
}

} // namespace kestrin
