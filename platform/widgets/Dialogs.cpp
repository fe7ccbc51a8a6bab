/*
 * Turns the "|"-separated Filter into Qt name filters and runs a non-native Qt save dialog modally
 * over the active window. When the dialog is accepted, the first selected file is copied back to
 * FileName.
 */
#include "platform/widgets/Dialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace kestrin {

namespace {

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read in pairs, so a trailing description without patterns is dropped. For example
    // "Text (*.txt)|*.TXT;*.LOG" becomes "Text (*.txt) (*.TXT *.LOG)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the last parentheses of each filter.
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

} // namespace

TSaveDialog::TSaveDialog(QObject* owner) : TComponent(owner) {}

bool TSaveDialog::Execute()
{
    QFileDialog dialog(QApplication::activeWindow(), Title);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(QtNameFilters(Filter));
    dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    // A cancel or an empty selection leaves FileName as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace kestrin
