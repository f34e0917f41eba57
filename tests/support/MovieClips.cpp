/*
 * Codes test movies with FFmpeg and reads back from decoded pictures what was put in.
 * bWriteNumberedMovie draws each picture with Qt, converts it with swscale and passes it to
 * McMuxer, which codes and writes it. The frame number is drawn as bars that iFrameNumber decodes,
 * and the patches are checked by iPatchError. Colour is set in three separate places, the
 * conversion itself, the tags on the frames and the tags on the stream, so a movie can be made
 * whose tags disagree with its pixels.
 */
#include "MovieClips.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// One bar for each bit, so frames 0 to 255 are told apart and frame 256 looks like frame 0.
constexpr int kMcBars = 8;

// Owns the encoder and the output file. The order is bOpen, bSend for each frame, bSend(nullptr)
// to drain the encoder, then av_write_trailer by the caller; the destructor writes no trailer.
struct McMuxer {
    AVFormatContext* pFormat = nullptr;
    AVCodecContext* pCodec = nullptr;
    AVStream* pStream = nullptr;
    // Also cleans up after a bOpen that failed halfway. The file is closed first because freeing
    // the format context does not close it; the stream is freed with that context.
    ~McMuxer()
    {
        avcodec_free_context(&pCodec);
        if (pFormat) {
            avio_closep(&pFormat->pb);
            avformat_free_context(pFormat);
        }
    }

    // The steps depend on each other: encoder settings come before avcodec_open2, the stream's
    // parameters are copied from the opened encoder, and the header is written from those
    // parameters.
    bool bOpen(const QString& path, const movieclips::MovieSpec& spec, QString& why)
    {
        const QByteArray name = QFile::encodeName(path);
        const AVCodec* encoder = avcodec_find_encoder_by_name(spec.qstrEncoder.toLatin1().constData());
        if (avformat_alloc_output_context2(&pFormat, nullptr, spec.qstrContainer.toLatin1().constData(),
                name.constData())
                < 0
            || !encoder) {
            why = QStringLiteral("no %1 muxer or %2 encoder").arg(spec.qstrContainer, spec.qstrEncoder);
            return false;
        }
        pStream = avformat_new_stream(pFormat, nullptr);
        pCodec = avcodec_alloc_context3(encoder);
        pCodec->width = spec.iWidth;
        pCodec->height = spec.iHeight;
        pCodec->pix_fmt = spec.bTenBit ? AV_PIX_FMT_YUV422P10 : AV_PIX_FMT_YUV420P;
        if (!spec.qstrProfile.isEmpty())
            av_opt_set(pCodec->priv_data, "profile", spec.qstrProfile.toLatin1().constData(), 0);
        // The time base is the inverse of the frame rate, so a timestamp is simply the frame's
        // index: 24000/1001 frames a second gives ticks of 1001/24000 seconds.
        pCodec->time_base = AVRational {spec.iRateDen, spec.iRateNum};
        pCodec->framerate = AVRational {spec.iRateNum, spec.iRateDen};
        pCodec->gop_size = spec.iKeyInterval;
        pCodec->max_b_frames = spec.iReordered;
        pCodec->bit_rate = 4000000;
        // Some containers keep the codec's headers once in the file header instead of in the
        // packets, and the encoder must know this before it is opened.
        if (pFormat->oformat->flags & AVFMT_GLOBALHEADER)
            pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int code = avcodec_open2(pCodec, encoder, nullptr);
        if (code < 0 || avcodec_parameters_from_context(pStream->codecpar, pCodec) < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(code, text, sizeof text);
            why = QStringLiteral("the encoder does not open (%1)").arg(QString::fromUtf8(text));
            return false;
        }
        // Only a request: avformat_write_header may choose another time base, which is why bSend
        // rescales.
        pStream->time_base = pCodec->time_base;
        pStream->avg_frame_rate = pCodec->framerate;
        // Replaces whatever the encoder's parameters brought along, so the container's tags follow
        // the spec alone. It has to happen before the header is written.
        if (spec.eContainerTags != movieclips::Matrix::Unspecified) {
            const bool hd = spec.eContainerTags == movieclips::Matrix::Bt709;
            pStream->codecpar->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
            pStream->codecpar->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
            pStream->codecpar->color_space = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            pStream->codecpar->color_range = AVCOL_RANGE_MPEG;
        } else {
            // Cleared explicitly, or tags copied from the encoder could remain.
            pStream->codecpar->color_primaries = AVCOL_PRI_UNSPECIFIED;
            pStream->codecpar->color_trc = AVCOL_TRC_UNSPECIFIED;
            pStream->codecpar->color_space = AVCOL_SPC_UNSPECIFIED;
            pStream->codecpar->color_range = AVCOL_RANGE_UNSPECIFIED;
        }
        AVDictionary* options = nullptr;
        // Makes the MOV/MP4 muxer move the index to the front of the file when the trailer is
        // written.
        if (spec.bIndexFirst)
            av_dict_set(&options, "movflags", "+faststart", 0);
        const bool opened = avio_open(&pFormat->pb, name.constData(), AVIO_FLAG_WRITE) >= 0
            && avformat_write_header(pFormat, &options) >= 0;
        // The muxer leaves options it did not use in the dictionary, so it is freed whether or not
        // opening worked.
        av_dict_free(&options);
        if (!opened)
            why = QStringLiteral("the file does not open");
        return opened;
    }

