/*
 * Tests TRoGroupBox, the panel of filter criteria that values dragged from lookup grids are
 * dropped on. AddCriterion stacks one TRoFilterCriterion per field, with an operator combo box and
 * one or two value editors chosen by data type, and resizes the alTop holder to fit. With no
 * criteria the box shows its hint caption and the holder is EmptyHeight. Each change reaches
 * OnCriteriaChanged, which records it in changes, and FilterText joins the criteria's texts with
 * AND, ready for TRoFilter to turn into a condition. The fixture is also the drop sink, so grids
 * that are accepted are logged in dropped.
 */
#include "lookup/RoFilterCriteria.h"
#include "lookup/RoGrid.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/TextEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using enum TRoGenericDataType;
using enum TRoFilterOperator;
using enum TRoCriteriaChange;

// Character code 8 followed by "AND": it separates the lower and upper bounds in a range
// criterion's text, as the expected texts below show.
const QString kMark = QString(QChar(8)) + QStringLiteral("AND");

struct Change
{
    QObject* criterion;
    TRoCriteriaChange change;
};

class FilterCriteriaTest : public testing::Test, public IRoGridDropSink
{
protected:
    FilterCriteriaTest()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(8);
        form.setFont(font);
        form.resize(700, 300);
        holder = new TControl(&form);
        holder->SetAlign(TAlign::alTop);
        holder->SetHeight(TRoGroupBox::EmptyHeight);
        box = new TRoGroupBox(holder);
        box->SetAlign(TAlign::alClient);
        box->SetCaption(QStringLiteral("(Povlecite sem vrednost iz stolpca, po katerem želite "
                                       "filtrirati.)"));
        box->SetLabelWidth(60);
        // Checks that the box itself is always the sender, and keeps each change in order so that
        // tests can index them.
        box->OnCriteriaChanged = [this](QObject* sender, QObject* criterion,
                                        TRoCriteriaChange change) {
            EXPECT_EQ(sender, box);
            changes.push_back({criterion, change});
        };
        form.show();
    }

    void DropFromGrid(TRoGrid* grid) override { dropped.push_back(grid); }

    // Key clicks go to the editor's inner line edit named InnerEdit, not to the editor widget
    // itself.
    static QLineEdit* Inner(TcxCustomEdit* editor)
    {
        return editor->findChild<QLineEdit*>(QStringLiteral("InnerEdit"));
    }

    // Every panel's height: the font's size in points × 4 / 3 + 17.
    static constexpr int criterionHeight = 8 * 4 / 3 + 17;

    TControl form;
    TControl* holder;
    TRoGroupBox* box;
    std::vector<Change> changes;
    std::vector<TRoGrid*> dropped;
};

