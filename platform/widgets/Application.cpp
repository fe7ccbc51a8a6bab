#include "platform/widgets/Application.h"

#include "platform/core/Cursor.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

namespace kestrin {

bool RegisterFormFonts()
{
    static const bool tahoma = [] {
        const QDir folder(QStringLiteral("/usr/share/wine/fonts"));
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "marlett.ttf", "webdings.ttf"}) {
            const QString path = folder.filePath(QLatin1String(file));
            if (QFile::exists(path))
                QFontDatabase::addApplicationFont(path);
        }
        return QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    }();
    return tahoma;
}

QFont FormFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

void InstallWidgetScreenCursor()
{
    InstallScreenCursorHook({
        [] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            if (!cursor)
                return TCursor::crDefault;
            return cursor->shape() == Qt::BusyCursor ? TCursor::crSQLWait : TCursor::crHourGlass;
        },
        [](TCursor cursor) {
            while (QGuiApplication::overrideCursor())
                QGuiApplication::restoreOverrideCursor();
            if (cursor == TCursor::crHourGlass)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            else if (cursor == TCursor::crSQLWait)
                QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        },
    });
}

void SetUpWidgetsApplication()
{
    RegisterFormFonts();
    QApplication::setFont(FormFont());
    InstallWidgetScreenCursor();
}

} // namespace kestrin
