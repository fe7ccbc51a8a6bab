#pragma once

#include "platform/odbc/DADataSet.h"
#include "platform/odbc/MSConnection.h"

namespace kestrin {

using TMSDataSetOptions = TDADataSetOptions;

enum class TMSCursorType { ctDefaultResultSet, ctStatic, ctKeyset, ctDynamic, ctBaseTable };

// A dataset on a SQL Server connection.
class TCustomMSDataSet : public TCustomDADataSet
{
    Q_OBJECT
public:
    explicit TCustomMSDataSet(QObject* owner = nullptr) : TCustomDADataSet(owner) {}

    TMSCursorType CursorType = TMSCursorType::ctDefaultResultSet;
};

class TMSQuery : public TCustomMSDataSet
{
    Q_OBJECT
public:
    explicit TMSQuery(QObject* owner = nullptr) : TCustomMSDataSet(owner) {}
};

// Calls a stored procedure with Params in their order. The parameters are the ones the server
// describes: read when the name is set on a connected connection, else before the first call.
class TMSStoredProc : public TCustomMSDataSet
{
    Q_OBJECT
public:
    explicit TMSStoredProc(QObject* owner = nullptr) : TCustomMSDataSet(owner) {}

    const QString& StoredProcName() const { return m_storedProcName; }
    void SetStoredProcName(const QString& name);
    void ExecProc();

private:
    void ReadParameters();

    QString m_storedProcName;
    bool m_parametersRead = false;
};

} // namespace kestrin
