// The frame files' dispatch: each reader and writer of FrameFile.h finds the format's own way
// (FrameFilePrivate.h lists the parts), and what the formats share: frames given by rows.
#include "media/FrameFilePrivate.h"

#include "imaging/Parallel.h"
#include "media/ColourConversions.h"
#include "media/ImageFault.h"
#include "media/ImageFile.h"
#include "media/MovieReader.h"
#include "media/PngDecode.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <memory>

namespace standin::imaging {

namespace framefiledetail {

// Gives the part after the last dot in lower case, so "shot.0001.EXR" yields "exr", and an empty
// string when the name has no dot. The writers below choose a format by comparing this text, so
// capitals in a name make no difference.
std::string strSuffix(const std::string& path)
{
    return QFileInfo(QString::fromUtf8(path.c_str())).suffix().toLower().toStdString();
}

// Scales 0 to 1 onto 0 to 65535, rounding by adding a half before the cast cuts the fraction off:
// 0.5 becomes 32768.0 and is stored as 32768. The two buffers must not overlap, as both are
// declared __restrict.
void vToSixteenBits(const float* __restrict src, std::uint16_t* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i) {
        float v = src[i] * 65535.0f + 0.5f;
        // The comparison is false for NaN, which therefore becomes 0. Both limits have to come
        // before the cast, since converting NaN or a value outside the target's range to an
        // integer is undefined.
        v = v > 0.0f ? v : 0.0f;
        v = v < 65535.0f ? v : 65535.0f;
        dst[i] = std::uint16_t(v);
    }
}

// An empty rows.support means the whole frame has values, while an empty result means that none of
// it does. Callers must keep the two apart: they test the returned rectangle and write zeros when
// it is empty.
Rect rectSupport(const FrameRows& rows)
{
    const Rect frame {0, 0, rows.iWidth, rows.iHeight};
    return rows.support.empty() ? frame : rows.support.intersected(frame);
}

// Gives a full-width row of the frame, with zeros outside the support. The result may point into
// full, into scratch or at memory rows.row keeps itself, so use it before either buffer is filled
// again. The two buffers must be separate, because full is written while src may still point into
// scratch. The support is to be the clipped one from rectSupport.
const float* pRowValues(const FrameRows& rows, const Rect& support, int y, float* scratch, float* full)
{
    const int ch = rows.iChannels;
    const int n = rows.iWidth * ch;
    // Rows outside the support are answered here, without asking rows.row for them.
    if (support.empty() || y < support.y || y >= support.y + support.height) {
        std::fill(full, full + n, 0.0f);
        return full;
    }
    const float* src = rows.row(y, scratch);
    if (support.x == 0 && support.width == rows.iWidth)
        return src;
    // src begins at the support's left edge, not the frame's. With 10 pixels of 3 channels and a
    // support at x 2, 5 wide, left is 6 and right is 21: the 15 values of src land in full[6] to
    // full[20] and the rest is zero.
    const int left = support.x * ch;
    const int right = (support.x + support.width) * ch;
    std::fill(full, full + left, 0.0f);
    std::copy(src, src + (right - left), full + left);
    std::fill(full + right, full + n, 0.0f);
    return full;
}

} // namespace framefiledetail

namespace {

// Brings an image to one of the two 32-bit layouts, keeping alpha where it has any. A null image
// passes through, so callers can hand over a failed read unchecked.
QImage imgShownLayout(QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return image;
}

QImage imgReadShown(const QString& path, std::string* error)
{
    // Files opened for a colour-space conversion are shown and worked on as converted.
    if (const auto conversion = optFileConversion(path)) {
        if (QFileInfo(path).size() > kllLargestFrameFile)
            return QImage();
        return imgShownLayout(imgReadConverted(path, *conversion));
    }
    QFile file(path);
    // The size is tested before readAll, so that an oversized file is not loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kllLargestFrameFile)
        return QImage();
    QByteArray data = file.readAll();
    file.close();
    // PNG frames the quick way; anything it leaves goes through the toolkit's readers.
    const QImage image = imgDecodePng(data);
    // This return does not go through imgShownLayout, so the layout is whatever imgDecodePng made.
    if (!image.isNull())
        return image;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // A buffer has no file name to go by, so the suffix is passed along as the format.
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    QImage read = reader.read();
    // Tried just after the toolkit's reader has given nothing, and from the path again rather than
    // from the bytes already in data.
    if (read.isNull())
        read = imgReadFloatTiff(path);
    if (read.isNull() && error)
        *error = strImageReadFault(path, reader.errorString().toStdString());
    return imgShownLayout(read);
}

// Unlike imgReadShown, this leaves the pixel layout as the reader made it, so a 16-bit image is
// not brought down to 8 bits, and it does not look for a colour-space conversion.
QImage imgReadStored(const QString& path, std::string* error)
{
    QImage image = imgDecodeColourPng(path);
    if (!image.isNull())
        return image;
    QImageReader reader(path);
    image = reader.read();
    if (image.isNull())
        image = imgReadFloatTiff(path);
    if (image.isNull() && error)
        *error = strImageReadFault(path, reader.errorString().toStdString());
    return image;
}

} // namespace