TEST_F(FilterCriteriaTest, OperatorsAndEditorsFollowTheDataType)
{
    struct Case
    {
        TRoGenericDataType type;
        Variant value;
        QStringList operators;
        QString chosen; // for a drop's "starts with"
        const char* editorClass;
    };
    // Integers, floats and dates get these five operators; booleans get only "=" and "<>"; strings
    // also get "vsebuje", "se začne" and "se konča".
    const QStringList ranged = {"=", "<>", "od-do", ">=", "<="};
    // Every case asks for foStartsWith, but only strings have that operator; other types fall back
    // to "=".
    const Case cases[] = {
        {gdtInteger, 42, ranged, "=", "kestrin::TcxTextEdit"},
        {gdtFloat, 2.5, ranged, "=", "kestrin::TcxTextEdit"},
        {gdtDateTime, QDateTime(QDate(2013, 5, 17), QTime(0, 0)), ranged, "=",
         "kestrin::TcxDateEdit"},
        {gdtBoolean, true, {"=", "<>"}, "=", "kestrin::TcxCheckBox"},
        {gdtString,
         "Kovač",
         {"=", "<>", "vsebuje", "se začne", "se konča", "od-do", ">=", "<="},
         "se začne",
         "kestrin::TcxTextEdit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GenericDataTypeName(c.type).toStdString());
        TRoFilterCriterion* criterion = box->AddCriterion(
            QStringLiteral("f"), QStringLiteral("Polje"), c.type, foStartsWith, c.value);
        EXPECT_EQ(criterion->OperatorBox()->Items(), c.operators);
        EXPECT_EQ(criterion->OperatorBox()->Text(), c.chosen);
        EXPECT_STREQ(criterion->Editor(0)->metaObject()->className(), c.editorClass);
        // A single editor is made unless the operator is a range.
        EXPECT_EQ(criterion->Editor(1), nullptr);
        EXPECT_EQ(criterion->CaptionLabel()->Caption(), QStringLiteral("Polje:"));
        EXPECT_TRUE(ValuesEqual(criterion->LowerValue(), c.value));
        // With the 8-point font, criterionHeight is 8*4/3 = 10 after integer division, plus 17,
        // which gives 27.
        EXPECT_EQ(criterion->height(), criterionHeight);
    }
}

TEST_F(FilterCriteriaTest, PanelsStackFromTheTopAndTheHolderFitsThem)
{
    EXPECT_EQ(box->Caption().isEmpty(), false);
    TRoFilterCriterion* first =
        box->AddCriterion(QStringLiteral("anQId"), QStringLiteral("Št."), gdtInteger, foEqual, 1);
    // The hint caption is cleared as soon as the first criterion is added.
    EXPECT_TRUE(box->Caption().isEmpty());
    // Each panel takes its height plus 12 pixels in the holder, so one criterion gives 27 + 12 =
    // 39.
    EXPECT_EQ(holder->height(), criterionHeight + 12);
    TRoFilterCriterion* second =
        box->AddCriterion(QStringLiteral("acName"), QStringLiteral("Naziv"), gdtString, foContains,
                          QStringLiteral("d.o.o."));
    EXPECT_EQ(holder->height(), 2 * (criterionHeight + 12));
    // The client area is the frame's enlarged by one pixel: panels start 8 and 4 pixels in.
    EXPECT_EQ(first->geometry().topLeft(), QPoint(1 + 8, 1 + 4));
    EXPECT_EQ(second->y(), first->y() + criterionHeight + 12);
    EXPECT_EQ(first->width(), box->width() - 2 - 8 - 4);
    // Each criterion is put in parentheses, its value is tagged with its type in parentheses, and
    // "contains" becomes LIKE with % on both sides of the value.
    EXPECT_EQ(box->FilterText(), QStringLiteral("(anQId = (gdtInteger) 1) AND (acName LIKE "
                                                "(gdtString) '%d.o.o.%')"));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].criterion, first);
    EXPECT_EQ(changes[0].change, ccAddedOrRemoved);
}

TEST_F(FilterCriteriaTest, TheRemoveButtonTakesThePanelAwayAndTheLastBringsTheHintBack)
{
    const QString hint = box->Caption();
    TRoFilterCriterion* first =
        box->AddCriterion(QStringLiteral("anQId"), QStringLiteral("Št."), gdtInteger, foEqual, 1);
    TRoFilterCriterion* second =
        box->AddCriterion(QStringLiteral("anQty"), QStringLiteral("Kol."), gdtInteger, foEqual, 2);
    EXPECT_EQ(first->RemoveButton()->toolTip(), QStringLiteral("Odstrani filter"));
    EXPECT_EQ(first->RemoveButton()->width(), 19);
    changes.clear();

    QPointer<TRoFilterCriterion> gone = first;
    QTest::mouseClick(first->RemoveButton(), Qt::LeftButton);
    EXPECT_TRUE(gone); // freed by the posted message, not inside its own click
    // Delivering only the box's pending removal messages is what finally frees the panel.
    QCoreApplication::sendPostedEvents(box, RoRemoveCriterionMessage);
    EXPECT_FALSE(gone);
    EXPECT_EQ(box->Criteria(), QList<TRoFilterCriterion*>{second});
    EXPECT_EQ(holder->height(), criterionHeight + 12);
    // The hint comes back only when the last criterion goes, not after the first removal.
    EXPECT_TRUE(box->Caption().isEmpty());

    QTest::mouseClick(second->RemoveButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(box, RoRemoveCriterionMessage);
    EXPECT_TRUE(box->Criteria().isEmpty());
    EXPECT_EQ(box->Caption(), hint);
    EXPECT_EQ(holder->height(), TRoGroupBox::EmptyHeight);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].change, ccAddedOrRemoved);
}

