#include "platform/odbc/MSDataSet.h"

#include "platform/odbc/OdbcStatement.h"
#include "platform/odbc/RowUpdate.h"

namespace kestrin {

void TMSStoredProc::SetStoredProcName(const QString& name)
{
    m_storedProcName = name;
    m_parametersRead = false;
    Params.Clear();
    if (!name.isEmpty() && Connection() && Connection()->Connected())
        ReadParameters();
}

void TMSStoredProc::ReadParameters()
{
    TCustomDAConnection& connection = ActiveConnection();
    const std::vector<ProcedureParameter> described = connection.Guarded([&] {
        return ProcedureParameters(connection.NativeHandle(), m_storedProcName, StatementTimeout());
    });
    // Values given before the server was asked stay with their parameters.
    std::vector<std::pair<QString, Variant>> given;
    for (int i = 0; i < Params.Count(); ++i)
        given.emplace_back(Params[i].Name(), Params[i].Value());
    Params.Clear();
    for (const ProcedureParameter& parameter : described) {
        // The return value is not read back, so it is no parameter of the call.
        if (parameter.direction == TParamType::ptResult)
            continue;
        TParam& param = Params.CreateParam(parameter.name);
        param.DataType = parameter.type;
        param.ParamType = parameter.direction;
        for (const auto& [name, value] : given) {
            if (name.compare(parameter.name, Qt::CaseInsensitive) == 0)
                param.SetValue(value);
        }
    }
    m_parametersRead = true;
}

void TMSStoredProc::ExecProc()
{
    if (!m_parametersRead)
        ReadParameters();
    // The call names the parameters; their values travel bound, as everywhere.
    QStringList markers;
    for (int i = 0; i < Params.Count(); ++i)
        markers.append(QLatin1Char(':') + Params[i].Name());
    // The name may come from data: quoted, it can only ever name a procedure.
    ExecuteText(QStringLiteral("{call %1(%2)}")
                    .arg(QuoteQualifiedName(SqlDialect::SqlServer, m_storedProcName),
                         markers.join(QLatin1String(", "))));
}

} // namespace kestrin