// Sorts a path into one of three: empty, a movie or one of its frames, or an image file. Failure
// is a null image; error may be null, and is tested before it is written here.
QImage imgReadFrame(const QString& path, FrameImage wanted, std::string* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = "there is no file for it";
        return QImage();
    }
    QString movie;
    unsigned int frame = 0;
    // movie is filled either by the split or here, when the path is a movie's own name. Whether it
    // is empty then decides between the movie reader and the image readers.
    if (!movies::bSplitMovieFrameAddress(path, movie, frame) && movies::bIsMovieName(path))
        movie = path;
    if (!movie.isEmpty()) {
        QImage image = movies::imgReadMovieFrame(movie, frame, error);
        // Shown at 8 bits as image files are; the renders read the movie's 16 bits themselves.
        if (wanted == FrameImage::Shown && !image.isNull() && image.depth() != 32)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        return image;
    }
    return wanted == FrameImage::Shown ? imgReadShown(path, error) : imgReadStored(path, error);
}

namespace {

// Any file the path names, at its own depth.
Result<Frame> frReadAsStored(const std::string& path)
{
    if (bIsFilmFile(path))
        return frReadFilm(path);
    // An empty optional leaves the file to the toolkit. A filled one is final even when it holds a
    // failure, so the reason given there is the one the caller sees.
    if (std::optional<Result<Frame>> floats = optReadFloatTiff(path))
        return std::move(*floats);
    return frReadByToolkit(path);
}

// Reads a file only if it holds more than 8 bits a sample. The cheap tests come first (suffix,
// then header), and the depth of the frame actually read settles what they let through.
Result<Frame> frReadDeep(const std::string& path)
{
    const Failure eightBits {"it holds no more than 8 bits a sample"};
    // Film files may be deep, PNG and TIFF when their header says 16 bits; the rest is not
    // opened twice.
    if (!bIsFilmFile(path)) {
        const QString name = QString::fromUtf8(path.c_str());
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix != QLatin1String("png") && suffix != QLatin1String("tif") && suffix != QLatin1String("tiff"))
            return eightBits;
        if (suffix == QLatin1String("png")) {
            // The header's depth first, so that 8-bit files are not read whole.
            QFile png(name);
            if (!png.open(QIODevice::ReadOnly))
                return Failure {png.errorString().toStdString()};
            // peek leaves the file at its start, where frDecodeDeepPng then begins. The 26 bytes
            // reach just past the bit depth: 8 of signature, 4 of chunk length, "IHDR" at 12,
            // width at 16, height at 20 and the bit depth at 24.
            const QByteArray header = png.peek(26);
            if (header.size() == 26 && header.mid(12, 4) == "IHDR" && quint8(header[24]) != 16)
                return eightBits;
            Frame frame = frDecodeDeepPng(png);
            // An empty frame is not a failure yet: the file goes on to the general readers below,
            // which give the reason if they cannot read it either.
            if (!frame.empty())
                return frame;
        }
        if (std::optional<Result<Frame>> floats = optReadFloatTiff(path))
            return std::move(*floats);
        QImageReader reader(name);
        // Asks for the format without decoding the pixels, so an 8-bit file is turned away before
        // the full read.
        const QImage::Format format = reader.imageFormat();
        // One whose header cannot be read says why, as every reader of it does.
        if (format == QImage::Format_Invalid)
            return Failure {strImageReadFault(name, reader.errorString().toStdString())};
        if (format != QImage::Format_Grayscale16 && format != QImage::Format_RGBA64 && format != QImage::Format_RGBX64)
            return eightBits;
    }
    Result<Frame> read = frReadAsStored(path);
    // Film files skipped the tests above, so an 8-bit one is refused here. A failed read passes
    // through with its own reason.
    if (read && !read->depth().deep())
        return eightBits;
    return read;
}

} // namespace

