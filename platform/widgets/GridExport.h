#pragma once

#include <QString>

namespace kestrin {

class TcxGrid;

// The suite's export of a grid to a spreadsheet file (Office Open XML workbook). The file gets
// `fileExt` unless its name already ends with it. `expand` writes the contents of collapsed
// groups too; `saveAll` writes every record, else only the selected ones; `useNativeFormat`
// writes numbers, dates and Booleans as such, else every cell as the text the grid shows.
// Raises Exception when the file cannot be written whole.
void ExportGridToExcel(const QString& fileName, TcxGrid* grid, bool expand = true,
                       bool saveAll = true, bool useNativeFormat = true,
                       const QString& fileExt = QStringLiteral("xlsx"));

} // namespace kestrin
