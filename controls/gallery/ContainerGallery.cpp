/*
 * Builds the button, panel and page-control sections of the gallery window out of the kit's
 * controls, each section made of positioned children inside a group box or page control.
 * BuildContainerGallery calls the three builders in turn. The buttons and panels take their column
 * from `left`, while the page control sits at a fixed place at the bottom left of the window. The
 * button builder keeps the hot and pressed buttons in two file-level guarded pointers.
 * ShowTransientButtonStates later reads those pointers to push the two buttons into their states
 * with synthetic events, so it does nothing until BuildContainerGallery has run.
 */
#include "controls/gallery/ContainerGallery.h"

#include "controls/kvcxButton.h"
#include "controls/kvcxGroupBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxPanel.h"
#include "controls/kvcxPc.h"
#include "platform/widgets/Label.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace kestrin {

namespace {

// Guarded pointers become null if the button they point to is deleted, which is why
// ShowTransientButtonStates tests them before sending events.
QPointer<TkvcxButton> hotButton;
QPointer<TkvcxButton> pressedButton;

TkvcxGroupBox* Group(QWidget* parent, const QString& caption, const QRect& bounds)
{
    auto* group = new TkvcxGroupBox(parent);
    group->SetCaption(caption);
    group->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    return group;
}

// A glyph of `count` 16 x 16 images side by side on magenta: a disc in each image's colour.
TBitmap DiscGlyph(std::initializer_list<QColor> colors)
{
    // The width grows by 16 per colour. Two colours give a 32 x 16 image with discs at x 2 and 18,
    // each 11 pixels across with a dark grey outline.
    QImage image(16 * int(colors.size()), 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    int left = 0;
    for (const QColor& color : colors) {
        painter.setPen(QColor(0x40, 0x40, 0x40));
        painter.setBrush(color);
        painter.drawEllipse(left + 2, 2, 11, 11);
        left += 16;
    }
    return TBitmap(image);
}

// Lays out two rows of five 75 x 25 buttons inside a 432 x 112 group. The rows are at y 26 and 70,
// and the columns are 83 apart (14, 97, 180, 263, 346), so the last column ends at 421, inside the
// group's width.
void BuildButtons(QWidget* window, int left)
{
    TkvcxGroupBox* group = Group(window, QStringLiteral("Buttons"), {left, 8, 432, 112});
    const auto button = [group](const QString& caption, int x, int y) {
        auto* b = new TkvcxButton(group);
        b->SetBounds(x, y, 75, 25);
        b->SetCaption(caption);
        return b;
    };
    button(QStringLiteral("&Normal"), 14, 26);
    // The hot and pressed buttons are remembered so their states can be forced once the window is
    // shown.
    hotButton = button(QStringLiteral("&Hot"), 97, 26);
    pressedButton = button(QStringLiteral("&Pressed"), 180, 26);
    button(QStringLiteral("&Disabled"), 263, 26)->setEnabled(false);
    button(QStringLiteral("De&fault"), 346, 26)->SetDefault(true);

    TkvcxButton* glyph = button(QStringLiteral("&Glyph"), 14, 70);
    // This glyph holds two discs side by side; the other glyphs hold one.
    glyph->SetGlyph(DiscGlyph({QColor(0x3C, 0xB4, 0x4B), QColor(0xF5, 0x82, 0x31)}));
    TkvcxButton* disabledGlyph = button(QStringLiteral("Gl&yph"), 97, 70);
    disabledGlyph->SetGlyph(DiscGlyph({QColor(0x3C, 0xB4, 0x4B)}));
    disabledGlyph->setEnabled(false);
    TkvcxButton* right = button(QStringLiteral("&Right"), 180, 70);
    right->SetGlyph(DiscGlyph({QColor(0x43, 0x63, 0xD8)}));
    right->SetLayout(TButtonLayout::blGlyphRight);
    button(QStringLiteral("No &edge"), 263, 70)->SetWhiteBorder(false);

    // A button bound to an action takes its caption and its image.
    auto* images = new TImageList(16, 16, group);
    // The image is premultiplied ARGB filled with transparency, so only the 10 x 10 square drawn
    // below is opaque.
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.fillRect(3, 3, 10, 10, QColor(0xE6, 0x19, 0x4B));
    }
    // This is the list's only image, the one that SetImageIndex(0) below points at.
    images->AddMasked(TBitmap(icon), 0);
    auto* actions = new TActionList(group);
    actions->SetImages(images);
    auto* action = new TAction(group);
    // The action reaches the image list through its action list, which is why the action list gets
    // the images rather than the action.
    action->SetActionList(actions);
    action->SetCaption(QStringLiteral("&Action"));
    action->SetImageIndex(0);
    button(QString(), 346, 70)->SetAction(action);
}

// Has the same shape as Group, but sets the panel type before the caption.
TkvcxPanel* Panel(QWidget* parent, const QString& caption, const QRect& bounds, TkvcxPanelType type)
{
    auto* panel = new TkvcxPanel(parent);
    panel->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    panel->SetPanelType(type);
    panel->SetCaption(caption);
    return panel;
}

// Panels sit in three columns 132 wide at x 14, 150 and 286, so the last ends at 418 inside the
// 432-wide group. Rows are 48 apart starting at y 24, and a 41-high panel leaves a 7-pixel gap
// between rows.
void BuildPanels(QWidget* window, int left)
{
    TkvcxGroupBox* group = Group(window, QStringLiteral("Panels"), {left, 128, 432, 424});
    const int w = 132;
    const int h = 41;
    const int x[] = {14, 150, 286};
    Panel(group, QStringLiteral("ptNone"), {x[0], 24, w, h}, TkvcxPanelType::ptNone);
    Panel(group, QStringLiteral("ptMain"), {x[1], 24, w, h}, TkvcxPanelType::ptMain);
    Panel(group, QStringLiteral("ptSub"), {x[2], 24, w, h}, TkvcxPanelType::ptSub);
    Panel(group, QStringLiteral("ptDivisor"), {x[0], 72, w, h}, TkvcxPanelType::ptDivisor);
    Panel(group, QStringLiteral("ptToolBar"), {x[1], 72, w, h}, TkvcxPanelType::ptToolBar);
    Panel(group, QStringLiteral("ptOffice11"), {x[2], 72, w, h}, TkvcxPanelType::ptOffice11);

    TkvcxPanel* flat =
        Panel(group, QStringLiteral("Flat borders"), {x[0], 120, w, h}, TkvcxPanelType::ptNone);
    flat->SetBorders(AllPanelBorders);
    TkvcxPanel* etched =
        Panel(group, QStringLiteral("Etched borders"), {x[1], 120, w, h}, TkvcxPanelType::ptNone);
    etched->SetBorder3D(true);
    TkvcxPanel* checked =
        Panel(group, QStringLiteral("Checked"), {x[2], 120, w, h}, TkvcxPanelType::ptOffice11);
    checked->SetChecked(true);

    // The width is twice the column width plus the gap: 268 spans from x 14 to 282, covering the
    // first two columns.
    TkvcxPanel* header =
        Panel(group, QString(), {x[0], 168, 268, 114}, TkvcxPanelType::ptSubWithHeader);
    header->SetHeaderCaption(QStringLiteral("Sub panel with &header"));
    auto* edit = new TkvcxLabeledTextEdit(header);
    edit->SetBounds(60, 40, 190, 19);
    edit->SetCaption(QStringLiteral("Server"));
    edit->SetText(QStringLiteral("localhost"));
    auto* note = new TLabel(header);
    note->SetTransparent(true);
    note->SetCaption(QStringLiteral("Alt+H focuses the first child."));
    // The label keeps the size it has after its caption is set; only its position is given here.
    note->SetBounds(12, 72, note->Width(), note->Height());

    TkvcxPanel* clickable =
        Panel(group, QStringLiteral("Hot colours"), {x[2], 168, w, h}, TkvcxPanelType::ptNone);
    clickable->SetHotColor(0xC4EEF7);
    clickable->SetOptions(TqxPanelOption::ppoHotColors | TqxPanelOption::ppoClickable);
    TkvcxPanel* gradient =
        Panel(group, QStringLiteral("Gradient"), {x[2], 216, w, 66}, TkvcxPanelType::ptCustom);
    gradient->SetColor(0xFFFFFF);
    gradient->SetColorTo(0xBEAF9D);
    gradient->SetOptions(TqxPanelOption::ppoGradient);
    gradient->SetBorders(TkvcxPanelBorder::bBottom | TkvcxPanelBorder::bTop);
    gradient->SetBorder3D(true);

    TkvcxPanel* centred =
        Panel(group, QStringLiteral("Centred caption"), {x[0], 296, w, h}, TkvcxPanelType::ptMain);
    centred->SetAlignment(TAlignment::taCenter);
    // Starts at x 150 and is 268 wide, so it covers the second and third columns, ending at 418.
    TkvcxPanel* office = Panel(group, QString(), {x[1], 296, 268, 114}, TkvcxPanelType::ptNone);
    office->SetHeaderPanelType(TkvcxPanelType::ptOffice11);
    office->SetHeaderVisible(true);
    office->SetHeaderCaption(QStringLiteral("Office header, etched"));
    office->SetBorder3D(true);
    TkvcxPanel* single = Panel(group, QStringLiteral("Single border"), {x[0], 344, w, 66},
                               TkvcxPanelType::ptToolBar);
    single->SetBorderStyle(TBorderStyle::bsSingle);
}

// The page control is placed at a fixed x 8, not at `left`. It spans y 446 to 552, the same bottom
// edge as the panels group (128 + 424).
void BuildPageControl(QWidget* window)
{
    auto* pages = new TkvcxPageControl(window);
    pages->SetBounds(8, 446, 644, 106);
    pages->SetShowMinimizeButton(true);
    // Each of the four tab sheets gets one label, placed 8 pixels inside the sheet's client
    // rectangle.
    for (const char* caption : {"Databases", "Parameters", "Log", "Settings"}) {
        auto* page = new TkvcxTabSheet(pages);
        page->SetCaption(QString::fromLatin1(caption));
        auto* label = new TLabel(page);
        label->SetTransparent(true);
        label->SetCaption(QStringLiteral("Page \"%1\": the minimize button sits at the left end "
                                         "of the tab row.")
                              .arg(QString::fromLatin1(caption)));
        const QRect client = page->ClientRect();
        label->SetBounds(client.left() + 8, client.top() + 8, label->Width(), label->Height());
    }
    // Index 1 makes the second sheet, Parameters, the one shown first.
    pages->SetActivePage(pages->Pages(1));
}

} // namespace

void BuildContainerGallery(QWidget* window, int left)
{
    BuildButtons(window, left);
    BuildPanels(window, left);
    BuildPageControl(window);
}

// The events go through sendEvent, so each is handled before this returns. Only a press is sent to
// the pressed button, with no release after it. The point (5, 5) lies inside the 75 x 25 buttons.
void ShowTransientButtonStates()
{
    if (hotButton) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(hotButton, &enter);
    }
    if (pressedButton) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pressedButton, &press);
    }
}

} // namespace kestrin
