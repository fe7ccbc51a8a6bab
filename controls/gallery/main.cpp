// kestrin-gallery: one window showing every kit control in its states, for a person to look at.
// With --screenshot FILE.png it saves the window as it is drawn and exits.
#include "app/DemoServer.h"
#include "controls/gallery/ContainerGallery.h"
#include "controls/gallery/FilterGallery.h"
#include "controls/gallery/GridGallery.h"
#include "controls/gallery/LookupGallery.h"
#include "controls/kvcxCheckBox.h"
#include "controls/kvcxCheckListBox.h"
#include "controls/kvcxGroupBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxMemo.h"
#include "lookup/RoFilterDialog.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Label.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QPixmap>

#include <cstdio>
#include <functional>

using namespace kestrin;

namespace {

// The controls page. Its constructor builds every section at fixed positions in a 1100 x 790
// window. The left column comes from its own builders; the column at x 660 and the grids at y 560
// come from the other gallery builders.
class GalleryForm : public TForm
{
public:
    GalleryForm()
    {
        SetCaption(QStringLiteral("Kestrin control gallery"));
        resize(1100, 790);
        BuildEdits();
        BuildCheckBoxes();
        BuildCheckListBox();
        BuildMemo();
        BuildContainerGallery(this, 660);
        BuildGridGallery(this, 560);
    }

    // Kept so that main can give this edit focus once the window is active. It stays null until
    // BuildEdits runs.
    TkvcxLabeledTextEdit* focusedEdit = nullptr;

private:
    TkvcxGroupBox* Group(const QString& caption, int left, int top, int width, int height)
    {
        auto* group = new TkvcxGroupBox(this);
        group->SetCaption(caption);
        group->SetBounds(left, top, width, height);
        return group;
    }

    // Every edit is 19 high; the caption and text are set after the bounds.
    TkvcxLabeledTextEdit* Edit(QWidget* parent, const QString& caption, int left, int top,
                               int width, const QString& text)
    {
        auto* edit = new TkvcxLabeledTextEdit(parent);
        edit->SetBounds(left, top, width, 19);
        edit->SetCaption(caption);
        edit->SetText(text);
        return edit;
    }

    void BuildEdits()
    {
        TkvcxGroupBox* group = Group(QStringLiteral("Labeled text edits"), 8, 8, 310, 274);
        // The edits in the first column start at x 96 and are 24 apart in y (30, 54, 78, 102,
        // 126). The suite edit fills the slot at 150, and the label-position samples sit lower, at
        // 198 and 244.
        Edit(group, QStringLiteral("Unfocused"), 96, 30, 196, QStringLiteral("Painted text"));
        focusedEdit =
            Edit(group, QStringLiteral("Focused"), 96, 54, 196, QStringLiteral("Inner editor"));
        Edit(group, QStringLiteral("Disabled"), 96, 78, 196, QStringLiteral("Not available"))
            ->setEnabled(false);
        Edit(group, QStringLiteral("Read only"), 96, 102, 196, QStringLiteral("Fixed value"))
            ->SetReadOnly(true);
        TkvcxLabeledTextEdit* password =
            Edit(group, QStringLiteral("Password"), 96, 126, 196, QStringLiteral("secret"));
        password->Properties().SetEchoMode(TcxEditEchoMode::eemPassword);

        TkvcxLabeledTextEdit* above =
            Edit(group, QStringLiteral("Label above"), 16, 198, 130, QStringLiteral("Above"));
        above->SetLabelPosition(TkvcxLabelPosition::lpoAbove);
        above->SetLabelSpacing(3);
        TkvcxLabeledTextEdit* below =
            Edit(group, QStringLiteral("Label below"), 162, 198, 130, QStringLiteral("Below"));
        below->SetLabelPosition(TkvcxLabelPosition::lpoBelow);
        below->SetLabelSpacing(3);
        TkvcxLabeledTextEdit* right =
            Edit(group, QStringLiteral("Label right"), 16, 244, 130, QStringLiteral("Right"));
        right->SetLabelPosition(TkvcxLabelPosition::lpoRight);
        right->SetLabelSpacing(3);

        // A plain suite editor keeps the suite's own style, for comparison.
        auto* suiteLabel = new TLabel(group);
        suiteLabel->SetCaption(QStringLiteral("Suite edit"));
        auto* suiteEdit = new TcxTextEdit(group);
        suiteEdit->SetBounds(96, 150, 196, 21);
        suiteEdit->SetText(QStringLiteral("Default"));
        suiteLabel->SetTransparent(true);
        suiteLabel->SetBounds(suiteEdit->Left() - suiteLabel->Width() - 3,
                              suiteEdit->Top() + (suiteEdit->Height() - suiteLabel->Height()) / 2,
                              suiteLabel->Width(), suiteLabel->Height());
    }

