/*
 * Sets up a widgets program's application-wide behaviour: a replaceable beep, the form font, and a
 * bridge between the platform core's screen cursor and Qt's override cursor stack.
 * SetUpWidgetsApplication runs the steps in order. Fonts are registered before FormFont asks for
 * Tahoma, so the narrowing fallback only runs when no Tahoma could be found. The beep hook lives
 * in one function-local static that Beep and SetBeepHook share.
 */
#include "platform/widgets/Application.h"

#include "platform/core/Cursor.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <utility>

namespace kestrin {

namespace {

TBeepHook& BeepHook()
{
    // Starts as an empty std::function, which tests false in Beep, so the Qt beep is used until a
    // hook is set.
    static TBeepHook hook;
    return hook;
}

} // namespace

void Beep()
{
    if (const TBeepHook& hook = BeepHook())
        hook();
    else
        QApplication::beep();
}

TBeepHook SetBeepHook(TBeepHook hook)
{
    // Hands back the old hook so that a test can put it back afterwards; setting an empty hook
    // restores QApplication::beep.
    return std::exchange(BeepHook(), std::move(hook));
}

bool RegisterFormFonts()
{
    const QString tahoma = QStringLiteral("Tahoma");
    // The folder is searched only when Tahoma is not already known.
    if (QFontDatabase::hasFamily(tahoma))
        return true;
    const QDir folder(QStringLiteral("/usr/share/wine/fonts"));
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "marlett.ttf", "webdings.ttf"}) {
        const QString path = folder.filePath(QLatin1String(file));
        // Missing files are skipped, and the result of each add is ignored; success is judged only
        // by the final family lookup.
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
    return QFontDatabase::hasFamily(tahoma);
}

QFont FormFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    // QFontInfo reports the family that was actually matched; when it equals the requested family,
    // Tahoma itself is in use and needs no narrowing.
    if (QFontInfo(font).family() == font.family())
        return font;
    // Another family stands in. It is narrowed until its letters take no more room than
    // Tahoma's, so that captions laid out for Tahoma still fit beside their controls.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    constexpr int tahomaWidth = 313; // the letters in Tahoma, 11 pixels
    constexpr int narrowest = 50;
    // Each pass lowers the stretch by one percent and measures again. The loop stops at the first
    // stretch whose letters fit in tahomaWidth, or at 50, so a font that never fits is left at
    // half width.
    for (int stretch = 100;
         stretch > narrowest && QFontMetrics(font).horizontalAdvance(letters) > tahomaWidth;)
        font.setStretch(--stretch);
    return font;
}

void InstallWidgetScreenCursor()
{
    // The first function reports the current cursor to the core and the second sets it. A wait
    // cursor stands for crHourGlass and a busy cursor for crSQLWait.
    InstallScreenCursorHook({
        [] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            if (!cursor)
                return TCursor::crDefault;
            // Any override other than the busy cursor reads back as crHourGlass.
            return cursor->shape() == Qt::BusyCursor ? TCursor::crSQLWait : TCursor::crHourGlass;
        },
        [](TCursor cursor) {
            // Override cursors stack, so every level is popped first. Each call then pushes at
            // most one cursor, and any other cursor value leaves the stack empty.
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
