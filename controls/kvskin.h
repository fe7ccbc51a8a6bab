#pragma once

#include "platform/widgets/EditStyle.h"
#include "platform/widgets/RibbonSkin.h"

#include <QString>

#include <set>

class QObject;

namespace kestrin {

class TcxCustomEdit;

// The kit's edit styles: the standard one that every kit editor gets, and a borderless one.
TcxEditStyleController& StandardEditStyleController();
TcxEditStyleController& BorderlessEditStyleController();

// The set-up every kit editor runs from its constructor. With the height rule on, an editor
// lower than 23 pixels stops sizing itself and becomes 19 high; then it is registered with the
// skin manager with the standard edit style.
void KitEditorSetUp(TcxCustomEdit* editor, bool heightRule);

// The kit's ribbon skins, kept for the application's ribbon forms.
class TkvRibbonSkin : public TdxBlackRibbonSkin
{
public:
    TkvRibbonSkin();

    TColor GetPartColor(int part, int state) const override;
    void DrawSeparator(QPainter& painter, const QRect& rect) const override;
};

class TkvFormSkin : public TkvRibbonSkin
{
public:
    TColor GetPartColor(int part, int state) const override;
};

const TkvRibbonSkin& KitRibbonSkin();
const TkvFormSkin& KitFormSkin();

// The grid-mode registry: which grid views are in grid mode, by the key "owner name.view name"
// (names compare without regard to case). A view without owner is never recorded.
class TdummyObj
{
public:
    bool IsGridMode(const QObject* view) const;
    void SetGridMode(const QObject* view, bool gridMode);

private:
    struct CaseInsensitiveLess
    {
        bool operator()(const QString& a, const QString& b) const
        {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        }
    };
    std::set<QString, CaseInsensitiveLess> m_keys;
};

TdummyObj& GridModeRegistry();

} // namespace kestrin
