/*
 * Holds a picture either as 8-bit values or as floats, and converts samples between depths.
 * m_bByte says which of the two images is in use, and copying, viewing and converting go by it;
 * the depth is a label beside the pixels. Quantising rounds float pixels to values the given depth
 * can hold, using the two half conversions, which work on bit patterns.
 */
#include "Frame.h"

#include "Parallel.h"

#include <cmath>
#include <cstring>

namespace standin::imaging {

SampleDepth depthFromName(const std::string& name)
{
    if (name == "8")
        return SampleDepth::u8();
    if (name == "10" || name == "12" || name == "16")
        return SampleDepth::u16(std::stoi(name));
    if (name == "half")
        return SampleDepth::half();
    if (name == "float")
        return SampleDepth::f32();
    // An unknown name gives 0 bits, which is how a caller can tell it; strDepthName would still
    // call this depth "8".
    return {SampleFormat::UInt8, 0};
}

std::string strDepthName(const SampleDepth& depth)
{
    switch (depth.format) {
    case SampleFormat::UInt8:
        return "8";
    case SampleFormat::UInt16:
        return std::to_string(depth.iBits);
    case SampleFormat::Half:
        return "half";
    case SampleFormat::Float:
        return "float";
    }
    return "8";
}

Frame::Frame(Image8 image)
    : m_img8(std::move(image))
    , m_depth(SampleDepth::u8())
    , m_bByte(true)
{
}

// The depth is only recorded: the values are not rounded to it here. vQuantiseToDepth does that.
Frame::Frame(ImageF image, SampleDepth depth)
    : m_imgF(std::move(image))
    , m_depth(depth)
    , m_bByte(false)
{
}

Frame::Frame(int width, int height, int channels, SampleDepth depth)
    : m_depth(depth)
    , m_bByte(!depth.deep())
{
    if (m_bByte)
        m_img8 = Image8(width, height, channels);
    else
        m_imgF = ImageF(width, height, channels);
}

std::size_t Frame::bytes() const
{
    if (empty())
        return 0;
    // Counts the memory of the values without gaps between rows. A deep frame takes 4 bytes a
    // value whatever its depth: 1920 x 1080 x 3 is 6,220,800 bytes as 8-bit and 24,883,200 as
    // float.
    return std::size_t(width()) * std::size_t(height()) * std::size_t(channels()) * (m_bByte ? 1 : sizeof(float));
}

Image8 Frame::toImage8() const
{
    return m_bByte ? m_img8 : imgToByte(m_imgF);
}

ImageF Frame::toImageF() const
{
    return m_bByte ? imgToFloat(m_img8) : m_imgF;
}

Frame Frame::view(const Rect& area) const
{
    // Copying the whole frame first carries the depth and m_bByte over; then only the image in use
    // is replaced.
    Frame part = *this;
    if (m_bByte)
        part.m_img8 = m_img8.view(area);
    else
        part.m_imgF = m_imgF.view(area);
    return part;
}

Frame Frame::clone() const
{
    Frame copy = *this;
    if (m_bByte)
        copy.m_img8 = m_img8.clone();
    else
        copy.m_imgF = m_imgF.clone();
    return copy;
}

// dst must have room for width x channels floats.
void vRowToFloat(const Frame& frame, int y, float* dst)
{
    const int n = frame.width() * frame.channels();
    if (frame.byteBuffer()) {
        const std::uint8_t* src = frame.image8().row(y);
        for (int i = 0; i < n; ++i)
            dst[i] = float(src[i]) * (1.0f / 255.0f);
    } else {
        std::memcpy(dst, frame.imageF().row(y), std::size_t(n) * sizeof(float));
    }
}

float fFromHalf(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise.
            int e = -1;
            // Shifts until the leading 1 reaches the implicit bit, with e ending one below the
            // number of shifts. For 0x0001 that takes 10 shifts, e is 9 and the exponent field
            // 103, which is 2^-24.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (std::uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // Moves the exponent from bias 15 to bias 127: 0x3c00 has exponent 15, becomes 127 and
        // reads as 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint16_t uHalfFromFloat(float f)
{
    std::uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t absBits = x & 0x7fffffffu;
    // The extra 0x200 keeps a NaN from turning into infinity; the rest of its payload is dropped.
    if (absBits >= 0x7f800000u) // Inf or NaN
        return std::uint16_t(sign | 0x7c00u | (absBits > 0x7f800000u ? 0x200u : 0u));
    // 0x477ff000 is 65520, halfway between the largest half, 65504, and 65536; the tie goes to
    // infinity.
    if (absBits >= 0x477ff000u) // rounds beyond the largest half
        return std::uint16_t(sign | 0x7c00u);
    if (absBits < 0x38800000u) { // below the smallest normal half: a subnormal or zero
        // Below 2^-25, half of the smallest subnormal, the result is a zero that keeps its sign.
        if (absBits < 0x33000000u)
            return std::uint16_t(sign);
        const std::uint32_t exponent = absBits >> 23;
        const std::uint32_t mantissa = (absBits & 0x7fffffu) | 0x800000u;
        const std::uint32_t shift = 126 - exponent; // 14..24
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        // Rounds to nearest, ties to even. A carry out of 0x3ff gives 0x400, the smallest normal
        // half, so it needs no special case.
        if (rest > halfway || (rest == halfway && (half & 1u)))
            ++half;
        return std::uint16_t(sign | half);
    }
    // Normal: drop 13 mantissa bits, rounding to nearest even (a carry into the exponent is right).
    std::uint32_t half = ((absBits - 0x38000000u) >> 13);
    const std::uint32_t rest = absBits & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return std::uint16_t(sign | half);
}

// Changes the pixels in place, although image is a const reference. Float depth leaves them as
// they are.
void vQuantiseToDepth(const ImageF& image, const SampleDepth& depth)
{
    if (image.empty() || depth.format == SampleFormat::Float)
        return;
    const int n = image.width() * image.channels();
    vParallelFor(image.height(), 0, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* row = image.row(y);
            if (depth.format == SampleFormat::Half) {
                for (int i = 0; i < n; ++i)
                    row[i] = fFromHalf(uHalfFromFloat(row[i]));
                continue;
            }
            // Divided, not multiplied by the inverse: the reader's code / maximum is the same float.
            const float maxCode = float(depth.iMaxCode());
            for (int i = 0; i < n; ++i) {
                // Adding 0.5 before the cut to int rounds to the nearest code: 0.5 at 10 bits
                // gives 512, stored as 512 / 1023. The limits come before the cast, since
                // converting a float outside int's range is undefined; the first comparison also
                // turns NaN into 0.
                float v = row[i] * maxCode + 0.5f;
                v = v > 0.0f ? v : 0.0f;
                v = v < maxCode ? v : maxCode;
                row[i] = float(int(v)) / maxCode;
            }
        }
    });
}

} // namespace standin::imaging