TEST_F(FilterCriteriaTest, ARangeShowsTwoEditorsAndEmptyBoundsFilterNothing)
{
    struct Case
    {
        TRoGenericDataType type;
        QString text;
        QString condition; // dates keep bounds that cover every date
    };
    const Case cases[] = {
        {gdtInteger, "(anQty BETWEEN (gdtInteger) NULL " + kMark + " NULL)", ""},
        {gdtDateTime, "(anQty BETWEEN (gdtDateTime) NULL " + kMark + " NULL)",
         "anQty BETWEEN :FilterParamLo1 AND :FilterParamHi1"},
        {gdtString, "(anQty BETWEEN (gdtString) NULL " + kMark + " NULL)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GenericDataTypeName(c.type).toStdString());
        box->ClearCriteria();
        changes.clear();
        TRoFilterCriterion* criterion = box->AddCriterion(
            QStringLiteral("anQty"), QStringLiteral("Kol."), c.type, foEqual, Variant::Null());
        // Choosing "od-do" by its index turns the criterion into a range and creates the second
        // editor.
        criterion->OperatorBox()->SetItemIndex(
            criterion->OperatorBox()->Items().indexOf(QStringLiteral("od-do")));
        ASSERT_TRUE(criterion->IsRange());
        ASSERT_NE(criterion->Editor(1), nullptr);
        EXPECT_TRUE(criterion->Editor(1)->isVisible());
        // The second editor sits 4 pixels to the right of the first, which is 160 pixels wide.
        EXPECT_EQ(criterion->Editor(1)->x(), criterion->Editor(0)->x() + 160 + 4);
        // Two changes: the addition, and then the operator change made by the combo box.
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[1].criterion, criterion);
        EXPECT_EQ(changes[1].change, ccOperator);
        if (c.type != gdtString) {
            EXPECT_TRUE(criterion->LowerValue().IsNull());
        }
        EXPECT_EQ(box->FilterText(), c.text);
        // For integers and strings, empty bounds give an empty condition, so the filter keeps
        // every row.
        TRoFilter filter(box->FilterText());
        EXPECT_EQ(filter.Condition, c.condition) << "empty bounds leave every row";

        // Going back to "=" removes the second editor again.
        criterion->OperatorBox()->SetItemIndex(0);
        EXPECT_FALSE(criterion->IsRange());
        EXPECT_EQ(criterion->Editor(1), nullptr);
    }
}

TEST_F(FilterCriteriaTest, RangeBoundsAreWrittenFromBothEditors)
{
    TRoFilterCriterion* criterion = box->AddCriterion(
        QStringLiteral("anQty"), QStringLiteral("Kol."), gdtInteger, foBetween, 3, 10);
    ASSERT_TRUE(criterion->IsRange());
    EXPECT_EQ(criterion->CriterionText(), "anQty BETWEEN (gdtInteger) 3 " + kMark + " 10");
    auto* upper = static_cast<TcxTextEdit*>(criterion->Editor(1));
    // Clearing the upper editor turns the upper bound into NULL.
    upper->SetText(QString());
    EXPECT_EQ(criterion->CriterionText(), "anQty BETWEEN (gdtInteger) 3 " + kMark + " NULL");
    TRoFilter filter(QLatin1Char('(') + criterion->CriterionText() + QLatin1Char(')'));
    // A range with only a lower bound is turned into a single >= condition with a parameter.
    EXPECT_EQ(filter.Condition, QStringLiteral("anQty >= :FilterParamLo1"));

    TRoFilterCriterion* dates =
        box->AddCriterion(QStringLiteral("adDate"), QStringLiteral("Datum"), gdtDateTime, foBetween,
                          QDateTime(QDate(2013, 1, 1), QTime(0, 0)), Variant::Null());
    // A date bound is written as a quoted year-month-day literal.
    EXPECT_EQ(dates->CriterionText(),
              "adDate BETWEEN (gdtDateTime) '2013-01-01' " + kMark + " NULL");
}

TEST_F(FilterCriteriaTest, TypingCountsAfterAPauseOrAtOnceOnEnter)
{
    // A manual clock drives the typing timer, so the pause is stepped exactly rather than waited
    // for.
    ManualTimerClock clock;
    for (TRoGenericDataType type : {gdtString, gdtInteger, gdtDateTime}) {
        SCOPED_TRACE(GenericDataTypeName(type).toStdString());
        box->ClearCriteria();
        TRoFilterCriterion* criterion = box->AddCriterion(
            QStringLiteral("f"), QStringLiteral("Polje"), type, foEqual, Variant::Null());
        TcxCustomEdit* editor = criterion->Editor(0);
        auto* timer = editor->findChild<TTypingTimeoutTimer*>();
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->Name(), QStringLiteral("TTypingTimeoutTimer_1554858_ll"));
        EXPECT_EQ(timer->Interval(), 1000);
        EXPECT_FALSE(timer->Enabled());
        changes.clear();

        QTest::keyClick(Inner(editor), Qt::Key_2);
        // At 600 ms a second key restarts the pause; the change comes only at a full 1000 ms after
        // that key, 999 + 1.
        clock.Advance(600);
        QTest::keyClick(Inner(editor), Qt::Key_0);
        clock.Advance(999);
        EXPECT_TRUE(changes.empty()) << "each key restarts the pause";
        clock.Advance(1);
        ASSERT_EQ(changes.size(), 1u);
        // The criterion argument is the editor, not the panel that holds it.
        EXPECT_EQ(changes[0].criterion, editor);
        EXPECT_EQ(changes[0].change, ccValue);
        EXPECT_FALSE(timer->Enabled());

        QTest::keyClick(Inner(editor), Qt::Key_1);
        // Enter reports the value at once and stops the pending pause, so no second report follows
        // later.
        QTest::keyClick(Inner(editor), Qt::Key_Return);
        EXPECT_EQ(changes.size(), 2u);
        EXPECT_FALSE(timer->Enabled());
        clock.Advance(5000);
        EXPECT_EQ(changes.size(), 2u) << "Enter stopped the pause";
    }
}

