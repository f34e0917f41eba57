// The frame files' inside, shared by their parts: the dispatch by format and what the
// families share (FrameFile.cpp), DPX, Cineon and OpenEXR through the film-file module
// (FrameFileFilm.cpp), TIFF (FrameFileTiff.cpp), PNG (FrameFilePng.cpp) and every other
// format through the toolkit's readers and writers (FrameFileToolkit.cpp).
#pragma once

#include "media/FrameFile.h"

#include "imaging/Parallel.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace standin::imaging {

// Named (not anonymous) because the parts share these.
namespace framefiledetail {

// Frame files larger than this are not read.
constexpr qint64 kllLargestFrameFile = qint64(1) << 30;

// Shared (FrameFile.cpp).

// The path's suffix, lower case: the format.
std::string strSuffix(const std::string& path);
// Values as 16-bit samples (value x 65535, rounded, clamped to 0..1): what a 16-bit PNG or
// TIFF stores.
void vToSixteenBits(const float* __restrict src, std::uint16_t* __restrict dst, int n);
// The support of the rows inside the frame (the whole frame for an empty one).
Rect rectSupport(const FrameRows& rows);
// Row y of the rows across the frame's width, zero outside the support: the row itself when
// the support spans it, else put together in full.
const float* pRowValues(const FrameRows& rows, const Rect& support, int y, float* scratch, float* full);

// Each row of the rows converted by convert(values, y) on every core, with room for a row.
template <typename Convert> void vConvertRows(const FrameRows& rows, const Convert& convert)
{
    const Rect support = rectSupport(rows);
    const std::size_t n = std::size_t(rows.iWidth) * std::size_t(rows.iChannels);
    vParallelFor(rows.iHeight, 0, 16, [&](int begin, int end) {
        std::unique_ptr<float[]> scratch(new float[n]);
        std::unique_ptr<float[]> full(new float[n]);
        for (int y = begin; y < end; ++y)
            convert(pRowValues(rows, support, y, scratch.get(), full.get()), y);
    });
}

// DPX, Cineon and OpenEXR (FrameFileFilm.cpp).

Result<Frame> frReadFilm(const std::string& path);
// The depth of a film file's pixels, from its header.
Result<SampleDepth> depthOfFilmFile(const std::string& path);
Result<std::string> strEncodeFilm(const std::string& format, const Frame& frame, const SampleDepth& depth);
// A deep DPX or OpenEXR file made from the rows, converted straight into the samples the
// module takes: no float frame of them first.
Result<std::string> strEncodeFilmRows(const std::string& format, const FrameRows& rows, const SampleDepth& depth);

// TIFF (FrameFileTiff.cpp).

bool bTiffName(const QString& path);
// A TIFF file of float samples that the toolkit's reader leaves (grey, grey and alpha) as
// the toolkit's float image; a null image for any other file.
QImage imgReadFloatTiff(const QString& path);
// A TIFF file of float samples by our own reader, which reads grey ones too and colour rows
// straight into the frame; none for any other file (and one of colour planes stored apart,
// which the toolkit's reader takes).
std::optional<Result<Frame>> optReadFloatTiff(const std::string& path);
// The depth of a TIFF file's pixels, from its header.
Result<SampleDepth> depthOfTiffFile(const std::string& path);
// 8-bit grey, RGB and RGBA frames straight from their rows, and the 32-bit layouts the
// renders make converted row by row on the way; fails for every other image (premultiplied
// and deep ones), which the toolkit's writer takes.
Result<std::string> strEncodeTiffOf(const QImage& image);
// A deep TIFF file made from the rows strip by strip, each row converted straight into the
// strip that goes to the encoder (no frame-sized buffer of samples): 16-bit samples, or for
// a float depth 32-bit float ones that keep every value as it is.
Result<std::string> strEncodeTiffDeep(const FrameRows& rows, const SampleDepth& depth);

// PNG (FrameFilePng.cpp).

// A PNG file of 8-bit colour samples (with or without alpha) by the quick decoder, which
// gives what the toolkit's reader gives for those; a null image for any other file.
QImage imgDecodeColourPng(const QString& path);
// A 16-bit PNG by our own decoder straight into values, its bytes read into frame memory (not
// the toolkit's array: 9 MB of fresh pages a frame otherwise); an empty frame for what it
// leaves to the toolkit's reader.
Frame frDecodeDeepPng(QFile& png);
// PNG through our own encoder, in the layout nearest the image's own: grey or colour, alpha
// when the image has it, 16 bits a sample for deep images, as the toolkit's writer chooses.
Result<std::string> strEncodePngOf(const QImage& image);
// A deep frame's values as a 16-bit PNG file.
Result<std::string> strEncodePngDeep(const Frame& frame);
// A 16-bit PNG file made from the rows, each converted straight into the samples the encoder
// takes.
Result<std::string> strEncodePngSixteen(const FrameRows& rows);

// Every other format, through the toolkit (FrameFileToolkit.cpp).

// Any file the path names by the toolkit's reader, at its own depth.
Result<Frame> frReadByToolkit(const std::string& path);
// The depth of the file's pixels as the toolkit's reader tells it from the header.
Result<SampleDepth> depthOfToolkitFile(const QString& path);
// 16-bit and float files the toolkit reads (PNG, TIFF) into a float frame.
Frame frFromDeepQImage(const QImage& read);
// A toolkit image by the toolkit's writer, counted (uiToolkitEncodes); a deep DPX or OpenEXR
// at the depth the options ask for.
Result<std::string> strEncodeByToolkit(const QByteArray& format, const QImage& image, const FrameWriteOptions& options);

} // namespace framefiledetail

using namespace framefiledetail;

} // namespace standin::imaging