    // Sends one frame and writes the packets that are ready, which may be none while the encoder
    // reorders frames. A null frame ends the input and brings out the rest.
    bool bSend(AVFrame* frame)
    {
        if (avcodec_send_frame(pCodec, frame) < 0)
            return false;
        AVPacket* packet = av_packet_alloc();
        bool ok = true;
        while (avcodec_receive_packet(pCodec, packet) == 0) {
            // From encoder ticks to the stream's: frame 3 at 1/25 becomes 1536 at 1/12800.
            av_packet_rescale_ts(packet, pCodec->time_base, pStream->time_base);
            packet->stream_index = pStream->index;
            // After a failed write the loop still empties the encoder, but writes no more and
            // keeps the failure.
            ok = ok && av_interleaved_write_frame(pFormat, packet) >= 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        return ok;
    }
};

} // namespace

namespace movieclips {

// Draws the number in binary, lowest bit at the left, yellow for 1 and dark blue for 0. Frame 5
// has the first and third bars yellow. iFrameNumber relies on the same layout.
QImage imgNumberedFrame(int frame, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    // A ninth of the width for each bar leaves half a bar as margin at both sides. At width 320 a
    // bar's place is 35 wide, and the first is filled from 19 for 31 pixels, leaving gaps of 4.
    const int bar = width / (kMcBars + 1);
    for (int b = 0; b < kMcBars; ++b) {
        const bool set = (frame >> b) & 1;
        painter.fillRect(
            bar / 2 + b * bar + 2, height / 4, bar - 4, height / 2, set ? QColor(230, 220, 40) : QColor(20, 30, 90));
    }
    return image;
}

// Adds a 16-bit grey ramp in the top eighth, clear of the bars, which start at a quarter of the
// height.
QImage imgDeepNumberedFrame(int frame, int width, int height)
{
    QImage image = imgNumberedFrame(frame, width, height).convertToFormat(QImage::Format_RGBX64);
    for (int y = 0; y < height / 8; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // At width 640 neighbouring pixels differ by about 102, finer than the 257 between
            // 8-bit levels, so a path that drops to 8 bits merges them.
            const quint16 level = quint16(x * 65535 / std::max(1, width - 1));
            row[x] = qRgba64(level, level, level, 65535);
        }
    }
    return image;
}

