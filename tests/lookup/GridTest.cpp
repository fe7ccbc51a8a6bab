/*
 * Drives the lookup grid widget against a test provider over in-memory rows and a host that
 * records what the grid tells it. Covers row counts and batch marking, cell texts of arrived and
 * waiting rows, header-click sorting and reopening, column fitting and dragging, focus, wheel
 * scrolling and painted pixels. The fixture builds a 360x200 grid in an 11-pixel font with columns
 * of 80, 140 and 80 pixels bound to the provider's fields. A test first sets a row count and marks
 * fetched batches, then reads cells or renders. Mouse events go straight to the viewport or to the
 * header child, which is found by its object name.
 */
#include "lookup/RoGrid.h"
#include "lookup/RoGridGeometry.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RowsProvider.h"
#include "tests/support/WindowSystemInput.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace kestrin {
namespace {

// A provider over a test's rows, of which the first `arrived` have come.
class FakeProvider : public test::RowsProvider
{
public:
    FakeProvider()
    {
        // These three field definitions match the three grid columns: key and name as wide strings
        // of 20 and 40, and the quantity as an integer.
        data.defs = {TFieldDef{QStringLiteral("acKey"), TFieldType::ftWideString, 20},
                     TFieldDef{QStringLiteral("acName"), TFieldType::ftWideString, 40},
                     TFieldDef{QStringLiteral("anQty"), TFieldType::ftInteger}};
    }

    // Replaces the rows with K1.., "xxabyy i" and i*10 and reopens the data so the new rows are
    // read. All of them count as arrived; tests lower `arrived` afterwards to leave the tail
    // waiting.
    void Fill(int rows)
    {
        data.rows.clear();
        for (int i = 1; i <= rows; ++i)
            data.rows.push_back({Variant(QStringLiteral("K%1").arg(i)),
                                 Variant(QStringLiteral("xxabyy %1").arg(i)), Variant(i * 10)});
        data.Close();
        data.Open();
        arrived = rows;
        recordCount = rows;
    }

    // The one-based record number reported as current; SyncFocus turns 500 into focused row 499
    // and 0 into no focused row.
    int current = 0;
    int recordCount = 0;
    // Each Reopen is recorded instead of run, so a test can read the order-by that the grid asked
    // for.
    std::vector<TRoSQLOrderBy> reopens;

    int GetRecordCount() const override { return recordCount; }
    int GetCurrentRecNo() const override { return current; }
    void Reopen(const TRoSQLOrderBy& orderBy) override { reopens.push_back(orderBy); }
};

// The combo box's side, with what it was told.
class FakeHost : public IRoGridHost
{
public:
    virtual ~FakeHost() = default;
    TRoDataSourceInfo info;
    QString text;
    bool matchHighlight = true;
    TRoMatchMode matchMode = TRoMatchMode::mmAnywhere;
    // One entry per SortDirectionChanged call, true for descending.
    std::vector<bool> directions;
    // Record numbers that the grid asked the host to accept, such as after a click on an arrived
    // row.
    std::vector<int> accepted;
    int resorts = 0;

