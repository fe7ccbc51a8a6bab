/*
 * Checks the widget layer's helpers. TColor values turn into QColor with red in the low byte, and
 * system colour constants resolve through the application palette. StrToBool parsing is covered,
 * as are the screen cursor hook that drives Qt's override cursor and the form font and its
 * fallback. Each test that changes global application state (the palette, the cursor hook, the
 * registered fonts) puts it back before it ends.
 */
#include "platform/widgets/Colors.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Conversions.h"

#include "platform/core/Cursor.h"
#include "platform/core/Exceptions.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(ColorsTest, ColorValuesHoldRedInTheLowByte)
{
    struct Case
    {
        TColor color;
        QColor rgb;
    };
    // For example, 0xEFEAE6 yields red 0xE6, green 0xEA and blue 0xEF. The last case shows the top
    // byte 0x20 has no effect on the colour.
    const Case cases[] = {
        {0xEFEAE6, QColor(0xE6, 0xEA, 0xEF)},
        {clRed, QColor(255, 0, 0)},
        {clGreen, QColor(0, 128, 0)},
        {0xDCE1EB, QColor(0xEB, 0xE1, 0xDC)},
        {RGB(239, 236, 218), QColor(239, 236, 218)},
        {0x2012B8FD, QColor(0xFD, 0xB8, 0x12)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
    // RGB packs the same way: 239 (0xEF) goes in the low byte, 236 (0xEC) in the middle and 218
    // (0xDA) in the high byte.
    EXPECT_EQ(RGB(239, 236, 218), TColor(0xDAECEF));
}

TEST(ColorsTest, SystemColorsComeFromTheApplicationPalette)
{
    // The original palette is saved here and restored at the end, so later tests see it unchanged.
    const QPalette saved = QApplication::palette();
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(10, 11, 12));
    palette.setColor(QPalette::Active, QPalette::Dark, QColor(13, 14, 15));
    QApplication::setPalette(palette);

    // Each system colour reads one palette role. Button face reads Button, window reads Base, gray
    // text reads the disabled Text, and button shadow reads Dark.
    EXPECT_EQ(ColorToRGB(clBtnFace), QColor(1, 2, 3));
    EXPECT_EQ(ColorToRGB(clWindow), QColor(4, 5, 6));
    EXPECT_EQ(ColorToRGB(clHighlight), QColor(7, 8, 9));
    EXPECT_EQ(ColorToRGB(clGrayText), QColor(10, 11, 12));
    EXPECT_EQ(ColorToRGB(clBtnShadow), QColor(13, 14, 15));
    EXPECT_TRUE(IsSystemColor(clBtnFace));
    EXPECT_FALSE(IsSystemColor(0xFFFFFF));

    QApplication::setPalette(saved);
}

TEST(ConversionsTest, StrToBoolTakesNumbersAndTrueFalseInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"0", false}, {"-2", true}, {"0.0", false}, {"TRUE", true}, {"false", false},
    };
    // Any nonzero number is true, so "-2" is true and "0.0" is false. Empty text, "yes" and "T"
    // throw EConvertError.
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToBool(QString::fromLatin1(text)), value) << text;
    for (const char* bad : {"", "yes", "T"})
        EXPECT_THROW(StrToBool(QString::fromLatin1(bad)), EConvertError) << bad;
}

TEST(ApplicationTest, ScreenCursorHookDrivesTheOverrideCursor)
{
    // After this call, SetScreenCursor sets or removes Qt's override cursor. The empty hook
    // installed at the end undoes the link.
    InstallWidgetScreenCursor();

    // Hourglass maps to the wait cursor and SQL wait maps to the busy cursor. Default removes the
    // override entirely, leaving it null.
    SetScreenCursor(TCursor::crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(ScreenCursor(), TCursor::crHourGlass);

    SetScreenCursor(TCursor::crSQLWait);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_EQ(ScreenCursor(), TCursor::crSQLWait);

    SetScreenCursor(TCursor::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ScreenCursor(), TCursor::crDefault);
    InstallScreenCursorHook({});
}

TEST(ApplicationTest, FormFontIsTahomaElevenPixelsWhenRegistered)
{
    // The test is skipped when the form fonts cannot be registered.
    if (!RegisterFormFonts())
        GTEST_SKIP() << "fonts-wine is not installed";
    const QFont font = FormFont();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(font.pixelSize(), 11);
}

TEST(ApplicationTest, FormFontWithoutTahomaTakesNoMoreRoomThanTahoma)
{
    if (!RegisterFormFonts())
        GTEST_SKIP() << "fonts-wine is not installed";
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The same letters are measured twice: with the registered font, then with every application
    // font removed, so FormFont has to fall back. The fonts are registered again before any check.
    const int tahomaWidth = QFontMetrics(FormFont()).horizontalAdvance(letters);
    QFontDatabase::removeAllApplicationFonts();
    const QFont standIn = FormFont();
    const int standInWidth = QFontMetrics(standIn).horizontalAdvance(letters);
    const QString standInFamily = QFontInfo(standIn).family();
    const bool systemTahoma = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    RegisterFormFonts();
    // If the system has the font itself, the fallback is that same font, and nothing can be
    // compared.
    if (systemTahoma)
        GTEST_SKIP() << "Tahoma is installed on this machine";

    EXPECT_NE(standInFamily, QStringLiteral("Tahoma"));
    EXPECT_EQ(standIn.pixelSize(), 11);
    // The fallback keeps the 11-pixel size and its width must lie between 90% and 100% of the
    // registered font's. A 300-pixel run, for example, allows 270 to 300.
    EXPECT_LE(standInWidth, tahomaWidth);
    EXPECT_GE(standInWidth, tahomaWidth * 9 / 10) << "narrowed no more than needed";
}
