#include "platform/odbc/MSDataSet.h"

namespace kestrin {

void TMSStoredProc::SetStoredProcName(const QString& name)
{
    m_storedProcName = name;
}

void TMSStoredProc::ExecProc()
{
    // The call names the parameters; their values travel bound, as everywhere.
    QStringList markers;
    for (int i = 0; i < Params.Count(); ++i)
        markers.append(QLatin1Char(':') + Params[i].Name());
    ExecuteText(
        QStringLiteral("{call %1(%2)}").arg(m_storedProcName, markers.join(QLatin1String(", "))));
}

} // namespace kestrin