    void BuildCheckBoxes()
    {
        TkvcxGroupBox* group = Group(QStringLiteral("Check boxes"), 326, 8, 326, 130);
        // Each box is 150 x 21. The left column is at x 14, the right column at x 168, and the
        // rows at y 24, 48 and 72.
        const auto box = [group](const QString& caption, int left, int top) {
            auto* checkBox = new TkvcxCheckBox(group);
            checkBox->SetBounds(left, top, 150, 21);
            checkBox->SetCaption(caption);
            return checkBox;
        };
        box(QStringLiteral("Unchecked"), 14, 24);
        box(QStringLiteral("Checked"), 14, 48)->SetChecked(true);
        TkvcxCheckBox* grayed = box(QStringLiteral("Grayed"), 14, 72);
        // The grayed state is allowed on this box before the box is set to it.
        grayed->Properties().SetAllowGrayed(true);
        grayed->SetState(TcxCheckBoxState::cbsGrayed);
        TkvcxCheckBox* disabled = box(QStringLiteral("Disabled"), 168, 24);
        disabled->SetChecked(true);
        disabled->setEnabled(false);
        box(QStringLiteral("Read only"), 168, 48)->SetReadOnly(true);
        // The second constructor argument makes this box the in-place kind that the note below
        // describes.
        auto* inPlace = new TkvcxCheckBox(group, true);
        inPlace->SetBounds(168, 72, 150, 21);
        inPlace->SetCaption(QStringLiteral("In place: double click"));
        inPlace->SetChecked(true);
        auto* note = new TLabel(group);
        note->SetTransparent(true);
        note->SetCaption(QStringLiteral("In-place check boxes change on a double click only."));
        note->SetBounds(16, 102, note->Width(), note->Height());
    }

    void BuildCheckListBox()
    {
        TkvcxGroupBox* group = Group(QStringLiteral("Check list box"), 326, 146, 326, 136);
        auto* list = new TkvcxCheckListBox(group);
        list->SetAlign(TAlign::alClient);
        TcxCheckListBoxItems& items = list->Items();
        // The adds are bracketed by BeginUpdate and EndUpdate. The checks by index follow, so
        // indexes 1 and 4 tick Accounting2024 and Sales.
        items.BeginUpdate();
        for (const char* name :
             {"Accounting2023", "Accounting2024", "Inventory", "Payroll", "Sales", "Warehouse"})
            items.Add(QString::fromLatin1(name));
        items.EndUpdate();
        items.SetChecked(1, true);
        items.SetChecked(4, true);
    }