TEST_F(FilterCriteriaTest, ACheckBoxCountsAtOnce)
{
    TRoFilterCriterion* criterion = box->AddCriterion(
        QStringLiteral("abActive"), QStringLiteral("Aktiven"), gdtBoolean, foEqual, false);
    changes.clear();
    auto* check = static_cast<TcxCheckBox*>(criterion->Editor(0));
    // A check box reports at once with no typing pause, and its value is written as True.
    check->Toggle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].change, ccValue);
    EXPECT_EQ(criterion->CriterionText(), QStringLiteral("abActive = (gdtBoolean) True"));
}

TEST_F(FilterCriteriaTest, NumberEditorsTakeOnlyNumbers)
{
    TRoFilterCriterion* integer = box->AddCriterion(QStringLiteral("anQty"), QStringLiteral("Kol."),
                                                    gdtInteger, foEqual, Variant::Null());
    TRoFilterCriterion* decimal = box->AddCriterion(
        QStringLiteral("anPrice"), QStringLiteral("Cena"), gdtFloat, foEqual, Variant::Null());
    QTest::keyClicks(Inner(integer->Editor(0)), QStringLiteral("-1x2.5"));
    QTest::keyClicks(Inner(decimal->Editor(0)), QStringLiteral("12,5a"));
    // The integer editor keeps only the minus sign and the digits: "-1x2.5" becomes -125, because
    // "x" and "." are dropped.
    EXPECT_TRUE(ValuesEqual(integer->LowerValue(), Variant(int64_t(-125))));
    // The float editor takes a comma as the decimal separator and drops letters, so "12,5a" gives
    // 12.5; the filter text writes it with a point.
    EXPECT_TRUE(ValuesEqual(decimal->LowerValue(), 12.5));
    EXPECT_EQ(decimal->CriterionText(), QStringLiteral("anPrice = (gdtFloat) 12.5"));
}

TEST_F(FilterCriteriaTest, DropsAreTakenOnlyFromLookupGridsOfThisProcess)
{
    TRoGrid grid(&form);
    QWidget other(&form);
    // Registering a drop sink is what makes the box accept drops.
    box->RegisterDropTarget(this);
    EXPECT_TRUE(box->acceptDrops());

    const auto drop = [this](QMimeData* data) {
        const QPoint at(20, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &dropEvent);
        // A drop counts only when both the enter event and the drop event are accepted.
        const bool accepted = enter.isAccepted() && dropEvent.isAccepted();
        // The helper owns the mime data and deletes it after each drop.
        delete data;
        return accepted;
    };
    const auto forged = [](const QByteArray& text) {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("application/x-kestrin-lookup-grid"), text);
        return data;
    };
    // The grid drag payload is the process id and an address separated by a space; the forged
    // payloads below vary one part at a time.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());

    EXPECT_TRUE(drop(CreateGridDragData(&grid)));
    EXPECT_EQ(dropped, std::vector<TRoGrid*>{&grid});
    dropped.clear();
    // Refused: the payload names another process, even though the address is that of a real grid.
    EXPECT_FALSE(drop(forged(QByteArray::number(QCoreApplication::applicationPid() + 1) + ' ' +
                             QByteArray::number(quintptr(&grid)))));
    // Refused: the process matches but the address is that of a plain widget, not a lookup grid.
    EXPECT_FALSE(drop(forged(pid + ' ' + QByteArray::number(quintptr(&other)))));
    EXPECT_FALSE(drop(forged(pid + " 1234")));
    EXPECT_FALSE(drop(forged("garbage")));
    auto* text = new QMimeData;
    text->setText(QStringLiteral("anQId"));
    // Plain text that is not in the lookup-grid format is refused too, so the sink is never
    // called.
    EXPECT_FALSE(drop(text));
    EXPECT_TRUE(dropped.empty());
}

} // namespace
} // namespace kestrin
