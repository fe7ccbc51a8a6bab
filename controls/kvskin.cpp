/*
 * Builds the kit's shared look once per process. That look is two edit style controllers, the
 * ribbon and form skins and the grid-mode registry, all members of one module object that is
 * created while the library's statics initialize. Creating the module also swaps a fixed list of
 * the suite's built-in texts for replacements. The free accessors hand out references to those
 * members, and KitEditorSetUp ties each new editor to the standard controller through the skin
 * manager.
 */
#include "controls/kvskin.h"

#include "controls/kvSkinManager.h"
#include "platform/widgets/Control.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/SuiteTexts.h"

#include <QPainter>

#include <optional>

// Resources of a static library are registered by hand, outside any namespace.
static void InitControlsResources()
{
    Q_INIT_RESOURCE(controls);
}

namespace kestrin {

namespace {

// Each row pairs an original suite text with the text shown in its place, and ReplaceSuiteText is
// called once per row in table order. Both sides go through fromUtf8 because the replacements
// contain non-ASCII characters.
void ReplaceSuiteTexts()
{
    static const char* const texts[][2] = {
        {"Clear", "Zbriši"},
        {"Now", "Zdaj"},
        {"OK", "Potrdi"},
        {"Today", "Danes"},
        {"Invalid Date", "Neveljaven datum"},
        {"Click here to add a new row", "Vnos novega zapisa"},
        {"<No data to display>", "<Ni podatkov>"},
        {"Drag a column header here to group by that column",
         "Povlecite sem stolpec za grupiranje po izbranem stolpcu"},
        {"Confirm", "Potrdi"},
        {"Delete record?", "Ste prepričani, da želite izbrisati zapis?"},
        {"Delete all selected records?", "Ali želite izbrisati vse zapise?"},
        {"Sort Ascending", "Uredi naraščajoče"},
        {"Sort Descending", "Uredi padajoče"},
        {"Clear Sorting", "Neurejeno"},
        {"Group By This Field", "Grupiraj po tem stolpcu"},
        {"Remove from grouping", "Odstrani iz grupiranja"},
        {"Group By Box", "Vrstica za grupiranje"},
        {"Alignment", "Poravnava"},
        {"Align Left", "Poravnaj levo"},
        {"Align Right", "Poravnaj desno"},
        {"Align Center", "Poravnaj sredinsko"},
        {"Remove This Column", "Odstrani ta stolpec"},
        {"Field Chooser", "Izbira stolpcev"},
        {"Best Fit", "Najboljše ujemanje"},
        {"Best Fit (all columns)", "Najboljše ujemanje (vsi stolpci)"},
        {"Footer", "Noga"},
        {"Group Footers", "Noga za grupo"},
    };
    for (const auto& [text, replacement] : texts)
        ReplaceSuiteText(QString::fromUtf8(text), QString::fromUtf8(replacement));
}

TcxEditStyleValues StandardStyle()
{
    TcxEditStyleValues style;
    style.BorderStyle = TcxEditBorderStyle::ebs3D;
    style.ButtonStyle = TcxEditButtonStyle::btsSimple;
    style.ButtonTransparency = TcxEditButtonTransparency::ebtAlways;
    style.Color = 0xEFEAE6;
    style.LookAndFeel = {TcxLookAndFeelKind::lfFlat, false};
    style.PopupBorderStyle = TcxEditPopupBorderStyle::epbsDefault;
    style.Shadow = false;
    return style;
}

// Only border, look and feel and shadow are set here; every other value keeps the
// TcxEditStyleValues default, unlike in the standard style.
TcxEditStyleValues BorderlessStyle()
{
    TcxEditStyleValues style;
    style.BorderStyle = TcxEditBorderStyle::ebsNone;
    style.LookAndFeel = {TcxLookAndFeelKind::lfUltraFlat, false};
    style.Shadow = false;
    return style;
}

// What the module sets up when it starts, freed when it ends.
struct SkinModule
{
    // Members are built before this body runs, so the skins and the registry already exist when
    // the texts are replaced and the controllers styled.
    SkinModule()
    {
        ReplaceSuiteTexts();
        standard.SetStyle(StandardStyle());
        standard.SetFocusedColor(RGB(239, 236, 218));
        borderless.SetStyle(BorderlessStyle());
    }

