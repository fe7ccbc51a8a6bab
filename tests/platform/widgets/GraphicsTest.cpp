#include "platform/widgets/Graphics.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace kestrin;

namespace {

constexpr QSize canvas(100, 24);
const QRect textRect(3, 2, 90, 18);
constexpr int flags = Qt::AlignLeft | Qt::AlignVCenter;

QImage Canvas(qreal ratio)
{
    QImage image((QSizeF(canvas) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// Pixels whose colours differ by more than a shade of antialiasing.
int DifferentPixels(const QImage& a, const QImage& b)
{
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p(a.pixel(x, y));
            const QColor q(b.pixel(x, y));
            different += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                   std::abs(p.blue() - q.blue())}) > 48;
        }
    }
    return different;
}

} // namespace

// A cached caption must look as the text drawn directly does, on screens of every pixel ratio
// (at 150 % and 200 % a caption drawn at 100 % and scaled up is blurred), also when one cache
// serves screens of different ratios in turn.
TEST(CachedTextTest, LooksAsTextDrawnDirectlyAtEveryPixelRatio)
{
    QFont font;
    font.setPixelSize(11);
    const QString text = QStringLiteral("Change &data");
    TCachedText cached;
    for (const qreal ratio : {1.0, 2.0, 1.5, 1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage direct = Canvas(ratio);
        {
            QPainter painter(&direct);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(textRect, flags, text);
        }
        QImage drawn = Canvas(ratio);
        {
            QPainter painter(&drawn);
            cached.Draw(painter, textRect, flags, text, font, Qt::black);
        }
        ASSERT_EQ(drawn.size(), direct.size());
        EXPECT_GT(DifferentPixels(direct, Canvas(ratio)), 20) << "the text is drawn at all";
        EXPECT_EQ(DifferentPixels(drawn, direct), 0);
    }
}
