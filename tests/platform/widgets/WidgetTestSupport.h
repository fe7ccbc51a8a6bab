#pragma once

// Mouse input as the platform delivers it, and a form to put controls on, for widget tests of
// the toolkit and the kit.
#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace kestrin::test {

inline void SendMouse(QWidget* widget, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void Click(QWidget* widget)
{
    SendMouse(widget, QEvent::MouseButtonPress);
    SendMouse(widget, QEvent::MouseButtonRelease);
}

// Press, release, then the double click that stands for the second press, and its release.
inline void DoubleClick(QWidget* widget)
{
    Click(widget);
    SendMouse(widget, QEvent::MouseButtonDblClick);
    SendMouse(widget, QEvent::MouseButtonRelease);
}

// Takes the registered form fonts away for one test, so that the font standing in for Tahoma is
// used, as on a machine without fonts-wine; where Tahoma is one of the system's own fonts the
// test is skipped.
class WithoutFormFonts : public testing::Test
{
protected:
    void SetUp() override
    {
        QFontDatabase::removeAllApplicationFonts();
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            GTEST_SKIP() << "Tahoma is installed on this machine";
    }
    void TearDown() override { RegisterFormFonts(); }
};

// A form in the font the forms are laid out for; Activate shows it and waits until it is active.
class FormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterFormFonts();
        form.setFont(FormFont());
        form.SetBounds(0, 0, 400, 300);
    }

    void Activate()
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    TForm form;
};

} // namespace kestrin::test
