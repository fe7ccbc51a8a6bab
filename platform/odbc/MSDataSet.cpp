#include "platform/odbc/MSDataSet.h"

namespace kestrin {

void TMSStoredProc::SetStoredProcName(const QString& name)
{
    m_storedProcName = name;
}

void TMSStoredProc::ExecProc()
{
    // The call text names the parameters; their values travel bound, as everywhere.
    QStringList markers;
    for (int i = 0; i < Params.Count(); ++i)
        markers.append(QLatin1Char(':') + Params[i].Name());
    const QStringList savedLines = SQL.Lines();
    const auto savedHandler = std::move(SQL.OnChange);
    SQL.OnChange = nullptr;
    SQL.SetText(
        QStringLiteral("{call %1(%2)}").arg(m_storedProcName, markers.join(QLatin1String(", "))));
    try {
        Execute();
    } catch (...) {
        SQL.Assign(savedLines);
        SQL.OnChange = savedHandler;
        throw;
    }
    SQL.Assign(savedLines);
    SQL.OnChange = savedHandler;
}

} // namespace kestrin