// Counts the different 16-bit red values in the whole picture, bars included. A picture that
// passed through 8 bits for each channel has at most 256.
int iLevels(const QImage& decoded)
{
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA64);
    std::vector<bool> seen(65536, false);
    int levels = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (!seen[row[x].red()]) {
                seen[row[x].red()] = true;
                ++levels;
            }
    }
    return levels;
}

// Finds the bars from the decoded picture's own size, so a scaled picture can be read too. Returns
// -1 when a bar is neither clearly set nor clearly unset.
int iFrameNumber(const QImage& decoded)
{
    const QImage image = decoded.convertToFormat(QImage::Format_RGB32);
    const int bar = image.width() / (kMcBars + 1);
    int number = 0;
    for (int b = 0; b < kMcBars; ++b) {
        // The bar's middle, away from the edges a codec blurs.
        long sum = 0;
        int count = 0;
        for (int y = image.height() * 3 / 8; y < image.height() * 5 / 8; ++y)
            for (int x = bar / 2 + b * bar + bar / 4; x < bar / 2 + b * bar + bar * 3 / 4; ++x) {
                sum += qGray(image.pixel(x, y));
                ++count;
            }
        // A yellow bar has a grey value of about 195 and a blue one about 35. An even blend of two
        // frames gives about 115, between the limits, and is refused rather than misread. A
        // picture too small to sample reads as 0.
        const long mean = count ? sum / count : 0;
        if (mean > 170)
            number |= 1 << b;
        else if (mean > 80)
            return -1;
    }
    return number;
}

