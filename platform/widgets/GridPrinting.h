#pragma once

#include "platform/core/Component.h"

#include <QPointer>

class QPrinter;

namespace kestrin {

class TcxGrid;
class TdxComponentPrinter;

// Windows paper codes, as print settings name paper.
constexpr int DMPAPER_A4 = 9;

// The suite's report link of a grid: what a component printer prints of it, on which paper.
class TdxGridReportLink : public TComponent
{
    Q_OBJECT
public:
    explicit TdxGridReportLink(QObject* owner = nullptr);

    TcxGrid* Component() const { return m_grid; }
    void SetComponent(TcxGrid* grid) { m_grid = grid; }
    TdxComponentPrinter* ComponentPrinter() const { return m_printer; }
    void SetComponentPrinter(TdxComponentPrinter* printer) { m_printer = printer; }
    // The paper, by its Windows paper code.
    int PaperSize() const { return m_paperSize; }
    void SetPaperSize(int paperSize) { m_paperSize = paperSize; }

    // Prints the grid's view, every group expanded, page by page; answers the page count.
    int Print(QPrinter& printer) const;

private:
    QPointer<TcxGrid> m_grid;
    QPointer<TdxComponentPrinter> m_printer;
    int m_paperSize = DMPAPER_A4;
};

// The suite's component printer: shows report links in its print preview.
class TdxComponentPrinter : public TComponent
{
    Q_OBJECT
public:
    explicit TdxComponentPrinter(QObject* owner = nullptr);

    // The modal print preview of the link, on the link's paper. Raises Exception when the link
    // has no grid.
    void Preview(TdxGridReportLink* link);
};

} // namespace kestrin