Result<Frame> frReadFrame(const std::string& path, const FrameReadOptions& options)
{
    if (options.bConverted) {
        // Files opened for a colour-space conversion come in its working type: 8 bits, UInt16 or
        // Float32.
        if (const auto conversion = optFileConversion(QString::fromUtf8(path.c_str()))) {
            // Working type 1 is 8 bits, so the request can be refused before any pixels are read.
            if (options.bDeepOnly && iConversionWorkingType(*conversion) == 1)
                return Failure {"it is worked on at 8 bits"};
            return frReadWorkingFrame(QString::fromUtf8(path.c_str()));
        }
    }
    return options.bDeepOnly ? frReadDeep(path) : frReadAsStored(path);
}

// Tells the depth a file will really get: the one asked for if options.depth has bits set,
// otherwise the frame's, fitted to what the suffix's format is written with. A 10-bit frame stays
// 10-bit in a DPX file, becomes half in OpenEXR and 8-bit in JPEG. The encoders and strDepthLoss
// both go by this, so a change here alters what is written and what is told.
SampleDepth depthWritten(const std::string& path, const SampleDepth& frameDepth, const FrameWriteOptions& options)
{
    const SampleDepth want = options.depth.iBits > 0 ? options.depth : frameDepth;
    const std::string format = strSuffix(path);
    if (format == "dpx") {
        if (want.format == SampleFormat::UInt8)
            return SampleDepth::u8();
        if (want.format == SampleFormat::UInt16 && (want.iBits == 10 || want.iBits == 12))
            return want;
        // Half, float and the remaining integer depths all end as 16-bit integers.
        return SampleDepth::u16(16);
    }
    if (format == "exr")
        return want.format == SampleFormat::Float ? SampleDepth::f32() : SampleDepth::half();
    // TIFF keeps half and float values as 32-bit floats, which compositing programs read.
    if ((format == "tif" || format == "tiff") && want.floating())
        return SampleDepth::f32();
    if (format == "png" || format == "tif" || format == "tiff")
        return want.deep() ? SampleDepth::u16(16) : SampleDepth::u8();
    return SampleDepth::u8();
}

// Says in words what saving would lose, or gives an empty string when there is nothing to tell. It
// asks depthWritten without options, so it speaks of the default depth. A 16-bit plate saved as
// JPEG gives "the plate's 16 bits become 8".
std::string strDepthLoss(const std::string& path, const SampleDepth& frameDepth)
{
    const SampleDepth written = depthWritten(path, frameDepth);
    if (frameDepth.floating() && !written.floating())
        return written.deep() ? "values above 1.0 and below 0 are clipped"
                              : "values above 1.0 and below 0 are clipped and the rest become 8 bits";
    if (frameDepth.deep() && !written.floating() && written.iBits < frameDepth.iBits)
        return "the plate's " + std::to_string(frameDepth.iBits) + " bits become " + std::to_string(written.iBits);
    return std::string();
}

// The stored depth is read first even for a converted file, because one working type depends on
// it; a file whose depth cannot be read fails here whatever its conversion.
Result<SampleDepth> depthOfFile(const std::string& path, const FrameReadOptions& options)
{
    const QString name = QString::fromUtf8(path.c_str());
    const Result<SampleDepth> read = bIsFilmFile(path) ? depthOfFilmFile(path)
        : bTiffName(name)                              ? depthOfTiffFile(path)
                                                       : depthOfToolkitFile(name);
    if (!read)
        return read;
    const SampleDepth stored = *read;
    if (options.bConverted) {
        // Files opened for a colour-space conversion come in its working type.
        if (const auto conversion = optFileConversion(name)) {
            switch (iConversionWorkingType(*conversion)) {
            case 1:
                return SampleDepth::u8();
            case 3:
                // A half-float file stays half, while a 10-bit one is reported as 16-bit.
                return stored.floating() ? stored : SampleDepth::u16(16);
            default:
                return SampleDepth::f32();
            }
        }
    }
    return stored;
}

