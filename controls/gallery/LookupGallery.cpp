#include "controls/gallery/LookupGallery.h"

#include "app/DemoServer.h"
#include "lookup/RoGrid.h"
#include "platform/odbc/MSConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace kestrin {

LookupGalleryForm::LookupGalleryForm(const DemoServer& server) : m_properties(this)
{
    SetCaption(QStringLiteral("Kestrin control gallery: lookups"));
    resize(660, 480);
    m_pool.ApplicationName = "kestrin-gallery";
    m_pool.OnCreateConnection = [&server](TRoConnection* connection) {
        auto& native = *static_cast<TMSConnection*>(connection->Native().Connection());
        native.Server = server.Server();
        native.Username = DemoServer::Login();
        native.Password = server.Password();
        native.Database = QStringLiteral("ERP_Lookup");
    };
    TRoDataSourceInfo info;
    info.Name = QStringLiteral("Documents");
    info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate FROM tLookupDocuments");
    info.SearchFields = QStringLiteral("acKey|acName");
    info.KeyFields = QStringLiteral("acKey");
    info.Columns.FieldNames = QStringLiteral("acKey|acName|adDate|anQId");
    info.Columns.DisplayNames = QStringLiteral("Ključ|Naziv|Datum|Št.");
    info.Columns.Widths = QStringLiteral("90|300|130|80");
    m_properties.Lookup().UseDefinition(info);

    TRoGrid& grid = *m_properties.Lookup().Grid();
    grid.setParent(this);
    grid.setFont(font());
    grid.AdjustRowHeight();
    grid.setGeometry(8, 8, width() - 16, height() - 16);
    grid.show();

    TRoDataProviderOpenParams params;
    ResetOpenParams(params);
    params.Pool = &m_pool;
    params.DataSource = info;
    params.RecordLimit = RoAllRecords;
    m_properties.Lookup().DataProvider().Open(params);
}

bool LookupGalleryForm::WaitForRows(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_properties.Lookup().DataProvider().GetFetching()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void LookupGalleryForm::ShowSorted()
{
    TRoGrid& grid = *m_properties.Lookup().Grid();
    grid.HeaderClick(0, Qt::NoModifier);
    WaitForRows(60000);
    grid.HeaderClick(3, Qt::ShiftModifier);
    WaitForRows(60000);
    grid.FocusRow(2);
}

} // namespace kestrin