    const TRoDataSourceInfo* CurrentDefinition() const override { return &info; }
    QString SearchText() const override { return text; }
    bool MatchHighlight() const override { return matchHighlight; }
    TRoMatchMode MatchMode() const override { return matchMode; }
    TColor TextColor() const override { return clWindowText; }
    bool HasFocus() const override { return false; }
    void SortDirectionChanged(bool descending) override { directions.push_back(descending); }
    void Resorted() override { ++resorts; }
    void AcceptRecord(int recNo) override { accepted.push_back(recNo); }
};

// Pixels of the colour in the rectangle.
int CountIn(const QImage& image, const QRect& rect, const QColor& color)
{
    int n = 0;
    // Both bounds are inclusive because QRect's right() and bottom() name the last pixel, so the
    // loops cover exactly width x height pixels.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += image.pixel(x, y) == color.rgb();
    return n;
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A release carries no held buttons and a move no acting button, so press, move and release
    // read as one left-button drag.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

class GridTest : public testing::Test
{
protected:
    GridTest()
    {
        // A fixed family and pixel size keep text advances and row heights stable for the pixel
        // checks.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        grid.setFont(font);
        grid.resize(360, 200);
        host.info.Name = QStringLiteral("Items");
        host.info.SearchFields = QStringLiteral("acKey|acName");
        // The statement's own "order by acKey" is the order that a Ctrl click on the only sort
        // column restores.
        host.info.SQL = QStringLiteral("select acKey, acName, anQty from tHE_Item order by acKey");
        grid.SetHost(&host);
        // The provider fills both roles; RowRecord later returns it as the record of an arrived
        // row.
        grid.SetProvider(&provider, &provider);
        // The widths sum to 300 pixels, and the tests derive their positions from them: the name
        // column starts at x 80, the quantity at 220, and x 300 to 360 lies right of every column.
        grid.AddColumn(QStringLiteral("Šifra"), 80, QStringLiteral("acKey"), {}, true);
        grid.AddColumn(QStringLiteral("Naziv"), 140, QStringLiteral("acName"), {}, true);
        grid.AddColumn(QStringLiteral("Količina"), 80, QStringLiteral("anQty"), {}, false);
        grid.BindColumns();
    }

    QImage Render()
    {
        QImage image(grid.size(), QImage::Format_RGB32);
        grid.render(&image);
        return image;
    }

    FakeProvider provider;
    FakeHost host;
    TRoGrid grid;
};

TEST_F(GridTest, RowCountIsCappedAndAlwaysAnnounced)
{
    int announced = 0;
    grid.OnRowCountChange = [&](QObject*) { ++announced; };
    // Counts above RoGridMaxRows (300000) are capped. Each call with true announces, even one that
    // repeats 300000.
    const std::pair<int, int> cases[] = {{400000, 300000}, {300000, 300000}, {12, 12}, {0, 0}};
    for (const auto& [count, rows] : cases) {
        grid.SetRowCount(count, 0, true);
        EXPECT_EQ(grid.RowCount(), rows) << count;
    }
    EXPECT_EQ(announced, 4);
    // Set without an announcement; TruncateRows only shrinks, so 150 leaves 100 and 40 cuts to 40.
    grid.SetRowCount(100, 0, false);
    grid.TruncateRows(150);
    EXPECT_EQ(grid.RowCount(), 100);
    grid.TruncateRows(40);
    EXPECT_EQ(grid.RowCount(), 40);
}

TEST_F(GridTest, MarkFetchedGrowsInStepsAndNumbersTheBatch)
{
    // A batch of 100 ending at row 60000 covers rows 59901..60000 and numbers each row + 1; rows
    // outside it read 0. The row count runs ahead to 110001, which is 60000 + 50000 + 1.
    grid.MarkFetched(60000, 100, false);
    EXPECT_EQ(grid.RowCount(), 110001);
    EXPECT_EQ(grid.RecordNumberOf(59900), 0);
    EXPECT_EQ(grid.RecordNumberOf(59901), 59902);
    EXPECT_EQ(grid.RecordNumberOf(60000), 60001);
    EXPECT_EQ(grid.RecordNumberOf(60001), 0);
    // Near the cap the rows stop at 300000; the batch's rows past it are dropped.
    grid.MarkFetched(299990, 20, false);
    EXPECT_EQ(grid.RowCount(), RoGridMaxRows);
    EXPECT_EQ(grid.RecordNumberOf(299990), 299991);
    // A batch that ends past the cap still numbers the rows below it, up to row 299999 with record
    // 300000.
    grid.MarkFetched(300050, 100, false);
    EXPECT_EQ(grid.RecordNumberOf(299999), 300000);
    EXPECT_EQ(grid.RowCount(), RoGridMaxRows);
}

TEST_F(GridTest, MarkedBatchIsMarkedOnlyInThePopup)
{
    struct Case
    {
        bool embedded;
        bool marked;
    };
    // Clear between the cases resets the rows, the marks and the focus left by the previous case.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        grid.SetEmbedded(c.embedded);
        grid.Clear();
        grid.SetRowCount(10, 0, false);
        // A batch of 5 ending at row 4 covers rows 0..4, so row 2 lies inside it with record
        // number 3.
        grid.MarkFetched(4, 5, true);
        EXPECT_EQ(grid.IsMarked(2), c.marked) << c.embedded;
        EXPECT_EQ(grid.RecordNumberOf(2), 3);
        // The first batch of an embedded grid focuses its first row.
        EXPECT_EQ(grid.FocusedRow(), c.embedded ? 0 : -1);
    }
}

TEST_F(GridTest, NewRowsForgetTheFocusSoAnEmbeddedGridFocusesItsFirstRowAgain)
{
    grid.SetEmbedded(true);
    grid.SetRowCount(100, 0, false);
    grid.FocusRow(5);
    // With true the rows count as new, so the focus on row 5 is dropped to -1.
    grid.SetRowCount(100, 0, true);
    EXPECT_EQ(grid.FocusedRow(), -1);
    // The next batch then focuses and selects row 0 again, as a first batch would.
    grid.MarkFetched(79, 80, false);
    EXPECT_EQ(grid.FocusedRow(), 0);
    EXPECT_EQ(grid.SelectedRow(), 0);
}

TEST_F(GridTest, CellsOfRowsNotYetArrivedWait)
{
    provider.Fill(3);
    // Three rows are shown but only two records have arrived, so row 2 reads as waiting.
    provider.arrived = 2;
    grid.BindColumns();
    grid.SetRowCount(3, 3, false);
    grid.MarkFetched(2, 3, false);
    EXPECT_EQ(grid.CellText(0, 1).Text, QStringLiteral("xxabyy 1"));
    EXPECT_EQ(grid.CellText(1, 2).Text, QStringLiteral("20"));
    EXPECT_EQ(grid.CellText(1, 2).DataType, TFieldType::ftInteger);
    EXPECT_EQ(grid.CellValue(1, 2).AsInteger(), 20);
    const TRoGridCell waiting = grid.CellText(2, 0);
    EXPECT_TRUE(waiting.NotFetched);
    // A waiting row shows the placeholder in its first column only and empty, unassigned values
    // elsewhere. Column -1 yields empty text, and RowRecord gives null until the row arrives.
    EXPECT_EQ(waiting.Text, QString::fromUtf16(u"(čakam)"));
    EXPECT_EQ(grid.CellText(2, 1).Text, QString());
    EXPECT_TRUE(grid.CellValue(2, 1).IsUnassigned());
    EXPECT_EQ(grid.CellText(0, -1).Text, QString());
    EXPECT_EQ(grid.RowRecord(2), nullptr);
    EXPECT_EQ(grid.RowRecord(1), static_cast<IRoRecord*>(&provider));
}

TEST_F(GridTest, ClickAcceptsOnlyArrivedRows)
{
    provider.Fill(3);
    provider.arrived = 2;
    grid.BindColumns();
    grid.SetRowCount(3, 3, false);
    grid.MarkFetched(1, 2, false);
    grid.show();
    QWidget* viewport = grid.viewport();
    const int rowHeight = grid.RowHeight();
    // Presses at mid-height of rows 1 and 2. Only rows 0..1 are marked, so row 1's record 2 is
    // accepted once and the press on waiting row 2 is ignored.
    for (int row : {1, 2}) {
        const QPointF at(10, row * rowHeight + rowHeight / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }
    EXPECT_EQ(host.accepted, std::vector<int>{2});
}

TEST_F(GridTest, HeaderClickReopensSortedAndCtrlOnTheLastColumnRestoresTheStatementsOrder)
{
    // A header click sorts only once the grid has rows.
    grid.SetRowCount(10, 0, false);
    grid.HeaderClick(1, Qt::NoModifier);
    ASSERT_EQ(provider.reopens.size(), 1u);
    EXPECT_EQ(provider.reopens[0].Items[0].Name, QStringLiteral("acName"));
    EXPECT_FALSE(provider.reopens[0].Items[0].Descending);
    // A second click on the same column reopens descending; the host hears both directions.
    grid.HeaderClick(1, Qt::NoModifier);
    EXPECT_TRUE(provider.reopens[1].Items[0].Descending);
    EXPECT_EQ(host.directions, (std::vector<bool>{false, true}));
    // Ctrl on the only sort column empties the list, and the reopen uses the statement's own
    // order, acKey. The host is told of a resort after each of the three reopens.
    grid.HeaderClick(1, Qt::ControlModifier);
    ASSERT_EQ(provider.reopens.size(), 3u);
    ASSERT_EQ(provider.reopens[2].Items.size(), 1);
    EXPECT_EQ(provider.reopens[2].Items[0].Name, QStringLiteral("acKey"));
    EXPECT_EQ(host.resorts, 3);

    // A data set source sorts only for a grid that is told of sort changes.
    host.info.Source = TRoDataSource::dsDataSet;
    // With a data set source and no OnSortChange handler the click does not reopen. Once a handler
    // is set, the same click notifies it and reopens.
    grid.HeaderClick(2, Qt::NoModifier);
    EXPECT_EQ(provider.reopens.size(), 3u);
    int told = 0;
    grid.OnSortChange = [&](QObject*) { ++told; };
    grid.HeaderClick(2, Qt::NoModifier);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(provider.reopens.size(), 4u);
}

TEST_F(GridTest, AHeaderClickDeliversPostedEventsBeforeTheReopenAndInputAfterIt)
{
    grid.SetRowCount(10, 0, false);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QWindow* window = grid.windowHandle();
    test::WindowEventLog log(window);
    // During the sort the handler queues a real key press and posts an event. The log must show
    // the posted event delivered inside the sort phase, and the key's press and release only after
    // HeaderClick returns.
    grid.OnSortChange = [&](QObject*) {
        test::QueueKeystroke(window, Qt::Key_A, "a");
        log.Post();
    };
    log.phase = "sort";
    grid.HeaderClick(1, Qt::NoModifier);
    log.phase = "after";
    ASSERT_EQ(provider.reopens.size(), 1u);
    // Waits up to 60 seconds for three events; the following processEvents lets any stray event
    // reach the log before the comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.size() >= 3; }, 60000))
        << log.events.join(", ").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.events, (QStringList{"sort: posted", "after: press a", "after: release a"}));
}

TEST_F(GridTest, SwitchingMultiColumnSortOffKeepsTheLastColumn)
{
    grid.SetRowCount(10, 0, false);
    // A plain click and then a Shift click build a two-entry list; turning multi-column sort off
    // keeps only the last entry, column 2.
    grid.HeaderClick(0, Qt::NoModifier);
    grid.HeaderClick(2, Qt::ShiftModifier);
    EXPECT_EQ(grid.SortColumns().Count(), 2);
    grid.SetMultiColumnSort(false);
    ASSERT_EQ(grid.SortColumns().Count(), 1);
    EXPECT_EQ(grid.SortColumns().Items()[0].ColumnIndex, 2);
}

TEST_F(GridTest, FitColumnsSpreadsTheDifferenceAndNeedsRows)
{
    // Without rows, fitting leaves the widths at their sum of 300. With rows, 310 spreads +10 as
    // 3, 3 and 3 + 1 on the last: 83, 143, 84.
    grid.FitColumns(310);
    EXPECT_EQ(grid.TotalColumnWidth(), 300); // no rows yet
    grid.SetRowCount(5, 0, false);
    grid.FitColumns(310);
    EXPECT_EQ(grid.Columns()[0].Width, 83);
    EXPECT_EQ(grid.Columns()[1].Width, 143);
    EXPECT_EQ(grid.Columns()[2].Width, 84);
}

TEST_F(GridTest, SyncFocusFollowsTheProvidersRecord)
{
    grid.SetRowCount(1000, 0, false);
    grid.show();
    provider.recordCount = 1000;
    provider.current = 500;
    // Current record 500 focuses row 499 and scrolls until that row's full height is in view. The
    // two checks bound its bottom edge (500 rows down) from below and its top edge from above
    // against the visible range.
    grid.SyncFocus();
    EXPECT_EQ(grid.FocusedRow(), 499);
    EXPECT_GE(500 * grid.RowHeight(),
              grid.verticalScrollBar()->value() + grid.viewport()->height() - grid.RowHeight());
    EXPECT_LE(499 * grid.RowHeight(),
              grid.verticalScrollBar()->value() + grid.viewport()->height());
    // No current record clears the focus and scrolls back to the top.
    provider.current = 0;
    grid.SyncFocus();
    EXPECT_EQ(grid.FocusedRow(), -1);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

TEST_F(GridTest, WheelScrollsByRoundedRowsTimesLines)
{
    grid.SetRowCount(1000, 0, false);
    grid.show();
    // Negative deltas scroll down and positive ones up, so the scroll bar moves by minus
    // WheelScrollPixels; the lines per notch come from the platform setting.
    for (int delta : {-120, -40, 20}) {
        const int before = grid.verticalScrollBar()->value();
        QWheelEvent wheel(QPointF(10, 10), grid.mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &wheel);
        const int lines = QApplication::wheelScrollLines();
        EXPECT_EQ(grid.verticalScrollBar()->value() - before,
                  -WheelScrollPixels(grid.RowHeight(), lines, delta))
            << delta;
    }
}

TEST_F(GridTest, PaintsWaitingRowsGrayMarkedRowsUnderlinedAndMatchesInverted)
{
    provider.Fill(3);
    provider.arrived = 2;
    grid.BindColumns();
    grid.SetRowCount(3, 3, false);
    // Rows 0 and 2 are plain batches and row 1 is a marked batch; row 2 has not arrived.
    grid.MarkFetched(0, 1, false);
    grid.MarkFetched(1, 1, true);
    grid.MarkFetched(2, 1, false);
    grid.SetHighlightActive(true);
    // "AB" finds "ab" inside "xxabyy 1" regardless of case, so row 0's name cell gets an inverted
    // block.
    host.text = QStringLiteral("AB");
    grid.show();
    const int rh = grid.RowHeight();
    const int top = grid.HeaderHeight();
    QImage image = Render();

    // Header: the plates' face colour, and no sort glyph while unsorted.
    EXPECT_EQ(image.pixelColor(40, top / 2).rgb() & 0xFFFFFF,
              ColorToRGB(clBtnFace).rgb() & 0xFFFFFF);

    // The waiting row's text is gray.
    const QRect waiting(2, top + 2 * rh + 1, 76, rh - 2);
    // The waiting row's key cell, inside its margins, has gray text and no ordinary text colour.
    EXPECT_GT(CountIn(image, waiting, ColorToRGB(clGrayText)), 0);
    EXPECT_EQ(CountIn(image, waiting, ColorToRGB(clWindowText)), 0);
    // The marked row has a black line all along its bottom.
    EXPECT_EQ(CountIn(image, QRect(0, top + 2 * rh - 1, 300, 1), Qt::black), 300);
    // Row 0: "xxabyy 1" in the name column; the match is a solid block of the text colour.
    const QFontMetrics metrics(grid.font());
    // The match starts after "xx" plus the 2-pixel margin of the name column at x 80, and is as
    // wide as "ab".
    const int x0 = 80 + 2 + metrics.horizontalAdvance(QStringLiteral("xx"));
    const int wm = metrics.horizontalAdvance(QStringLiteral("ab"));
    const int midY = top + rh / 2;
    // At mid-height the block's left edge is text-coloured, with window-coloured letters inside;
    // the pixel just left of it at the row top stays window-coloured.
    EXPECT_EQ(image.pixel(x0, midY), ColorToRGB(clWindowText).rgb());
    EXPECT_GT(CountIn(image, QRect(x0, top + 1, wm, rh - 2), ColorToRGB(clWindow)),
              0); // text inside
    EXPECT_EQ(image.pixel(x0 - 1, top + 1), ColorToRGB(clWindow).rgb());
    // Beginning-only matching inverts nothing.
    host.matchMode = TRoMatchMode::mmBeginning;
    image = Render();
    // In mmBeginning the block's top two pixel rows hold no text colour, because "ab" is not at
    // the start.
    EXPECT_EQ(CountIn(image, QRect(x0, top + 1, wm, 2), ColorToRGB(clWindowText)), 0);

    // Sorted: the glyph sits in the right-most 16 pixels of the header cell.
    grid.HeaderClick(0, Qt::NoModifier);
    image = Render();
    // More than four shadow-coloured pixels in the key header cell's last 16 pixels are taken as
    // the sort glyph.
    EXPECT_GT(CountIn(image, QRect(80 - 16, 0, 16, top), ColorToRGB(clBtnShadow)), 4);
}

QStringList Captions(const TRoGrid& grid)
{
    // Captions come in the current display order, so a drag's result can be compared as one joined
    // string.
    QStringList captions;
    for (const TRoGridColumn& column : grid.Columns())
        captions.append(column.Caption);
    return captions;
}

// Dragging a caption along the header: the column goes to the gap nearest the release, the sort
// list and the drop mark go with it; a press that does not travel is a click.
struct ColumnDragCase
{
    const char* name;
    int fromX;
    int toX;
    const char* order;
    int sortColumn; // where the sorted first column ends up
};

class GridColumnDragTest : public GridTest, public testing::WithParamInterface<ColumnDragCase>
{
};

// The header spans x 0-80 for the key, 80-220 for the name and 220-300 for the quantity, so the
// gaps lie at 0, 80, 220 and 300. A release at 200 is nearest 220 and puts the key after the name.
// A release at 60 is nearest 80, its own place. The move from 40 to 41 stays under the drag
// distance and counts as a click.
const ColumnDragCase columnDragCases[] = {
    {"firstToTheEnd", 40, 290, "Naziv|Količina|Šifra", 2},
    {"firstBehindTheSecond", 40, 200, "Naziv|Šifra|Količina", 1},
    {"lastToTheFront", 260, 5, "Količina|Šifra|Naziv", 1},
    {"backToItsOwnPlace", 40, 60, "Šifra|Naziv|Količina", 0},
    {"tooShortIsAClick", 40, 41, "Šifra|Naziv|Količina", 0},
};

INSTANTIATE_TEST_SUITE_P(Drops, GridColumnDragTest, testing::ValuesIn(columnDragCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(GridColumnDragTest, ColumnMovesWithItsSortEntry)
{
    grid.SetRowCount(5, 0, false);
    // The key column is sorted first, so the drag has a sort entry to carry along.
    grid.HeaderClick(0, Qt::NoModifier);
    grid.show();
    auto* header = grid.findChild<QWidget*>(QStringLiteral("LookupGridHeader"));
    ASSERT_NE(header, nullptr);
    const int y = grid.HeaderHeight() / 2;
    const ColumnDragCase& c = GetParam();
    const size_t reopens = provider.reopens.size();
    SendMouse(header, QEvent::MouseButtonPress, QPoint(c.fromX, y));
    SendMouse(header, QEvent::MouseMove, QPoint(c.toX, y));
    // Whether the move reaches the platform's drag distance decides between a drag and a click.
    const bool dragging = std::abs(c.toX - c.fromX) >= QApplication::startDragDistance();
    if (dragging) {
        // The drop mark stands at the gap in the highlight colour.
        QImage image(header->size(), QImage::Format_RGB32);
        header->render(&image);
        int marks = 0;
        for (int x = 0; x < image.width(); ++x)
            marks += image.pixel(x, y) == ColorToRGB(clHighlight).rgb();
        // Along the header's middle line exactly two highlight pixels form the drop mark.
        EXPECT_EQ(marks, 2);
    }
    SendMouse(header, QEvent::MouseButtonRelease, QPoint(c.toX, y));

    EXPECT_EQ(Captions(grid).join(QLatin1Char('|')), QString::fromUtf8(c.order));
    ASSERT_EQ(grid.SortColumns().Count(), 1);
    EXPECT_EQ(grid.SortColumns().Items()[0].ColumnIndex, c.sortColumn);
    // The sort entry's index follows the acKey column to wherever it moved.
    EXPECT_EQ(grid.ColumnFieldName(c.sortColumn), QStringLiteral("acKey"));
    // A drag sorts nothing; a click sorts again.
    EXPECT_EQ(provider.reopens.size(), dragging ? reopens : reopens + 1);
}

TEST_F(GridTest, DoubleClickOnAColumnsEdgeFitsItToTheRowsInView)
{
    provider.data.rows = {
        {Variant(QStringLiteral("K1")), Variant(QStringLiteral("short")), Variant(1)},
        {Variant(QStringLiteral("K2")), Variant(QStringLiteral("a much longer name of a thing")),
         Variant(2)}};
    provider.data.Open();
    provider.arrived = provider.recordCount = 2;
    grid.BindColumns();
    grid.SetRowCount(2, 2, false);
    grid.MarkFetched(1, 2, false);
    grid.show();
    auto* header = grid.findChild<QWidget*>(QStringLiteral("LookupGridHeader"));
    ASSERT_NE(header, nullptr);
    const int y = grid.HeaderHeight() / 2;
    const QFontMetrics metrics(grid.font());

    // On the caption nothing is fitted.
    SendMouse(header, QEvent::MouseButtonDblClick, QPoint(150, y));
    // x 150 lies inside the name caption, away from both edges, so nothing is fitted.
    EXPECT_EQ(grid.Columns()[1].Width, 140);
    // On the name column's right edge: its longest text and the margins, and the text is
    // then drawn to its last letter.
    SendMouse(header, QEvent::MouseButtonDblClick, QPoint(80 + 140 + 1, y));
    const QString longest = QStringLiteral("a much longer name of a thing");
    const int width = grid.Columns()[1].Width;
    // The fitted width is the longest text's advance rounded up plus 4 pixels of margins, allowing
    // one pixel either way.
    EXPECT_NEAR(width, std::ceil(QFontMetricsF(grid.font()).horizontalAdvance(longest)) + 4, 1);
    QImage image(grid.size(), QImage::Format_RGB32);
    grid.render(&image);
    int ink = 0;
    const int rowTop = grid.HeaderHeight() + grid.RowHeight();
    // Scans the 4 pixels left of the 2-pixel right margin in row 1's name cell; ink there shows
    // the text was drawn to its last letter.
    for (int x = 80 + width - 2 - 4; x < 80 + width - 2; ++x)
        for (int row = rowTop; row < rowTop + grid.RowHeight() - 1; ++row)
            ink += image.pixel(x, row) != ColorToRGB(clWindow).rgb();
    EXPECT_GT(ink, 0) << "the last letter is missing";
    // A column of short texts shrinks to its caption.
    SendMouse(header, QEvent::MouseButtonDblClick, QPoint(80, y));
    // x 80 is the key column's right edge; keys K1 and K2 are narrower than the caption, so the
    // width becomes the caption's advance plus 6.
    EXPECT_EQ(grid.Columns()[0].Width, metrics.horizontalAdvance(QStringLiteral("Šifra")) + 6);
}

TEST_F(GridTest, EmbeddedPressRightOfTheLastColumnKeepsTheFocusedColumn)
{
    provider.Fill(3);
    grid.BindColumns();
    grid.SetEmbedded(true);
    grid.SetRowCount(3, 3, false);
    grid.MarkFetched(2, 3, false);
    grid.show();
    QWidget* viewport = grid.viewport();
    const int rh = grid.RowHeight();
    // x 250 in row 0 falls in the quantity column (220-300), so that column becomes focused.
    SendMouse(viewport, QEvent::MouseButtonPress, QPoint(250, rh / 2));
    EXPECT_EQ(grid.FocusedRow(), 0);
    EXPECT_EQ(grid.FocusedColumn(), 2);
    // Right of the last column (300 pixels of columns): the row is taken, the column stays.
    SendMouse(viewport, QEvent::MouseButtonPress, QPoint(330, rh + rh / 2));
    EXPECT_EQ(grid.FocusedRow(), 1);
    EXPECT_EQ(grid.SelectedRow(), 1);
    EXPECT_EQ(grid.FocusedColumn(), 2);

    // With the focus the focused cell keeps the window colour, the rest of the row is
    // highlighted.
    grid.activateWindow();
    grid.setFocus();
    QApplication::processEvents();
    // Without real focus the highlight colours under test are not drawn, so the rest is skipped.
    if (!grid.hasFocus())
        GTEST_SKIP() << "the platform gives no focus";
    QImage image(grid.size(), QImage::Format_RGB32);
    grid.render(&image);
    const int y = grid.HeaderHeight() + rh + 2;
    // x 5 in the key cell is highlighted, while x 225 in the focused quantity cell keeps the
    // window colour.
    EXPECT_EQ(image.pixel(5, y), ColorToRGB(clHighlight).rgb());
    EXPECT_EQ(image.pixel(225, y), ColorToRGB(clWindow).rgb());
}

// Latin texts are drawn from glyph runs, others through Qt's own layout; both invert the match
// and keep a text that is too long inside its cell.
struct CellTextCase
{
    const char* name;
    const char16_t* prefix;
    const char16_t* rest;
};

class GridCellTextTest : public GridTest, public testing::WithParamInterface<CellTextCase>
{
};

// Each prefix is two non-ASCII letters, so the match position depends on their advance; the rest
// is long enough to overflow the 140-pixel name column.
const CellTextCase cellTextCases[] = {
    {"latin", u"čž", u"yy in a name far too long for its column of the grid"},
    {"cyrillic", u"жж", u"yy в названии слишком длинном для столбца сетки"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, GridCellTextTest, testing::ValuesIn(cellTextCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(GridCellTextTest, MatchIsInvertedAndLongTextStaysInItsCell)
{
    const QString prefix = QString::fromUtf16(GetParam().prefix);
    // The search text "ab" finds "AB" right after the prefix.
    const QString text = prefix + QStringLiteral("AB") + QString::fromUtf16(GetParam().rest);
    provider.data.rows = {{Variant(QStringLiteral("K1")), Variant(text), Variant(10)}};
    provider.data.Close();
    provider.data.Open();
    provider.arrived = provider.recordCount = 1;
    grid.BindColumns();
    grid.SetRowCount(1, 1, false);
    grid.MarkFetched(0, 1, false);
    grid.SetHighlightActive(true);
    host.text = QStringLiteral("ab");
    grid.show();
    const int rh = grid.RowHeight();
    const int top = grid.HeaderHeight();
    QImage image(grid.size(), QImage::Format_RGB32);
    grid.render(&image);

    const QFontMetrics metrics(grid.font());
    const int x0 = 80 + 2 + metrics.horizontalAdvance(prefix);
    const int wm = metrics.horizontalAdvance(QStringLiteral("AB"));
    // The block's upper edge lies above the capitals: a solid line of the text colour.
    const QRect blockTop(x0 + 1, top + (rh - metrics.height()) / 2 + 1, wm - 2, 1);
    EXPECT_EQ(CountIn(image, blockTop, ColorToRGB(clWindowText)), blockTop.width());
    EXPECT_GT(CountIn(image, QRect(x0, top + 1, wm, rh - 2), ColorToRGB(clWindow)),
              0); // text inside
    EXPECT_EQ(image.pixel(x0 - 1, top + 1), ColorToRGB(clWindow).rgb());
    // The name ends in its own cell: the quantity cell holds only its number at the right.
    EXPECT_GT(CountIn(image, QRect(82, top + 1, 136, rh - 2), ColorToRGB(clWindowText)), 20);
    // x 218-257 covers the name's last margin and the start of the quantity cell, and holds no
    // text. The long name is therefore clipped before 218, and the right-aligned 10 sits further
    // right.
    EXPECT_EQ(CountIn(image, QRect(218, top, 40, rh - 1), ColorToRGB(clWindowText)), 0);
}

} // namespace
} // namespace kestrin