namespace {

// The quality alone: what a frame's 8 or 16-bit toolkit image is encoded with.
FrameWriteOptions optQualityOnly(const FrameWriteOptions& options)
{
    // The other options keep their defaults, so a depth that strEncodeAtDepth has already applied
    // to the pixels is not asked for a second time.
    FrameWriteOptions quality;
    quality.iQuality = options.iQuality;
    return quality;
}

// A toolkit image as it is: PNG and 8-bit TIFF through our own encoders, everything else
// (and a deep DPX or OpenEXR the options ask for) through the toolkit's writer.
Result<std::string> strEncodeImage(const std::string& path, const QImage& image, const FrameWriteOptions& options)
{
    if (image.isNull())
        return Failure {"there is no image to write"};
    // Below zero means no quality was asked for. A TIFF file with a stated quality skips our own
    // encoder and goes to the toolkit's.
    const int quality = options.iQuality;
    const QByteArray format = QFileInfo(QString::fromUtf8(path.c_str())).suffix().toLower().toLatin1();
    if (format == "png")
        return strEncodePngOf(image);
    if ((format == "tif" || format == "tiff") && quality < 0) {
        // Not const: the frame's bytes are moved out, not copied.
        Result<std::string> tiff = strEncodeTiffOf(image);
        // A failure is not returned: the image goes on to the toolkit's writer. A half-float one
        // is first converted and sent through this function again, which happens once, as its new
        // format no longer matches the test below.
        if (tiff)
            return tiff;
    }
    // Half values go into a TIFF file as 32-bit floats, as a frame's do.
    if ((format == "tif" || format == "tiff")
        && (image.format() == QImage::Format_RGBX16FPx4 || image.format() == QImage::Format_RGBA16FPx4
            || image.format() == QImage::Format_RGBA16FPx4_Premultiplied))
        return strEncodeImage(path,
            image.convertToFormat(image.format() == QImage::Format_RGBX16FPx4 ? QImage::Format_RGBX32FPx4
                    : image.format() == QImage::Format_RGBA16FPx4             ? QImage::Format_RGBA32FPx4
                                                                              : QImage::Format_RGBA32FPx4_Premultiplied),
            options);
    return strEncodeByToolkit(format, image, options);
}

// The rows as a frame of their own.
Frame frFromRows(const FrameRows& rows)
{
    // The memory starts uninitialised, so the loop has to write every value of each row, zeros
    // included.
    const ImageF values = ImageF::uninitialised(rows.iWidth, rows.iHeight, rows.iChannels);
    if (values.empty())
        return Frame();
    const int ch = rows.iChannels;
    const int n = rows.iWidth * ch;
    const Rect support = rectSupport(rows);
    vParallelFor(rows.iHeight, 0, 16, [&](int begin, int end) {
        // Each block of rows has its own scratch, since blocks may run at the same time. For the
        // same reason rows.row must bear being called for different rows at once and in any order.
        std::unique_ptr<float[]> scratch(new float[std::size_t(n)]);
        for (int y = begin; y < end; ++y) {
            float* dst = values.row(y);
            if (support.empty() || y < support.y || y >= support.y + support.height) {
                std::fill(dst, dst + n, 0.0f);
                continue;
            }
            const int left = support.x * ch;
            const int right = (support.x + support.width) * ch;
            std::fill(dst, dst + left, 0.0f);
            // As in pRowValues, src starts at the support's left edge, hence the shift by left in
            // the copy.
            const float* src = rows.row(y, scratch.get());
            std::copy(src, src + (right - left), dst + left);
            std::fill(dst + right, dst + n, 0.0f);
        }
    });
    Frame frame(values, rows.depth);
    frame.origin() = rows.origin;
    return frame;
}

// Encodes a whole frame at the depth depthWritten settles on. Film formats go first at any depth,
// 8-bit results become a toolkit image, and deep TIFF and PNG files use our own encoders where
// those apply.
Result<std::string> strEncodeAtDepth(const std::string& path, const Frame& frame, const FrameWriteOptions& options)
{
    if (frame.empty())
        return Failure {"there is no image to write"};
    const std::string format = strSuffix(path);
    const SampleDepth depth = depthWritten(path, frame.depth(), options);
    if (format == "dpx" || format == "exr")
        return strEncodeFilm(format, frame, depth);
    if (!depth.deep())
        return strEncodeImage(path, qimgFromImage(frame.toImage8()), optQualityOnly(options));
    if ((format == "tif" || format == "tiff") && options.iQuality < 0 && frame.channels() != 2) {
        FrameRows rows;
        rows.iWidth = frame.width();
        rows.iHeight = frame.height();
        rows.iChannels = frame.channels();
        // A frame kept as floats hands out its own row and leaves scratch untouched; one kept as
        // bytes is converted into scratch. The frame is held by reference, so rows must not
        // outlive it.
        rows.row = [&frame](int y, float* scratch) -> const float* {
            if (!frame.byteBuffer())
                return frame.imageF().row(y);
            vRowToFloat(frame, y, scratch);
            return scratch;
        };
        // Not const: returned, the encoded bytes move rather than being copied.
        Result<std::string> tiff = strEncodeTiffDeep(rows, depth);
        if (tiff)
            return tiff;
    }
    if (format == "png" && frame.channels() != 2)
        return strEncodePngDeep(frame);
    // What arrives here is a deep PNG of two channels, or a deep TIFF that has two channels, has a
    // stated quality or was not taken by the encoder above.
    const QImage deep = depth.floating() ? qimgFloatFromImage(frame.toImageF()) : qimgDeepFromImage(frame.toImageF());
    if (deep.isNull())
        return Failure {"the image is too large to write"};
    return strEncodeImage(path, deep, optQualityOnly(options));
}

// Deep TIFF, film and PNG files are encoded straight from the rows, without building the whole
// frame here first. Everything else is gathered by frFromRows and takes the same way as an
// ordinary frame.
Result<std::string> strEncodeRows(const std::string& path, const FrameRows& rows, const FrameWriteOptions& options)
{
    if (rows.iWidth <= 0 || rows.iHeight <= 0 || rows.iChannels < 1 || rows.iChannels > 4 || !rows.row)
        return Failure {"there is no image to write"};
    const std::string format = strSuffix(path);
    if ((format == "tif" || format == "tiff") && options.iQuality < 0 && rows.iChannels != 2
        && depthWritten(path, rows.depth, options).deep()) {
        // Not const: returned, the encoded bytes move rather than being copied.
        Result<std::string> tiff = strEncodeTiffDeep(rows, depthWritten(path, rows.depth, options));
        if (tiff)
            return tiff;
    }
    const SampleDepth depth = depthWritten(path, rows.depth, options);
    // An 8-bit DPX file does not pass this test and is written from a whole frame by
    // strEncodeAtDepth instead.
    if ((format == "dpx" || format == "exr") && depth.deep())
        return strEncodeFilmRows(format, rows, depth);
    if (format == "png" && depth.deep() && rows.iChannels != 2)
        return strEncodePngSixteen(rows);
    const Frame frame = frFromRows(rows);
    if (frame.empty())
        return Failure {"the image is too large to write"};
    return strEncodeAtDepth(path, frame, options);
}

} // namespace

// The first form present is used, in the order rows, frame, image. With none of them,
// strEncodeImage is given the null image and returns the failure.
Result<std::string> strEncodeFrame(const std::string& path, const FramePixels& pixels, const FrameWriteOptions& options)
{
    if (pixels.rows.row)
        return strEncodeRows(path, pixels.rows, options);
    if (!pixels.frame.empty())
        return strEncodeAtDepth(path, pixels.frame, options);
    return strEncodeImage(path, pixels.image, options);
}

// The file is encoded completely in memory before the path is touched, so a failed encoding leaves
// a file already there as it was.
Status stWriteFrame(const std::string& path, const FramePixels& pixels, const FrameWriteOptions& options,
    const std::function<bool()>& beforeReplace)
{
    if (pixels.empty())
        return Failure {"there is no image to write"};
    const Result<std::string> bytes = strEncodeFrame(path, pixels, options);
    if (!bytes)
        return Failure {bytes.error()};
    return stWriteFileWhole(path, bytes->data(), bytes->size(), beforeReplace);
}

} // namespace standin::imaging
