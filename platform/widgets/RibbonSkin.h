#pragma once

#include "platform/widgets/Colors.h"

#include <QImage>
#include <QString>

class QPainter;

namespace kestrin {

// A ribbon skin of the suite: a name, the ribbon's and the form's sprite sheets (PNG images
// kept as Qt resources, read when first asked for), colours of the parts the suite paints, asked
// by part number and a state value, and the separator line.
class TdxCustomRibbonSkin
{
public:
    virtual ~TdxCustomRibbonSkin() = default;

    QString Name() const { return m_name; }
    const QImage& RibbonImage() const;
    const QImage& FormImage() const;

    virtual TColor GetPartColor(int part, int state) const = 0;
    virtual void DrawSeparator(QPainter& painter, const QRect& rect) const = 0;

protected:
    TdxCustomRibbonSkin(QString name, QString ribbonResource, QString formResource);

private:
    QString m_name;
    QString m_ribbonResource;
    QString m_formResource;
    mutable QImage m_ribbonImage;
    mutable QImage m_formImage;
};

// The suite's black ribbon skin: dark part colours, a separator in two dark tones.
class TdxBlackRibbonSkin : public TdxCustomRibbonSkin
{
public:
    TdxBlackRibbonSkin(QString name, QString ribbonResource, QString formResource);

    TColor GetPartColor(int part, int state) const override;
    void DrawSeparator(QPainter& painter, const QRect& rect) const override;

protected:
    // Fills rect less its last row with `upper`, then the same rectangle one row lower with
    // `lower`: a line with a lighter (or darker) edge below it.
    static void DrawTwoToneLine(QPainter& painter, const QRect& rect, TColor upper, TColor lower);
};

} // namespace kestrin