    void BuildMemo()
    {
        TkvcxGroupBox* group = Group(QStringLiteral("Memo"), 8, 290, 644, 148);
        auto* memo = new TkvcxMemo(group);
        memo->SetAlign(TAlign::alClient);
        // Lines are added in order, and the leading spaces are kept as part of the text.
        for (const char* line :
             {"Connecting to: Accounting2024", "     Analytics parameters changed.",
              "Connecting to: Sales", "     CONNECTION ERROR: Login failed.",
              "Changing OLAP data has finished."})
            memo->Lines().Add(QString::fromLatin1(line));
    }
};

// Waits, with the event loop running, until the window is active (or a few seconds passed).
void WaitUntilActive(QWidget& window)
{
    // Returns as soon as the window is active or after 3 seconds; the caller is not told which
    // happened.
    window.activateWindow();
    const QDeadlineTimer deadline(3000);
    while (!window.isActiveWindow() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A sandbox of its own for a page; nullptr, with the reason said, when it cannot start.
std::unique_ptr<DemoServer> StartPageServer()
{
    // Only std::exception is caught and reported; any other exception passes on to the caller.
    try {
        return DemoServer::Start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrin-gallery: %s\n", error.what());
        return nullptr;
    }
}

// Saves the window's picture once what is pending is painted; the exit status.
int SavePicture(const std::function<QPixmap()>& picture, const QString& file)
{
    // Five rounds of event processing let pending events run before the picture callback is
    // called.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The file is saved as PNG whatever its extension. The exit status is 1 when saving fails.
    if (!picture().save(file, "PNG")) {
        std::fprintf(stderr, "kestrin-gallery: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

// The lookups page over a sandbox of its own; with a file, saved there once the rows are in,
// after typing `typed` into its combo box when it is not empty.
int RunLookupsPage(const QString& file, const QString& typed)
{
    // The server is declared before the form, so it is destroyed after it; the form's connection
    // callbacks refer to it.
    const std::unique_ptr<DemoServer> server = StartPageServer();
    if (!server)
        return 1;
    LookupGalleryForm form(*server);
    form.show();
    WaitUntilActive(form);
    // Allows up to two minutes for the grid's first fetch of rows.
    if (!form.WaitForRows(120000)) {
        std::fprintf(stderr, "kestrin-gallery: the lookup's rows did not arrive\n");
        return 1;
    }
    form.ShowSorted();
    if (!typed.isEmpty() && !form.TypeIntoComboBox(typed, 60000)) {
        std::fprintf(stderr, "kestrin-gallery: the combo box's popup did not show\n");
        return 1;
    }
    // Without a file, the form stays open under the application's event loop, and the sandbox
    // lives until that loop returns.
    if (file.isEmpty())
        return QApplication::exec();
    return SavePicture([&form] { return form.Picture(); }, file);
}

// The filter dialog over a sandbox of its own, with its stored criteria; with a file, saved
// there once the rows are in.
int RunFilterPage(const QString& file)
{
    const std::unique_ptr<DemoServer> server = StartPageServer();
    if (!server)
        return 1;
    FilterGalleryPage page(*server);
    TRoFilterDialogForm& dialog = page.Dialog();
    dialog.show();
    WaitUntilActive(dialog);
    if (!page.WaitForRows(120000)) {
        std::fprintf(stderr, "kestrin-gallery: the filter dialog's rows did not arrive\n");
        return 1;
    }
    // Without a file, the dialog runs modally and the exit status is 0 however it is closed.
    if (file.isEmpty()) {
        dialog.ShowModal();
        return 0;
    }
    // Only the dialog widget itself is grabbed, not the screen around it.
    return SavePicture([&dialog] { return dialog.grab(); }, file);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrin-gallery"));
    SetUpWidgetsApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every control of the kit."));
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window to <file> and exit."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    // The page defaults to controls, and any value other than lookups or filter also shows the
    // controls page.
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("Show <page> (controls, lookups or filter)."),
                                  QStringLiteral("page"), QStringLiteral("controls"));
    parser.addOption(page);
    const QCommandLineOption type(QStringLiteral("type"),
                                  QStringLiteral("Type <text> into the lookups page's combo box."),
                                  QStringLiteral("text"));
    parser.addOption(type);
    parser.process(app);
    // The screenshot value is passed only when the option was given; an empty string means the
    // page is shown interactively. The type text is used only by the lookups page.
    if (parser.value(page) == QLatin1String("lookups"))
        return RunLookupsPage(parser.isSet(screenshot) ? parser.value(screenshot) : QString(),
                              parser.value(type));
    if (parser.value(page) == QLatin1String("filter"))
        return RunFilterPage(parser.isSet(screenshot) ? parser.value(screenshot) : QString());

    GalleryForm form;
    form.show();
    WaitUntilActive(form);
    // Focus and the forced button states are applied only after WaitUntilActive, the order that
    // ShowTransientButtonStates asks for.
    form.focusedEdit->setFocus(Qt::TabFocusReason);
    ShowTransientButtonStates();
    if (!parser.isSet(screenshot))
        return app.exec();

    // The whole form is grabbed from the widget, unlike the lookups page's screen capture.
    return SavePicture([&form] { return form.grab(); }, parser.value(screenshot));
}
