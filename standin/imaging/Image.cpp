/*
 * Implements the pixel buffers and the conversions between bytes and floats. An image is a
 * pointer, a layout and an optional share in the storage: the allocating paths take a block from
 * the frame memory and hold it by shared pointer, wrapped images hold no share, and views copy the
 * share and move the pointer. Layouts are checked before a buffer is set up, and an invalid one
 * yields an empty image, while failed allocation throws. Pixel loops go row by row, because a
 * view's rows are not contiguous.
 */
#include "Image.h"

#include "FrameMemory.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace standin::imaging {

// Right and bottom edges are exclusive, so rectangles that only touch give the empty one. {0, 0,
// 10, 10} with {8, 8, 10, 10} gives {8, 8, 2, 2}.
Rect Rect::intersected(const Rect& other) const
{
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int right = std::min(x + width, other.x + other.width);
    const int bottom = std::min(y + height, other.y + other.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

namespace {
bool bValidLayout(int width, int height, int channels)
{
    // Signs are checked first, since a negative size would turn into a huge one in the casts
    // below.
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4)
        return false;
    // The limit counts values, not bytes, so it is the same for both pixel types: 16384 x 16384
    // with one channel just fits.
    return std::size_t(width) * std::size_t(height) * std::size_t(channels) <= Image<float>::kMaxValues;
}
} // namespace

template <typename T> Image<T>::Image(int width, int height, int channels)
{
    // The members keep their defaults, which is what empty() tests for.
    if (!bValidLayout(width, height, channels))
        return;
    const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    // Memory fresh from the system is zero already and is not cleared a second time, which
    // large frames, allocated anew for every frame, would pay for.
    const std::shared_ptr<void> block = spTakeFrameMemory(count * sizeof(T), true);
    if (!block)
        throw std::bad_alloc();
    // Shares ownership with the block and only changes the pointer's type, so the block's own
    // deleter runs when the last image or view of it goes.
    m_pStorage = std::shared_ptr<T[]>(block, static_cast<T*>(block.get()));
    m_pData = m_pStorage.get();
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_stride = std::ptrdiff_t(width) * channels;
}

template <typename T> Image<T> Image<T>::wrap(T* data, int width, int height, int channels, std::ptrdiff_t stride)
{
    Image image;
    if (!data || !bValidLayout(width, height, channels) || stride < std::ptrdiff_t(width) * channels)
        return image;
    // m_pStorage stays null, so no copy of this image ever frees the caller's pixels.
    image.m_pData = data;
    image.m_iWidth = width;
    image.m_iHeight = height;
    image.m_iChannels = channels;
    image.m_stride = stride;
    return image;
}

template <typename T> Image<T> Image<T>::view(const Rect& area) const
{
    const Rect inside = area.intersected(rect());
    Image part;
    if (empty() || inside.empty())
        return part;
    // Copying everything first takes a share of the storage, so the view outlives its source, and
    // keeps the stride, which must remain that of the full rows.
    part = *this;
    part.m_pData = row(inside.y) + std::ptrdiff_t(inside.x) * m_iChannels;
    part.m_iWidth = inside.width;
    part.m_iHeight = inside.height;
    return part;
}

template <typename T> Image<T> Image<T>::clone() const
{
    if (empty())
        return {};
    Image copy(m_iWidth, m_iHeight, m_iChannels);
    // Only the visible width is copied, as the source's stride may be wider than the copy's.
    const std::size_t rowBytes = std::size_t(m_iWidth) * m_iChannels * sizeof(T);
    for (int y = 0; y < m_iHeight; ++y)
        std::memcpy(copy.row(y), row(y), rowBytes);
    return copy;
}

template <typename T> void Image<T>::fill(T value) const
{
    // Stops at the width rather than the stride, so filling a view leaves the pixels beside it
    // alone.
    for (int y = 0; y < m_iHeight; ++y)
        std::fill(row(y), row(y) + std::ptrdiff_t(m_iWidth) * m_iChannels, value);
}

template <typename T> Image<T> Image<T>::uninitialised(int width, int height, int channels)
{
    Image image;
    if (!bValidLayout(width, height, channels))
        return image;
    const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    // Passing false asks for no clearing, the one difference from the constructor.
    const std::shared_ptr<void> block = spTakeFrameMemory(count * sizeof(T), false);
    if (!block)
        throw std::bad_alloc();
    image.m_pStorage = std::shared_ptr<T[]>(block, static_cast<T*>(block.get()));
    image.m_pData = image.m_pStorage.get();
    image.m_iWidth = width;
    image.m_iHeight = height;
    image.m_iChannels = channels;
    image.m_stride = std::ptrdiff_t(width) * channels;
    return image;
}

// The template bodies live in this file and the header declares these two extern, so another pixel
// type needs its own line here to link.
template class Image<std::uint8_t>;
template class Image<float>;

ImageF imgToFloat(const Image8& image)
{
    ImageF out(image.width(), image.height(), image.channels());
    const int values = image.width() * image.channels();
    vParallelFor(out.height(), 0, 256, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* src = image.row(y);
            float* dst = out.row(y);
            for (int i = 0; i < values; ++i)
                dst[i] = float(src[i]) * (1.0f / 255.0f);
        }
    });
    return out;
}

Image8 imgToByte(const ImageF& image)
{
    Image8 out(image.width(), image.height(), image.channels());
    const int values = image.width() * image.channels();
    vParallelFor(out.height(), 0, 256, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            // Local bounds and unaliased rows: byte stores could otherwise change them.
            const float* __restrict src = image.row(y);
            std::uint8_t* __restrict dst = out.row(y);
            const int n = values;
            for (int i = 0; i < n; ++i) {
                // In this order NaN becomes 0, and the loop vectorises.
                float v = src[i] * 255.0f + 0.5f;
                v = v > 0.0f ? v : 0.0f;
                v = v < 255.0f ? v : 255.0f;
                // The value must be clamped by now, as converting an out-of-range float to int is
                // undefined. Truncation after adding 0.5 rounds: 0.5 becomes 128, and 1.0 reaches
                // 255.5 and is held at 255.
                dst[i] = std::uint8_t(int(v));
            }
        }
    });
    return out;
}

} // namespace standin::imaging
