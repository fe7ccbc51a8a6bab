/*
 * Keeps images of one fixed size cut from bitmaps, with a mask colour turned transparent. Every
 * image comes from Masked, which copies a strip of the source into a new, fully transparent image
 * of the list's size.
 */
#include "platform/widgets/ImageList.h"

#include <QPainter>

#include <algorithm>

namespace kestrin {

TImageList::TImageList(int width, int height, QObject* owner)
    : TComponent(owner), m_width(width), m_height(height)
{}

QImage TImageList::Masked(const QImage& source, int left, TColor maskColor) const
{
    QImage image(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRgb mask = ColorToRGB(maskColor).rgb();
    const int height = std::min(m_height, source.height());
    // The copy is clipped to what the source has from left onward.
    const int width = std::min(m_width, source.width() - left);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alpha is forced opaque before comparing, so the mask matches by colour alone;
            // matching pixels stay transparent.
            const QRgb pixel = source.pixel(left + x, y) | 0xFF000000;
            if (pixel != mask)
                image.setPixel(x, y, pixel);
        }
    }
    return image;
}

int TImageList::AddMasked(const TBitmap& bitmap, TColor maskColor)
{
    if (bitmap.Empty() || m_width <= 0)
        return -1;
    const int first = Count();
    // Only whole strips are taken: a bitmap 50 wide in a list 16 wide gives images at 0, 16 and
    // 32, and its last 2 columns are left out.
    for (int left = 0; left + m_width <= bitmap.Width(); left += m_width)
        m_images.push_back(Masked(bitmap.Image(), left, maskColor));
    return Count() > first ? first : -1;
}

void TImageList::ReplaceMasked(int index, const TBitmap& bitmap, TColor maskColor)
{
    // at throws std::out_of_range for a missing index; only the bitmap's leftmost strip is used.
    m_images.at(static_cast<size_t>(index)) = Masked(bitmap.Image(), 0, maskColor);
}

int TImageList::AddEmpty()
{
    QImage image(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_images.push_back(std::move(image));
    return Count() - 1;
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const
{
    // An index outside the list draws nothing.
    if (index >= 0 && index < Count())
        painter.drawImage(x, y, m_images[static_cast<size_t>(index)]);
}

} // namespace kestrin
