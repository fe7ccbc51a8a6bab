/*
 * Drops a lookup grid below or above its combo box in a frameless Qt popup, with a status line on
 * the side away from the box. CalculateSize gathers the window's extents and the grid's
 * measurements, lets CalcPopupSize choose a size, then calls Layout to set the grid's geometry and
 * the status line's parts, and Place to choose the side and position. Place runs Layout again when
 * the side flips, because the status line and grip move with it. m_sizing keeps resizeEvent from
 * fitting columns while CalculateSize is resizing, since CalculateSize fits them itself once the
 * layout is final. Mouse events go to the view info, and a release over the refresh button calls
 * OnRefresh.
 */
#include "lookup/RoPopupWindow.h"

#include "lookup/RoGrid.h"
#include "provider/RoStrConst.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>

#include <algorithm>

namespace kestrin {

namespace {

// Width in pixels of the frame on each side, matching the one-pixel rectangle paintEvent draws.
constexpr int border = 1;
// Side of the square grip; the view info gets it too, so the status line leaves room for the grip.
constexpr int gripSize = 12;

// A size grip whose corner triangle the status line draws.
class TRoSizeGrip : public QSizeGrip
{
public:
    using QSizeGrip::QSizeGrip;

protected:
    // Drawing nothing keeps QSizeGrip's drag-to-resize behaviour, while the status line's Paint
    // draws the corner.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

// Qt::Popup makes the window a top-level popup that still has the edit as its QObject parent; the
// grid is moved into it as a child.
TRoPopupEditPopupWindow::TRoPopupEditPopupWindow(TRoGrid& grid, QWidget& edit)
    : QWidget(&edit, Qt::Popup | Qt::FramelessWindowHint), m_grid(&grid), m_edit(edit),
      m_grip(new TRoSizeGrip(this))
{
    // Without tracking, mouseMoveEvent would only arrive while a button is held, and the refresh
    // button could not show hover.
    setMouseTracking(true);
    // StatusHeight and the width of the no-records text are measured in this font, so they match
    // the edit's text.
    setFont(edit.font());
    m_grid->setParent(this);
    m_grid->show();
    m_grip->resize(gripSize, gripSize);
    // The grip stays hidden until CalculateSize learns whether the size is Sizeable.
    m_grip->hide();
}

// If the grid were left as a child, Qt would delete it with the window. QPointer is null when the
// lookup has freed the grid first.
TRoPopupEditPopupWindow::~TRoPopupEditPopupWindow()
{
    // The grid belongs to its lookup, not to the window.
    if (m_grid && m_grid->parent() == this)
        m_grid->setParent(nullptr);
}

int TRoPopupEditPopupWindow::StatusHeight() const
{
    // Six pixels of padding around one line of text: a 16 px font gives a 22 px status line.
    return fontMetrics().height() + 6;
}

QRect TRoPopupEditPopupWindow::ClientArea() const
{
    // A 300x200 window gives inside = (1,1) with size 298x198.
    const QRect inside = rect().adjusted(border, border, -border, -border);
    // With no records the grid is hidden, so it gets a zero-height strip at the top.
    if (m_viewInfo.NoRecords)
        return QRect(inside.left(), inside.top(), inside.width(), 0);
    // The status line, with its separator, lies on the side away from the combo box.
    return m_above ? inside.adjusted(0, StatusHeight() + 1, 0, 0)
                   : inside.adjusted(0, 0, 0, -(StatusHeight() + 1));
}

void TRoPopupEditPopupWindow::Popup(bool noRecords)
{
    m_viewInfo.NoRecords = noRecords;
    // Measuring before show() lets the first frame appear at its final size and place.
    if (isVisible())
        CalculateSize();
    else {
        CalculateSize();
        show();
    }
}

void TRoPopupEditPopupWindow::CalculateSize()
{
    if (!m_grid)
        return;
    // resize() below triggers resizeEvent synchronously; the flag stops it fitting columns before
    // Layout has run.
    m_sizing = true;
    TRoPopupSizeInput in;
    in.Settings = Settings;
    in.NoRecords = m_viewInfo.NoRecords;
    in.EditWidth = m_edit.width();
    in.NoRecordsTextWidth =
        fontMetrics().horizontalAdvance(RoStrConst::SLookupNoRecords.toString());
    // These extents match ClientArea: with border 1 and status 22, above gives top 24 and bottom
    // 1, and below gives the reverse.
    in.TopExtent = border + (m_above ? StatusHeight() + 1 : 0);
    in.BottomExtent = border + (m_above ? 0 : StatusHeight() + 1);
    in.HorizontalExtents = 2 * border;
    in.TopBorder = border;
    in.BottomBorder = border;
    in.RowCount = m_grid->RowCount();
    in.RowHeight = m_grid->RowHeight();
    in.HeaderHeight = m_grid->HeaderHeight();
    in.TotalColumnWidth = m_grid->TotalColumnWidth();
    in.ScrollBarExtent = m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const TRoPopupSize size = CalcPopupSize(in);
    if (in.NoRecords) {
        // Only the status line: as high as the extents, with its text.
        m_grid->hide();
        setMinimumHeight(0);
        // There is only a bar, so no separator pixel is added; the height is the frame plus the
        // status line.
        resize(size.Width, 2 * border + StatusHeight());
    } else {
        m_grid->show();
        // The minimum height stops the grip from dragging the window smaller than CalcPopupSize
        // allows.
        setMinimumHeight(size.MinHeight);
        resize(size.Width, size.Height);
    }
    // The grip is shown or hidden before Layout, because Layout reads isHidden to pick the grip
    // corner.
    m_grip->setVisible(size.Sizeable);
    Layout();
    if (!in.NoRecords)
        m_grid->FitColumns(0);
    Place();
    m_sizing = false;
}

void TRoPopupEditPopupWindow::Place()
{
    const QPoint below = m_edit.mapToGlobal(QPoint(0, m_edit.height()));
    const QScreen* screen = m_edit.screen();
    // If there is no screen, a 32768-pixel square is used, so placement is effectively unclamped.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    // The window goes above only when it overflows the bottom and fits on top. For example, with
    // bottom 1079, below.y 900, height 250 and edit 24: 1150 > 1079 and 626 ≥ top, so it goes
    // above.
    const bool above = below.y() + height() > available.bottom() &&
                       below.y() - m_edit.height() - height() >= available.top();
    if (above != m_above) {
        m_above = above;
        Layout();
    }
    int left = below.x();
    if (Alignment == TAlignment::taRightJustify)
        left += m_edit.width() - width();
    else if (Alignment == TAlignment::taCenter)
        left += (m_edit.width() - width()) / 2;
    // std::clamp needs lo ≤ hi. The max keeps that true when the window is wider than the screen,
    // and the window then sits at the left edge.
    const int x = std::clamp(left, available.left(),
                             std::max(available.left(), available.right() - width() + 1));
    // Above, the window's bottom edge meets the edit's top edge.
    move(x, above ? below.y() - m_edit.height() - height() : below.y());
}

void TRoPopupEditPopupWindow::Layout()
{
    const QRect client = ClientArea();
    if (m_grid)
        m_grid->setGeometry(client);
    // The grip goes in the status line's right corner: top-right when the line is on top,
    // bottom-right when it is at the bottom.
    const TRoGripCorner corner = m_grip->isHidden() ? TRoGripCorner::gcNone
                                 : m_above          ? TRoGripCorner::gcTopRight
                                                    : TRoGripCorner::gcBottomRight;
    m_viewInfo.Calculate(rect(), client, border, corner, gripSize);
    const QRect bar = m_viewInfo.StatusBar();
    m_grip->move(bar.right() - gripSize + 1, m_above ? bar.top() : bar.bottom() - gripSize + 1);
    update();
}

bool TRoPopupEditPopupWindow::CloseRequest()
{
    // The flag is consumed by one request, so only the first request after an accept is ignored.
    if (IgnoreNextClose) {
        IgnoreNextClose = false;
        return false;
    }
    hide();
    return true;
}

void TRoPopupEditPopupWindow::InvalidateStatus()
{
    update(m_viewInfo.StatusBar());
}

void TRoPopupEditPopupWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The -1 adjustment keeps the pen's one-pixel outline inside the widget.
    painter.setPen(ColorToRGB(clWindowFrame));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The status area is always reserved, but it is painted only for these settings or when there
    // are no records.
    if (Settings.PopupSysPanelStyle || m_viewInfo.NoRecords || Settings.PopupSizeable)
        m_viewInfo.Paint(painter, !m_grip->isHidden());
}

void TRoPopupEditPopupWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // This also runs for every grip drag, so the grid and status line follow the new size.
    Layout();
    if (m_grid && !m_sizing && !m_viewInfo.NoRecords)
        m_grid->FitColumns(0);
}

void TRoPopupEditPopupWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_showing = true;
}

void TRoPopupEditPopupWindow::hideEvent(QHideEvent* event)
{
    m_showing = false;
    QWidget::hideEvent(event);
}

void TRoPopupEditPopupWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_viewInfo.MouseMove(event->position().toPoint()))
        update(m_viewInfo.RefreshButton());
}

void TRoPopupEditPopupWindow::mousePressEvent(QMouseEvent* event)
{
    // A press outside closes the popup as Qt does for every popup.
    if (!rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton && m_viewInfo.MouseDown(event->position().toPoint()))
        update(m_viewInfo.RefreshButton());
}

void TRoPopupEditPopupWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The pressed look ends on any left release, so the button is repainted even when the release
    // falls outside it.
    update(m_viewInfo.RefreshButton());
    if (m_viewInfo.MouseUp(event->position().toPoint()) && OnRefresh)
        OnRefresh();
}

} // namespace kestrin
