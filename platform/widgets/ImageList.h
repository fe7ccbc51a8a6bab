#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Graphics.h"

#include <QImage>

#include <vector>

class QPainter;

namespace kestrin {

// The platform image list: images of one size, each with its transparent pixels.
class TImageList : public TComponent
{
    Q_OBJECT
public:
    TImageList(int width, int height, QObject* owner = nullptr);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_images.size()); }

    // Adds the bitmap cut into images of the list's width (an image wider than the bitmap's
    // rest is left out); pixels of maskColor become transparent. Answers the first new index,
    // or -1 when nothing was added.
    int AddMasked(const TBitmap& bitmap, TColor maskColor);
    // Puts one image, transparent where maskColor is, at index (which must exist).
    void ReplaceMasked(int index, const TBitmap& bitmap, TColor maskColor);
    // Adds an empty (transparent) image.
    int AddEmpty();

    // The image as it is drawn: transparent where the mask was.
    const QImage& Image(int index) const { return m_images.at(static_cast<size_t>(index)); }
    void Draw(QPainter& painter, int x, int y, int index) const;

private:
    QImage Masked(const QImage& source, int left, TColor maskColor) const;

    int m_width;
    int m_height;
    std::vector<QImage> m_images;
};

} // namespace kestrin
