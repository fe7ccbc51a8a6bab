/*
 * Builds the lookups form over the demo server's documents in two independent ways. The combo box
 * finds rows through a module-wide pool and a data source registered by name. The grid, taken from
 * m_properties, is opened directly with the form's own m_pool and the same description from
 * Documents(). ConfigureConnection points every connection of both pools at the ERP_Lookup
 * database with the server's credentials. The remaining methods drive the form from outside:
 * waiting for the grid's fetch, sorting it, typing into the combo box and taking a picture.
 */
#include "controls/gallery/LookupGallery.h"

#include "app/DemoServer.h"
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBox.h"
#include "lookup/RoPopupWindow.h"
#include "platform/odbc/MSConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace kestrin {

namespace {

TRoDataSourceInfo Documents()
{
    TRoDataSourceInfo info;
    info.Name = QStringLiteral("Documents");
    info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate FROM tLookupDocuments");
    info.SearchFields = QStringLiteral("acKey|acName");
    info.KeyFields = QStringLiteral("acKey");
    info.ResultField = QStringLiteral("acKey");
    info.DisplayValue = QStringLiteral("[acKey] [acName]");
    info.Columns.FieldNames = QStringLiteral("acKey|acName|adDate|anQId");
    info.Columns.DisplayNames = QStringLiteral("Ključ|Naziv|Datum|Št.");
    info.Columns.Widths = QStringLiteral("90|300|130|80");
    return info;
}

void ConfigureConnection(TRoConnection* connection, const DemoServer& server)
{
    auto& native = *static_cast<TMSConnection*>(connection->Native().Connection());
    native.Server = server.Server();
    native.Username = DemoServer::Login();
    native.Password = server.Password();
    native.Database = QStringLiteral("ERP_Lookup");
}

} // namespace

LookupGalleryForm::LookupGalleryForm(const DemoServer& server) : m_properties(this)
{
    SetCaption(QStringLiteral("Kestrin control gallery: lookups"));
    resize(660, 520);
    m_pool.ApplicationName = "kestrin-gallery";
    // Both callbacks capture server by reference, so the server has to outlive the form and its
    // pools.
    m_pool.OnCreateConnection = [&server](TRoConnection* connection) {
        ConfigureConnection(connection, server);
    };
    const TRoDataSourceInfo info = Documents();

    // The combo box looks up through the module's pool, the data source by its registered name.
    auto pool = std::make_unique<TRoConnectionPool>();
    pool->ApplicationName = "kestrin-gallery";
    pool->OnCreateConnection = [&server](TRoConnection* connection) {
        ConfigureConnection(connection, server);
    };
    SetLookupConnectionPool(std::move(pool));
    // The data source is registered before the combo box is given info.Name below, and
    // unregistered by that name in the destructor.
    RegisterDataSource(info);
    m_comboBox = new TRoLookupComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("Lcb_Document"));
    m_comboBox->setFont(font());
    m_comboBox->EditLabel().SetCaption(QStringLiteral("Dokument:"));
    m_comboBox->SetBounds(80, 12, 320, 21);
    m_comboBox->Lookup().SetDataSource(info.Name);
    m_comboBox->Lookup().SetMatchMode(TRoMatchMode::mmAnywhere);
    m_comboBox->Lookup().SetMatchHighlight(true);
    m_comboBox->Properties().Popup.PopupSysPanelStyle = true;
    m_comboBox->Properties().Popup.PopupSizeable = true;
    // The options menu's button, as the application's control message asks for it.
    TRoControlButtonEvent controlButton(1 | 4);
    QCoreApplication::sendEvent(m_comboBox, &controlButton);

    m_properties.Lookup().UseDefinition(info);
    TRoGrid& grid = *m_properties.Lookup().Grid();
    grid.setParent(this);
    grid.setFont(font());
    grid.AdjustRowHeight();
    // After resize(660, 520), the grid fills the rest of the form with 8-pixel margins: it sits at
    // (8, 48) and is 644 x 464.
    grid.setGeometry(8, 48, width() - 16, height() - 56);
    grid.show();

    TRoDataProviderOpenParams params;
    // Defaults are set first, then the pool, source and record limit are overridden. The grid's
    // provider uses m_pool, not the module pool.
    ResetOpenParams(params);
    params.Pool = &m_pool;
    params.DataSource = info;
    params.RecordLimit = RoAllRecords;
    m_properties.Lookup().DataProvider().Open(params);
}

LookupGalleryForm::~LookupGalleryForm()
{
    // The combo box is deleted while its registered data source and the module pool still exist.
    delete m_comboBox;
    UnregisterDataSource(QStringLiteral("Documents"));
    SetLookupConnectionPool(nullptr);
}

bool LookupGalleryForm::WaitForRows(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Each pass handles events for up to 50 ms before the deadline is checked again.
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
    // Column 0 sorts first, then column 3 is added with Shift held. The results of both waits are
    // ignored, and each wait is capped at 60 s.
    grid.HeaderClick(0, Qt::NoModifier);
    WaitForRows(60000);
    grid.HeaderClick(3, Qt::ShiftModifier);
    WaitForRows(60000);
    grid.FocusRow(2);
}

bool LookupGalleryForm::TypeIntoComboBox(const QString& text, int timeoutMs)
{
    QLineEdit& inner = m_comboBox->InnerEdit();
    inner.setFocus(Qt::OtherFocusReason);
    // Each character is sent as a press and a release, with key code 0 and the character as text,
    // and handled synchronously by the inner line edit.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&inner, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&inner, &release);
    }
    const QDeadlineTimer deadline(timeoutMs);
    // Done only when the popup exists, is visible, and no typing is still pending in the combo
    // box's state.
    const auto shown = [this] {
        const TRoPopupEditPopupWindow* popup = m_comboBox->PopupWindow();
        return popup && popup->isVisible() &&
               !m_comboBox->State().testFlag(TRoLookupComboBoxState::TypingPending);
    };
    while (!shown()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Let the status line and the rows arriving behind the first screen be drawn.
    const QDeadlineTimer settle(500);
    // Always runs the full 500 ms, even when nothing is left to draw.
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

QPixmap LookupGalleryForm::Picture()
{
    TRoPopupEditPopupWindow* popup = m_comboBox->PopupWindow();
    QRect area = frameGeometry();
    // The captured area grows to cover the popup as well as the form with its frame.
    if (popup && popup->isVisible())
        area |= popup->geometry();
    QScreen* screen = this->screen();
    QPixmap shot =
        screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()) : QPixmap();
    if (!shot.isNull())
        return shot;
    // Without a screen to read, the form alone with the popup drawn onto it.
    QPixmap picture = grab();
    if (popup && popup->isVisible()) {
        QPainter painter(&picture);
        // The popup's global position is mapped into the form's coordinates to place the popup's
        // own grab.
        painter.drawPixmap(mapFromGlobal(popup->pos()), popup->grab());
    }
    return picture;
}

} // namespace kestrin
