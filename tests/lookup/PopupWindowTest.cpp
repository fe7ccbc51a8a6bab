/*
 * Drives a real TRoPopupEditPopupWindow over a shown form, an edit and a two-column TRoGrid. Popup
 * lays out the window, grid and status line, and the tests then read geometry back from the
 * widgets and from ViewInfo. Events are sent straight to the window with QApplication::sendEvent.
 * Further tests check the window's close and refresh handling, its survival of a grid deleted
 * first, the refresh glyph choice, and how the view info rebuilds its status text.
 */
#include "lookup/RoGrid.h"
#include "lookup/RoPopupWindow.h"
#include "provider/RoStrConst.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <functional>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

class PopupWindowTest : public testing::Test
{
protected:
    // A fixed font and geometry keep measured text widths and window positions the same on every
    // run. The form is shown so the edit's global position can be mapped.
    PopupWindowTest()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        form.setFont(font);
        form.setGeometry(100, 100, 400, 300);
        edit.setParent(&form);
        edit.setGeometry(20, 20, 150, 21);
        form.show();
        // Columns of 80 and 140 pixels keep the window well wider than the 150-pixel edit, which
        // the alignment test needs.
        grid.AddColumn(QStringLiteral("Šifra"), 80, QStringLiteral("acKey"), {}, true);
        grid.AddColumn(QStringLiteral("Naziv"), 140, QStringLiteral("acName"), {}, true);
        popup = new TRoPopupEditPopupWindow(grid, edit);
        popup->Settings.PopupSysPanelStyle = true;
        // A status text is set before the first Popup, so the status line has text to lay out and
        // draw.
        popup->ViewInfo().SetStatusText(RoStrConst::SLookupFetching.toString());
    }

    // Sends an optional left press, then a release at pos in the popup's own coordinates. The
    // release carries NoButton as its held buttons.
    void Release(const QPoint& pos, bool press)
    {
        const QPointF at(pos);
        if (press) {
            QMouseEvent down(QEvent::MouseButtonPress, at, popup->mapToGlobal(at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(popup, &down);
        }
        QMouseEvent up(QEvent::MouseButtonRelease, at, popup->mapToGlobal(at), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(popup, &up);
    }

    QWidget form;
    QWidget edit;
    TRoGrid grid;
    TRoPopupEditPopupWindow* popup = nullptr;
};

TEST_F(PopupWindowTest, HeightFollowsTheRowsFoundAndWidthEveryColumn)
{
    const int rh = grid.RowHeight();
    struct Case
    {
        int dropDownRows, rows, popupHeight, shownRows;
    };
    // A shownRows of -1 marks the fixed PopupHeight case, where only the window height is checked.
    // DropDownRows 0 still shows one row.
    const Case cases[] = {{8, 3, 0, 3}, {8, 20, 0, 8}, {0, 20, 0, 1}, {8, 3, 200, -1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        popup->Settings.DropDownRows = c.dropDownRows;
        popup->Settings.PopupHeight = c.popupHeight;
        grid.SetRowCount(c.rows, 0, false);
        popup->Popup(false);
        if (c.shownRows < 0) {
            EXPECT_EQ(popup->height(), 200);
        } else {
            // The grid shows exactly the rows under its header.
            EXPECT_EQ(grid.height(), grid.HeaderHeight() + c.shownRows * rh);
        }
        // The grid is two pixels narrower than the window, one border on each side.
        EXPECT_EQ(grid.width(), popup->width() - 2);
        // Every column shows: the grid's columns fill its client width.
        EXPECT_EQ(grid.TotalColumnWidth(), grid.ClientWidth());
        EXPECT_TRUE(popup->isVisible());
        EXPECT_TRUE(popup->Showing());
    }
}

TEST_F(PopupWindowTest, NothingFoundShowsTheStatusLineAloneAsWideAsItsText)
{
    // Popup(true) is the no-records form: the grid is hidden, and the width is the larger of the
    // 150-pixel edit and the text width plus 50.
    grid.SetRowCount(0, 0, false);
    popup->Popup(true);
    const int textWidth =
        popup->fontMetrics().horizontalAdvance(RoStrConst::SLookupNoRecords.toString());
    EXPECT_EQ(popup->width(), std::max(150, textWidth + 50));
    EXPECT_FALSE(grid.isVisible());
    // Widening the edit to 400 and popping up again lets the edit's width win.
    edit.resize(400, 21);
    popup->Popup(true);
    EXPECT_EQ(popup->width(), 400);
}

TEST_F(PopupWindowTest, AlignmentLinesUpTheWindowWithTheEdit)
{
    grid.SetRowCount(3, 0, false);
    // The edit's rectangle in global coordinates, compared with the window's frame geometry.
    const QRect edge(edit.mapToGlobal(QPoint(0, 0)), edit.size());
    struct Case
    {
        TAlignment alignment;
        std::function<int(const QRect&)> line; // the same for window and edit
    };
    const Case cases[] = {
        {TAlignment::taLeftJustify, [](const QRect& r) { return r.left(); }},
        {TAlignment::taRightJustify, [](const QRect& r) { return r.right(); }},
        {TAlignment::taCenter, [](const QRect& r) { return r.left() + r.width() / 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        popup->Alignment = c.alignment;
        popup->Popup(false);
        // Unless the window is more than 20 pixels wider than the edit, the three alignments could
        // not be told apart.
        ASSERT_GT(popup->width(), edit.width() + 20) << "the window is wider than the edit";
        EXPECT_NEAR(c.line(popup->frameGeometry()), c.line(edge), 1);
        // In every alignment, the window's top lies on the row just below the edit.
        EXPECT_EQ(popup->y(), edge.bottom() + 1);
    }
}

TEST_F(PopupWindowTest, RefreshRunsOnlyWhenReleasedOverTheButton)
{
    grid.SetRowCount(3, 0, false);
    popup->Popup(false);
    int refreshes = 0;
    popup->OnRefresh = [&] { ++refreshes; };
    // The button's centre in popup coordinates, read from the view info after Popup laid it out.
    const QPoint button = popup->ViewInfo().RefreshButton().center();
    Release(button, true);
    EXPECT_EQ(refreshes, 1);
    // The release clears the pressed state as well as firing OnRefresh.
    EXPECT_FALSE(popup->ViewInfo().Pressed);
    // Pressed inside, released outside: nothing.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(button), popup->mapToGlobal(QPointF(button)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &down);
    EXPECT_TRUE(popup->ViewInfo().Pressed);
    Release(popup->ViewInfo().TextArea().center(), false);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PopupWindowTest, CloseRequestAfterAnAcceptIsIgnoredOnce)
{
    grid.SetRowCount(3, 0, false);
    popup->Popup(false);
    // The flag swallows one close request only. The first CloseRequest returns false and keeps the
    // window up; the second closes it and ends Showing.
    popup->IgnoreNextClose = true;
    EXPECT_FALSE(popup->CloseRequest());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->CloseRequest());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(popup->Showing());
}

TEST_F(PopupWindowTest, StatusLineLiesBelowTheGridWithTheButtonAtItsLeftAndTheTextAfterIt)
{
    grid.SetRowCount(3, 0, false);
    popup->Settings.PopupSizeable = true;
    popup->Popup(false);
    const TRoPopupEditPopupWindowViewInfo& info = popup->ViewInfo();
    // The bar ends two pixels above the window's bottom. The refresh button is a square as tall as
    // the bar less two, starting one pixel in, and the text starts four pixels after the button.
    EXPECT_GT(info.StatusBar().top(), grid.geometry().bottom());
    EXPECT_EQ(info.StatusBar().bottom(), popup->height() - 2);
    EXPECT_EQ(info.RefreshButton().width(), info.StatusBar().height() - 2);
    EXPECT_EQ(info.RefreshButton().left(), info.StatusBar().left() + 1);
    EXPECT_EQ(info.TextArea().left(), info.RefreshButton().right() + 1 + 4);
    // The grip sits in the right corner: the text ends 4 pixels before it.
    EXPECT_EQ(info.TextArea().right(), info.StatusBar().right() - 12 - 4);

    // The status text is drawn in the bar; the bar is button face elsewhere.
    QImage image(popup->size(), QImage::Format_RGB32);
    popup->render(&image);
    int dark = 0;
    const QRect text = info.TextArea();
    // Counts pixels darker than lightness 100 in the text area; more than 20 counts as drawn text.
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            dark += image.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 20);
    // The text area's left column just under the bar's top edge is plain button face.
    EXPECT_EQ(image.pixelColor(text.left(), info.StatusBar().top() + 1), ColorToRGB(clBtnFace));
}

// The grid the window was built from is deleted first. The window must have let go of it as a
// child and must not reach it again.
TEST(PopupWindowLifetimeTest, GridFreedByItsLookupFirstLeavesTheWindowSound)
{
    QWidget edit;
    auto* grid = new TRoGrid;
    auto* popup = new TRoPopupEditPopupWindow(*grid, edit);
    delete grid;
    EXPECT_TRUE(popup->findChildren<TRoGrid*>().isEmpty());
    // Measuring, resizing and freeing the window reach for no grid (the sanitizers would say).
    popup->CalculateSize();
    popup->resize(300, 200);
    EXPECT_EQ(popup->size(), QSize(300, 200));
    delete popup;
}

// RefreshGlyph picks '~' in Webdings when that family is among those given. Otherwise it picks 'R'
// in the form's own font.
TEST(RefreshGlyphTest, WebdingsTildeWhereThereIsWebdingsElseR)
{
    const QFont form(QStringLiteral("DejaVu Sans"));
    const TRoRefreshGlyph webdings =
        RefreshGlyph({QStringLiteral("DejaVu Sans"), QStringLiteral("Webdings")}, form);
    EXPECT_EQ(webdings.Character, QLatin1Char('~'));
    EXPECT_EQ(webdings.Font.family(), QStringLiteral("Webdings"));
    const TRoRefreshGlyph plain = RefreshGlyph({QStringLiteral("DejaVu Sans")}, form);
    EXPECT_EQ(plain.Character, QLatin1Char('R'));
    EXPECT_EQ(plain.Font, form);
}

TEST(PopupViewInfoTest, StatusTextIsRebuiltOnlyAfterTheStatusChanged)
{
    TRoPopupEditPopupWindowViewInfo info;
    info.SetStatusText(RoStrConst::SLookupFetching.toString());
    EXPECT_EQ(info.StatusText(), QString::fromUtf16(u"Prenašam..."));
    // A live status adds the count in parentheses to the text.
    info.SetStatus(160, 0, false);
    EXPECT_EQ(info.StatusText(), QString::fromUtf16(u"Prenašam... (160)"));
    // The elapsed time is set before the finished status, so the rebuilt text carries 2.50
    // seconds.
    info.SetElapsed(2500);
    info.SetStatus(-2, 160, true);
    EXPECT_EQ(info.StatusText(), QString::fromUtf16(u"Prenešenih 160 zapisov v 2.50 sekundah."));
}

} // namespace
} // namespace kestrin
