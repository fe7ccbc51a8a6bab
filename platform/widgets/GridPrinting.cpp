/*
 * Prints a grid's active view onto a QPrinter as a text table and shows it in Qt's print preview.
 * Print spreads the kept columns across the page, draws a bold header with a rule on each page,
 * then one line per group or record row, starting a new page when the next line would not fit.
 * Preview builds a printer on the link's paper and lets the preview dialog call Print whenever it
 * needs the pages.
 */
#include "platform/widgets/GridPrinting.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/Grid.h"

#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace kestrin {

TdxGridReportLink::TdxGridReportLink(QObject* owner) : TComponent(owner) {}

int TdxGridReportLink::Print(QPrinter& printer) const
{
    TcxGridDBTableView* view = m_grid ? m_grid->ActiveView() : nullptr;
    if (!view)
        return 0;
    QPainter painter(&printer);
    // A painter does not start when the printer cannot begin printing; nothing is drawn and the
    // count is 0.
    if (!painter.isActive())
        return 0;
    const bool gridMode = view->DataController().DataModeController().GridMode();
    QList<TcxGridColumn*> columns;
    int totalWidth = 0;
    for (int c = 0; c < view->ColumnCount(); ++c) {
        if (gridMode || view->Column(c)->GroupIndex() < 0) {
            columns.append(view->Column(c));
            // Each column counts at least one unit, so the total is never zero: widths 100, 0 and
            // 300 give 401.
            totalWidth += std::max(1, view->Column(c)->Width());
        }
    }
    // The columns share the page's width in the proportions the grid shows them.
    const QRect page = painter.viewport();
    // A page 4000 units wide and a total of 400 give scale 10.
    const double scale = double(page.width()) / std::max(1, totalWidth);
    QFont font = m_grid->font();
    font.setPointSizeF(9);
    painter.setFont(font);
    // Lines are half as tall again as the font: a font height of 20 gives 30.
    const int lineHeight = painter.fontMetrics().height() * 3 / 2;

    int pages = 1;
    int y = 0;
    // Captures by reference: draws at the current y, moves y below the header and its rule, and
    // restores the normal font for the rows.
    const auto header = [&] {
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        double x = 0;
        for (const TcxGridColumn* column : columns) {
            const QRectF cell(x, y, column->Width() * scale, lineHeight);
            painter.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             column->Caption());
            x += std::max(1, column->Width()) * scale;
        }
        y += lineHeight;
        painter.drawLine(0, y, page.width(), y);
        painter.setFont(font);
    };
    header();
    for (const TcxGridViewRow& row : view->ExpandedViewRows()) {
        // The check runs before each row, so a row that would cross the bottom edge goes to a new
        // page under a repeated header.
        if (y + lineHeight > page.height()) {
            printer.newPage();
            ++pages;
            y = 0;
            header();
        }
        if (row.IsGroup) {
            // Group headings indent 16 units per level and may run across the whole page width.
            painter.drawText(QRectF(row.Level * 16, y, page.width(), lineHeight),
                             Qt::AlignVCenter | Qt::AlignLeft, row.GroupText);
        } else {
            double x = 0;
            for (const TcxGridColumn* column : columns) {
                const QRectF cell(x, y, column->Width() * scale, lineHeight);
                painter.drawText(
                    cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    column->DisplayText(view->DataController().Value(row.Record, column->Index())));
                x += std::max(1, column->Width()) * scale;
            }
        }
        y += lineHeight;
    }
    return pages;
}

TdxComponentPrinter::TdxComponentPrinter(QObject* owner) : TComponent(owner) {}

void TdxComponentPrinter::Preview(TdxGridReportLink* link)
{
    if (!link->Component())
        throw Exception(QStringLiteral("The report link has no grid to print"));
    QPrinter printer(QPrinter::HighResolution);
    // QPageSize::id maps the Windows paper code to Qt's page size id.
    printer.setPageSize(QPageSize(QPageSize::id(link->PaperSize())));
    QPrintPreviewDialog dialog(&printer, link->Component());
    dialog.setObjectName(QStringLiteral("PrintPreview"));
    // The link is the connection's context, so the connection ends when the link is destroyed;
    // Print's page count is not used here.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, link,
                     [link](QPrinter* target) { link->Print(*target); });
    dialog.exec();
}

} // namespace kestrin