// On failure why keeps the message from bOpen or gets a general one. The muxer's destructor closes
// the file on each way out.
bool bWriteNumberedMovie(const QString& path, const MovieSpec& spec, QString& why)
{
    McMuxer muxer;
    if (!muxer.bOpen(path, spec, why))
        return false;
    AVFrame* frame = av_frame_alloc();
    frame->format = muxer.pCodec->pix_fmt;
    frame->width = spec.iWidth;
    frame->height = spec.iHeight;
    // BGRA is how QImage's ARGB32 lies in memory on a little-endian machine.
    SwsContext* sws = sws_getContext(spec.iWidth, spec.iHeight, spec.bTenBit ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_BGRA,
        spec.iWidth, spec.iHeight, muxer.pCodec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Sets the matrix the pixels are really coded with, from full-range RGB to limited-range YUV.
    // The last two values are 1.0 in 16.16 fixed point, leaving contrast and saturation unchanged.
    // With Unspecified, swscale's default applies.
    if (sws && spec.eCoded != Matrix::Unspecified)
        sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
            sws_getCoefficients(spec.eCoded == Matrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
    // These tags only describe the frames; they do not alter the conversion above.
    if (spec.ePictureTags != Matrix::Unspecified) {
        const bool hd = spec.ePictureTags == Matrix::Bt709;
        frame->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        frame->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
        frame->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        frame->color_range = AVCOL_RANGE_MPEG;
    }
    bool ok = sws && av_frame_get_buffer(frame, 0) >= 0;
    for (int k = 0; ok && k < spec.iFrames; ++k) {
        const QImage picture = spec.bPatches ? imgColourPatches(spec.iWidth, spec.iHeight)
            : spec.bTenBit                   ? imgDeepNumberedFrame(k, spec.iWidth, spec.iHeight)
                                             : imgNumberedFrame(k, spec.iWidth, spec.iHeight);
        const QImage image = picture.convertToFormat(spec.bTenBit ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        // The encoder may still refer to the previous frame's buffer, so the frame gets a fresh
        // one if needed before it is overwritten.
        ok = av_frame_make_writable(frame) >= 0;
        const uint8_t* source[4] = {image.constBits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, source, strides, 0, spec.iHeight, frame->data, frame->linesize);
        frame->pts = k;
        ok = ok && muxer.bSend(frame);
    }
    // The encoder must be drained before the trailer, or the frames it still holds would be
    // missing from the movie.
    ok = ok && muxer.bSend(nullptr) && av_write_trailer(muxer.pFormat) >= 0;
    sws_freeContext(sws);
    av_frame_free(&frame);
    if (!ok && why.isEmpty())
        why = QStringLiteral("coding or writing failed");
    return ok;
}

// Reads the first video stream's tags. A file that does not open gives the default ColourTags.
ColourTags stctReadColourTags(const QString& path, bool containerOnly)
{
    ColourTags tags;
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0)
        return tags;
    // avformat_find_stream_info may read and decode packets and fill in tags from the coded
    // pictures. Skipping it leaves what opening the container gave.
    if (containerOnly || avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned int i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* codec = format->streams[i]->codecpar;
            if (codec->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            const auto text = [](const char* value) { return QString::fromLatin1(value ? value : "unknown"); };
            tags.qstrPrimaries = text(av_color_primaries_name(codec->color_primaries));
            tags.qstrTransfer = text(av_color_transfer_name(codec->color_trc));
            tags.qstrMatrix = text(av_color_space_name(codec->color_space));
            tags.qstrRange = text(av_color_range_name(codec->color_range));
            break;
        }
    }
    avformat_close_input(&format);
    return tags;
}

namespace {

// Strong colours, because a wrong matrix shifts them visibly, while a grey has no chroma and would
// hide the mistake.
const QRgb kMcPatches[6]
    = {qRgb(191, 0, 0), qRgb(0, 191, 0), qRgb(0, 0, 191), qRgb(0, 191, 191), qRgb(191, 0, 191), qRgb(191, 191, 0)};

// Three columns and two rows, counted from the upper left. Patch 4 of a 320 x 180 picture starts
// at (106, 90) and is 106 x 90.
QRect rectMcPatch(int p, int width, int height)
{
    return QRect(p % 3 * width / 3, p / 3 * height / 2, width / 3, height / 2);
}

} // namespace

QImage imgColourPatches(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int p = 0; p < 6; ++p)
        painter.fillRect(rectMcPatch(p, width, height), QColor(kMcPatches[p]));
    return image;
}

// Gives the largest difference in a single channel of a single pixel, not an average, so one bad
// spot is enough to raise it.
int iPatchError(const QImage& decoded)
{
    const QImage image = decoded.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int p = 0; p < 6; ++p) {
        // The middle half of the patch, away from the edges that chroma subsampling blurs.
        const QRect patch = rectMcPatch(p, image.width(), image.height());
        // A patch 106 wide loses 26 at each side and keeps 54.
        const QRect middle
            = patch.adjusted(patch.width() / 4, patch.height() / 4, -patch.width() / 4, -patch.height() / 4);
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const QRgb got = image.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(got) - qRed(kMcPatches[p])),
                    std::abs(qGreen(got) - qGreen(kMcPatches[p])), std::abs(qBlue(got) - qBlue(kMcPatches[p]))});
            }
    }
    return worst;
}

// Writes a header and a trailer with no frame between them, using the default MovieSpec.
bool bWriteEmptyMovie(const QString& path, QString& why)
{
    McMuxer muxer;
    MovieSpec spec;
    if (!muxer.bOpen(path, spec, why))
        return false;
    if (av_write_trailer(muxer.pFormat) < 0) {
        why = QStringLiteral("the trailer was not written");
        return false;
    }
    return true;
}

// Overwrites the first occurrence only. Both byte strings must have the same length, so that
// offsets stored in the file stay right; otherwise, or when from is not found, the file is left
// unchanged.
bool bPatchFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile file(path);
    if (from.size() != to.size() || !file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(from);
    if (at < 0)
        return false;
    bytes.replace(at, to.size(), to);
    // Reading left the position at the end, so the write has to start again from 0.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// Keeps the leading share of the file, rounded down: 0.25 of 1001 bytes leaves 250.
bool bTruncateFile(const QString& path, double share)
{
    QFile file(path);
    return file.resize(qint64(double(file.size()) * share));
}

} // namespace movieclips
