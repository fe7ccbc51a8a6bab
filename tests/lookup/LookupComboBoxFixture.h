#pragma once

// A lookup combo box on an active form, looking up a kestrin-sandbox's 200,000 documents
// through the module's pool, driven by simulated keys and clicks on a clock the test moves.
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBox.h"
#include "lookup/RoPopupWindow.h"
#include "platform/core/ApplicationErrors.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Timer.h"
#include "provider/RoConnectionPool.h"
#include "tests/provider/LookupSandbox.h"

#include <QLineEdit>
#include <QTest>

namespace kestrin::test {

class LookupComboBoxTest : public LookupSandboxTest
{
protected:
    void SetUp() override
    {
        LookupSandboxTest::SetUp();
        if (IsSkipped())
            return;
        auto pool = std::make_unique<TRoConnectionPool>();
        ConfigurePool(*pool);
        SetLookupConnectionPool(std::move(pool));
        // Value: the key; text: the name ("Dobavnica 95-0001").
        RegisterDataSource(Documents(QStringLiteral("Documents"), QStringLiteral("acKey"),
                                     QStringLiteral("[acName]"), {}));
        // Free entry, valued by the key.
        RegisterDataSource(Documents(QStringLiteral("FreeDocuments"), QStringLiteral("acKey"),
                                     QStringLiteral("[acName]"), TRoFreeEntryMode::feUnbound));
        // Free entry, valued by the integer id.
        RegisterDataSource(Documents(QStringLiteral("FreeDocumentIds"), QStringLiteral("anQId"),
                                     QStringLiteral("[acKey]"), TRoFreeEntryMode::feUnbound));
        SetApplicationExceptionHandler(
            [this](const std::exception_ptr& error) { errors.append(ExceptionMessage(error)); });

        RegisterFormFonts();
        form.setFont(FormFont());
        form.SetBounds(0, 0, 500, 300);
        box = new TRoLookupComboBox(&form);
        box->setObjectName(QStringLiteral("Lcb_Document"));
        box->SetBounds(20, 20, 240, 21);
        after = new QLineEdit(&form);
        after->setGeometry(20, 200, 100, 21);
        box->Lookup().SetDataSource(QStringLiteral("Documents"));
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        box->InnerEdit().setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(box->InnerEdit().hasFocus());
    }

    void TearDown() override
    {
        // A fetch cancelled while the driver waits for the server can hang the provider's end;
        // the combo box goes once its fetch is done.
        if (box) {
            EXPECT_TRUE(FetchEnded());
        }
        delete box;
        SetApplicationExceptionHandler(nullptr);
        for (const char* name : {"Documents", "FreeDocuments", "FreeDocumentIds"})
            UnregisterDataSource(QString::fromLatin1(name));
        SetLookupConnectionPool(nullptr);
    }

    static TRoDataSourceInfo Documents(const QString& name, const QString& resultField,
                                       const QString& displayValue, TRoFreeEntryModes freeEntry)
    {
        TRoDataSourceInfo info;
        info.Name = name;
        info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate FROM tLookupDocuments");
        info.SearchFields = QStringLiteral("acKey|acName");
        info.KeyFields = resultField;
        info.ResultField = resultField;
        info.DisplayValue = displayValue;
        info.Columns.FieldNames = QStringLiteral("acKey|acName|anQId");
        info.Columns.Widths = QStringLiteral("80|200|60");
        info.FreeEntryModes = freeEntry;
        return info;
    }

    void Type(const QString& text) { QTest::keyClicks(&box->InnerEdit(), text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&box->InnerEdit(), key, modifiers);
    }
    // Types text, lets the typing pause run out and waits for the lookup's first rows.
    void TypeAndWait(const QString& text)
    {
        Type(text);
        clock.Advance(box->Lookup().TypingTimeout());
    }
    TRoGrid& Grid() { return *box->Lookup().Grid(); }
    TRoDataProvider& Provider() { return box->Lookup().DataProvider(); }
    bool PopupShowing() { return box->PopupWindow() && box->PopupWindow()->isVisible(); }
    // Waits, with the event loop running, for the background fetch to end. Tests let a fetch end
    // before they start another lookup: cancelling a fetch while the driver waits for the
    // server can hang the fetch thread.
    bool FetchEnded()
    {
        return ProcessEventsUntil([this] { return !Provider().GetFetching(); });
    }

    ManualTimerClock clock;
    TForm form;
    TRoLookupComboBox* box = nullptr;
    QLineEdit* after = nullptr;
    QStringList errors;
};

} // namespace kestrin::test
