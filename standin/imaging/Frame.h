// A frame at the depth its file has, from the reader through the renders to the writer.
// 8-bit frames keep an 8-bit buffer; every deeper frame (10, 12 or 16-bit integer codes,
// half or float) keeps float values, integer codes as code / maximum code (exact both ways:
// a float holds every 16-bit code's quotient closely enough to round back to it), half and
// float as they are, values outside 0..1 kept. The depth says what the values came from and
// what a writer at "the source's depth" writes.
#pragma once

#include "Image.h"

#include <cstdint>
#include <string>

namespace standin::imaging {

enum class SampleFormat : std::uint8_t { UInt8, UInt16, Half, Float };

struct SampleDepth {
    SampleFormat format = SampleFormat::UInt8;
    // Significant bits: 8; 10, 12 or 16 for UInt16; 16 for Half; 32 for Float.
    int iBits = 8;

    static SampleDepth u8() { return {SampleFormat::UInt8, 8}; }
    static SampleDepth u16(int bits = 16) { return {SampleFormat::UInt16, bits}; }
    static SampleDepth half() { return {SampleFormat::Half, 16}; }
    static SampleDepth f32() { return {SampleFormat::Float, 32}; }

    bool deep() const { return format != SampleFormat::UInt8; }
    bool floating() const { return format == SampleFormat::Half || format == SampleFormat::Float; }
    // The largest integer code (255, 1023, 4095, 65535); 0 for half and float.
    int iMaxCode() const { return floating() ? 0 : (1 << iBits) - 1; }
    bool operator==(const SampleDepth& o) const { return format == o.format && iBits == o.iBits; }
    bool operator!=(const SampleDepth& o) const { return !(*this == o); }
};

// "8", "10", "12", "16", "half", "float"; an empty depth (UInt8 with 0 bits) when the text
// names none.
SampleDepth depthFromName(const std::string& name);
std::string strDepthName(const SampleDepth& depth);

// What a film file's header said that a writer of the same format carries over.
struct FrameOrigin {
    // The file format the frame was read from, lower case ("dpx", "cin", "exr", "tif", "png"),
    // empty when it was made in memory.
    std::string strFormat;
    // A DPX source's transfer, colorimetric and descriptor fields by name ("Printing density",
    // "RGB"); empty for other sources. The descriptor is carried only to a frame of as many
    // channels as the source had.
    std::string strDpxTransfer;
    std::string strDpxColorimetric;
    std::string strDpxDescriptor;
    int iChannels = 0;
    // The DPX or Cineon file's byte order.
    bool bBigEndian = true;
};

class Frame {
public:
    Frame() = default;
    // An 8-bit frame.
    explicit Frame(Image8 image);
    // A deep frame; an 8-bit depth given here stores its values as float all the same.
    Frame(ImageF image, SampleDepth depth);
    // Zero-filled, with the buffer the depth uses.
    Frame(int width, int height, int channels, SampleDepth depth);

    int width() const { return m_bByte ? m_img8.width() : m_imgF.width(); }
    int height() const { return m_bByte ? m_img8.height() : m_imgF.height(); }
    int channels() const { return m_bByte ? m_img8.channels() : m_imgF.channels(); }
    Rect rect() const { return {0, 0, width(), height()}; }
    bool empty() const { return m_bByte ? m_img8.empty() : m_imgF.empty(); }
    const SampleDepth& depth() const { return m_depth; }
    void setDepth(const SampleDepth& depth) { m_depth = depth; }
    // True when the pixels are in the 8-bit buffer, else in the float one.
    bool byteBuffer() const { return m_bByte; }
    const Image8& image8() const { return m_img8; }
    const ImageF& imageF() const { return m_imgF; }
    // Bytes the pixels take.
    std::size_t bytes() const;

    FrameOrigin& origin() { return m_origin; }
    const FrameOrigin& origin() const { return m_origin; }

    // The pixels as 8-bit values (the buffer itself for an 8-bit frame, else rounded and
    // clamped) and as float values (the buffer itself for a deep frame, else 0..1).
    Image8 toImage8() const;
    ImageF toImageF() const;

    // Shares the pixels, as Image::view does.
    Frame view(const Rect& area) const;
    Frame clone() const;

private:
    Image8 m_img8;
    ImageF m_imgF;
    SampleDepth m_depth;
    FrameOrigin m_origin;
    bool m_bByte = true;
};

// Values rounded to the grid of the frame's integer depth (code / maximum code) and clamped
// to 0..1, or to half's precision for a half frame; float frames unchanged. What a writer at
// that depth stores, for comparisons and for renders that must give what a file would hold.
void vQuantiseToDepth(const ImageF& image, const SampleDepth& depth);

// One row's values to float (8-bit as 0..1) into dst, which holds width x channels values.
void vRowToFloat(const Frame& frame, int y, float* dst);

// half <-> float, exact for every half (round to nearest even from float).
float fFromHalf(std::uint16_t h);
std::uint16_t uHalfFromFloat(float f);

} // namespace standin::imaging
