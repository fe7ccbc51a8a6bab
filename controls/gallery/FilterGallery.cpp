/*
 * Sets up the filter dialog page. The constructor installs three things: a lookup connection pool
 * whose connections point at the demo server's ERP_Lookup database, hooks that hand back a stored
 * filter text, and a data source description. It then creates the dialog over them. The pool and
 * hooks are global settings, set through SetLookupConnectionPool and RoHooks. The destructor
 * clears them again, but only after destroying the dialog. WaitForRows polls the data provider of
 * the dialog's search-pattern lookup until it stops fetching.
 */
#include "controls/gallery/FilterGallery.h"

#include "app/DemoServer.h"
#include "lookup/RoFilterDialog.h"
#include "lookup/RoLookupComboBox.h"
#include "platform/odbc/MSConnection.h"
#include "platform/widgets/Application.h"
#include "provider/RoConnectionPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace kestrin {

FilterGalleryPage::FilterGalleryPage(const DemoServer& server)
{
    auto pool = std::make_unique<TRoConnectionPool>();
    pool->ApplicationName = "kestrin-gallery";
    // The callback captures server by reference and runs for each connection the pool creates,
    // casting the connection's native object to TMSConnection.
    pool->OnCreateConnection = [&server](TRoConnection* connection) {
        auto& native = *static_cast<TMSConnection*>(connection->Native().Connection());
        native.Server = server.Server();
        native.Username = DemoServer::Login();
        native.Password = server.Password();
        native.Database = QStringLiteral("ERP_Lookup");
    };
    SetLookupConnectionPool(std::move(pool));

    const QString mark = QString(QChar(8)) + QStringLiteral("AND");
    // Whatever object asks, the hook returns the same settings text and reports it as found.
    m_hooks.OnLoadFilterSettings = [mark](QObject*, QString& text, bool& found) {
        text = FilterSettingsText({"(acName LIKE (gdtString) '%ar%') AND (anQId BETWEEN "
                                   "(gdtInteger) 1000 " +
                                       mark + " 1400)",
                                   QStringLiteral("Ključ"), QString(), false});
        found = true;
    };
    RoHooks = &m_hooks;

    TRoDataSourceInfo& info = m_filter.DataSource;
    info.Name = QStringLiteral("Documents");
    info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate FROM tLookupDocuments");
    info.SearchFields = QStringLiteral("acKey|acName");
    info.KeyFields = QStringLiteral("acKey");
    info.Columns.FieldNames = QStringLiteral("acKey|acName|adDate|anQId");
    info.Columns.DisplayNames = QStringLiteral("Ključ|Naziv|Datum|Št.");
    info.Columns.Widths = QStringLiteral("90|300|130|80");
    // The dialog is created only after m_filter's data source is filled, since the filter is
    // passed in here.
    m_dialog = std::make_unique<TRoFilterDialogForm>(nullptr, &m_control, nullptr, true, FormFont(),
                                                     m_filter);
    m_dialog->SetCaption(QStringLiteral("Kestrin control gallery: filter dialog"));
}

FilterGalleryPage::~FilterGalleryPage()
{
    // The dialog goes first, while the hooks and pool it was built with are still installed.
    m_dialog.reset();
    RoHooks = nullptr;
    SetLookupConnectionPool(nullptr);
}

bool FilterGalleryPage::WaitForRows(int timeoutMs)
{
    TRoDataProvider& provider = m_dialog->Lcb_SearchPattern->Lookup().DataProvider();
    const QDeadlineTimer deadline(timeoutMs);
    // Each pass handles events for up to 50 ms before the deadline is checked again.
    while (provider.GetFetching()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace kestrin