    TcxEditStyleController standard;
    TcxEditStyleController borderless;
    TkvRibbonSkin ribbonSkin;
    TkvFormSkin formSkin;
    TdummyObj gridModes;
};

SkinModule& Module()
{
    // A function-local static is built on first use and thread-safely, so a caller from another
    // static initializer still gets a finished module.
    static SkinModule module;
    return module;
}

// Forces the module into being while this unit's statics initialize rather than at the first
// accessor call; the flag itself is never read.
[[maybe_unused]] const bool moduleStarted = (Module(), true);

std::optional<QString> GridModeKey(const QObject* view)
{
    const QObject* owner = OwnerOf(view);
    if (!owner)
        return std::nullopt;
    // For owner "Main" and view "tvOrders" the key is "Main.tvOrders".
    return owner->objectName() + QLatin1Char('.') + view->objectName();
}

} // namespace

TcxEditStyleController& StandardEditStyleController()
{
    return Module().standard;
}

TcxEditStyleController& BorderlessEditStyleController()
{
    return Module().borderless;
}

void KitEditorSetUp(TcxCustomEdit* editor, bool heightRule)
{
    // With the rule on, an editor 21 high stops auto-sizing and becomes 19 high; one 23 high is
    // left as it is.
    if (heightRule && editor->Height() < 23) {
        editor->SetAutoSize(false);
        editor->SetHeight(19);
    }
    TkvSkinManager::RegisterEditor(editor, &StandardEditStyleController());
}

TkvRibbonSkin::TkvRibbonSkin()
    : TdxBlackRibbonSkin(QStringLiteral("MorVane"), QStringLiteral(":/KVSKINRIBBON"),
                         QStringLiteral(":/KVSKINFORM"))
{
    InitControlsResources();
}

TColor TkvRibbonSkin::GetPartColor(int part, int state) const
{
    // The listed parts get fixed colours. Parts 10131 and 10138 are fixed only in state 0 and
    // otherwise fall back to the black skin, as every unlisted part does.
    switch (part) {
    case 455:
    case 456:
    case 457:
    case 10065:
    case 10066:
        return 0xAA9A89;
    case 10018:
        return 0x808080;
    case 10130:
        return 0xFFFFFF;
    case 10131:
        return state == 0 ? 0xFFFFFF : TdxBlackRibbonSkin::GetPartColor(part, state);
    case 10132:
        return 0x595453;
    case 10133:
    case 10134:
        return 0x5C534C;
    case 10138:
        return state == 0 ? 0x595453 : TdxBlackRibbonSkin::GetPartColor(part, state);
    default:
        return TdxBlackRibbonSkin::GetPartColor(part, state);
    }
}

void TkvRibbonSkin::DrawSeparator(QPainter& painter, const QRect& rect) const
{
    DrawTwoToneLine(painter, rect, 0x808080, 0xDCE1EB);
}

TColor TkvFormSkin::GetPartColor(int part, int state) const
{
    // Only part 10018 differs from the ribbon skin; every other part still goes through
    // TkvRibbonSkin's overrides first.
    return part == 10018 ? 0xE6E1D7 : TkvRibbonSkin::GetPartColor(part, state);
}

const TkvRibbonSkin& KitRibbonSkin()
{
    return Module().ribbonSkin;
}

const TkvFormSkin& KitFormSkin()
{
    return Module().formSkin;
}

bool TdummyObj::IsGridMode(const QObject* view) const
{
    const std::optional<QString> key = GridModeKey(view);
    // A view whose key is null reads as not in grid mode. Keys compare without regard to case, so
    // names that differ only in case match.
    return key && m_keys.contains(*key);
}

void TdummyObj::SetGridMode(const QObject* view, bool gridMode)
{
    const std::optional<QString> key = GridModeKey(view);
    if (!key)
        return;
    if (gridMode)
        m_keys.insert(*key);
    else
        m_keys.erase(*key);
}

TdummyObj& GridModeRegistry()
{
    return Module().gridModes;
}

} // namespace kestrin
