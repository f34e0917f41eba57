/*
 * Writes QImage frames into a QuickTime file through FFmpeg, either as 10-bit ProRes 422 HQ or as
 * PNG pictures. The calls run in order: bOpen sets up the coder and the container header, bAppend
 * converts and codes one frame at a time, bFinish flushes the coder and completes the file. The
 * state they share sits in one Parts object, replaced at each bOpen, whose destructor cleans up
 * wherever the sequence stops. Bytes go to a temporary beside the target, which takes the movie's
 * name only at the end of bFinish, so an abandoned write leaves an earlier movie of that name in
 * place.
 */
#include "media/MovieWriter.h"

#include "media/ImageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// The text for an FFmpeg error code. av_strerror fills in a generic message for codes it does not
// know, so the result is usable either way.
std::string strMwAvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

namespace standin::movies {

// What one movie in progress owns. The pointers start null and are filled in step by step by
// bOpen, so the destructor has to cope with a set that is only partly built.
struct MovieWriter::Parts {
    QString qstrPath;
    QString qstrTemporary;
    AVFormatContext* pFormat = nullptr;
    AVCodecContext* pCodec = nullptr;
    // Belongs to pFormat and is freed with it, hence no release of its own in the destructor.
    AVStream* pStream = nullptr;
    AVFrame* pFrame = nullptr;
    AVPacket* pPacket = nullptr;
    SwsContext* pSws = nullptr;
    // The number of the next frame, counted in the coder's time base of one frame per tick. Zero
    // also tells bFinish that nothing was appended.
    int64_t iNextPts = 0;
    // Set as the last step of bOpen. Until then bAppend and bFinish refuse to work, which also
    // covers a bOpen that failed halfway.
    bool bHeaderWritten = false;
    bool bFinished = false;
    // Holds the temporary open while the write lasts, so that no sweep takes it
    // (vRemoveStaleTemporaries).
    int iHold = -1;

    ~Parts()
    {
        sws_freeContext(pSws);
        av_frame_free(&pFrame);
        av_packet_free(&pPacket);
        avcodec_free_context(&pCodec);
        // The output must be closed before the context that points to it is freed. After a
        // successful bFinish pb is already null and the close does nothing.
        if (pFormat) {
            avio_closep(&pFormat->pb);
            avformat_free_context(pFormat);
        }
        // An unfinished movie is deleted. The name is empty if no temporary was created, and after
        // bFinish it has been renamed away.
        if (!bFinished && !qstrTemporary.isEmpty())
            QFile::remove(qstrTemporary);
        if (iHold >= 0)
            ::close(iHold);
    }

    std::string strWhere() const
    {
        const QFileInfo info(qstrPath);
        return "the movie \"" + info.fileName().toStdString() + "\" in the folder \""
            + QDir::toNativeSeparators(info.absolutePath()).toStdString() + "\"";
    }

    // Hands the coded packets to the muxer; the disk's answer is checked at every packet.
    bool bDrain(std::string& error)
    {
        // Takes packets until the coder has none left. EAGAIN means it wants another frame first,
        // AVERROR_EOF that it is empty after the flush in bFinish; both are normal ends. Draining
        // after each sent frame also leaves the coder room to accept the next one.
        for (;;) {
            const int received = avcodec_receive_packet(pCodec, pPacket);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                error = "Coding a frame of " + strWhere() + " failed (" + strMwAvError(received) + ").";
                return false;
            }
            // The muxer may have replaced the stream's time base when the header was written. If
            // the coder counts in 1/24 and the stream in 1/12288, frame 1 moves from timestamp 1
            // to 512.
            av_packet_rescale_ts(pPacket, pCodec->time_base, pStream->time_base);
            pPacket->stream_index = pStream->index;
            const int written = av_interleaved_write_frame(pFormat, pPacket);
            av_packet_unref(pPacket);
            // Output is buffered, so a failed disk write may show up only in pb->error while the
            // muxer call itself reports success. When both are set, the disk's error is the one
            // reported.
            const int disk = pFormat->pb ? pFormat->pb->error : 0;
            if (written < 0 || disk < 0) {
                error = "Writing " + strWhere() + " failed (" + strMwAvError(disk < 0 ? disk : written) + ").";
                return false;
            }
        }
    }
};

// Constructor and destructor are defined here because m_pParts can only delete a Parts whose full
// definition is visible.
MovieWriter::MovieWriter() = default;
MovieWriter::~MovieWriter() = default;

const char* MovieWriter::pszCodecName(MovieCodec codec)
{
    return codec == MovieCodec::ProRes422HQ ? "prores_ks" : "png";
}

// Prepares everything up to the written header. Starting a new Parts drops any earlier movie, and
// deletes its temporary if it was not finished. The alpha flag counts for PNG only.
bool MovieWriter::bOpen(
    const QString& path, int width, int height, double rate, bool alpha, std::string& error, MovieCodec codec)
{
    m_pParts = std::make_unique<Parts>();
    Parts& parts = *m_pParts;
    parts.qstrPath = QFileInfo(path).absoluteFilePath();
    // The rate test is written as a negated range so that NaN, which fails every comparison, is
    // refused as well.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !(rate >= 1.0 && rate <= 1000.0)) {
        error = "A movie of " + std::to_string(width) + " x " + std::to_string(height) + " pixels at "
            + std::to_string(rate) + " frames per second cannot be written.";
        return false;
    }
    imaging::vRemoveStaleTemporaries(QFile::encodeName(QFileInfo(parts.qstrPath).absolutePath()).toStdString());
    {
        // A name of our own beside the movie, so that the rename stays on one file system.
        std::string temporary;
        const imaging::Result<int> created
            = imaging::resCreateTemporary(QFile::encodeName(parts.qstrPath).toStdString(), temporary);
        if (!created) {
            error = "Writing " + parts.strWhere() + " failed: " + created.error() + ".";
            return false;
        }
        // From here on Parts owns both the file and its descriptor, so the early returns below
        // need no cleanup of their own.
        parts.qstrTemporary = QFile::decodeName(temporary.c_str());
        parts.iHold = *created;
        // The rename keeps the file's mode, so the movie's final permissions are set here. fchmod
        // is not subject to the umask.
        if (::fchmod(parts.iHold, 0644) != 0) {
            error = "Writing " + parts.strWhere() + " failed: " + imaging::strSystemReason(errno) + ".";
            return false;
        }
    }
    const bool prores = codec == MovieCodec::ProRes422HQ;
    const AVCodec* encoder = prores ? avcodec_find_encoder_by_name("prores_ks") : avcodec_find_encoder(AV_CODEC_ID_PNG);
    const QByteArray temporary = QFile::encodeName(parts.qstrTemporary);
    // The container is named outright, so the choice does not depend on how the temporary's name
    // ends.
    int code = avformat_alloc_output_context2(&parts.pFormat, nullptr, "mov", temporary.constData());
    if (code < 0 || !parts.pFormat || !encoder) {
        error = std::string("Movies cannot be written: the libraries lack the QuickTime writer or the ")
            + (prores ? "ProRes" : "PNG") + " coder.";
        return false;
    }
    // ProRes 422 has no alpha; 4:2:2 wants an even width.
    if (prores && width % 2 != 0) {
        error = "A ProRes movie of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels cannot be written: its width must be even.";
        return false;
    }
    if (prores)
        alpha = false;
    parts.pStream = avformat_new_stream(parts.pFormat, nullptr);
    parts.pCodec = avcodec_alloc_context3(encoder);
    parts.pFrame = av_frame_alloc();
    parts.pPacket = av_packet_alloc();
    if (!parts.pStream || !parts.pCodec || !parts.pFrame || !parts.pPacket) {
        error = "Writing " + parts.strWhere() + " failed: out of memory.";
        return false;
    }
    // Turns the rate into a fraction whose terms stay within 1048576: 29.97 becomes 2997/100, and
    // the time base below its inverse, 100/2997 of a second per frame.
    const AVRational frameRate = av_d2q(rate, 1 << 20);
    parts.pCodec->width = width;
    parts.pCodec->height = height;
    parts.pCodec->pix_fmt = prores ? AV_PIX_FMT_YUV422P10 : (alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
    parts.pCodec->time_base = av_inv_q(frameRate);
    parts.pCodec->framerate = frameRate;
    AVDictionary* options = nullptr;
    if (prores) {
        // The HQ profile; colours tagged as coded, so that readers convert them back alike.
        parts.pCodec->profile = 3;
        parts.pCodec->colorspace = AVCOL_SPC_BT709;
        parts.pCodec->color_primaries = AVCOL_PRI_BT709;
        parts.pCodec->color_trc = AVCOL_TRC_BT709;
        parts.pCodec->color_range = AVCOL_RANGE_MPEG;
        av_dict_set(&options, "profile", "hq", 0);
        av_dict_set(&options, "vendor", "apl0", 0);
    } else {
        // The fast end of deflate: the movie stays lossless, and writing keeps up with rendering.
        parts.pCodec->compression_level = 1;
    }
    // A thread count of 0 lets the library choose. Slice threads are preferred; with frame threads
    // the coder holds pictures back, so a bAppend may yield no packet until later calls or the
    // flush in bFinish.
    if (encoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
        parts.pCodec->thread_type = FF_THREAD_SLICE;
        parts.pCodec->thread_count = 0;
    } else if (encoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) {
        parts.pCodec->thread_type = FF_THREAD_FRAME;
        parts.pCodec->thread_count = 0;
    }
    // Must be set before the coder is opened: such containers keep the codec's header in the
    // stream parameters, which are copied from the coder just after.
    if (parts.pFormat->oformat->flags & AVFMT_GLOBALHEADER)
        parts.pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(parts.pCodec, encoder, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the call succeeded.
    av_dict_free(&options);
    if (code < 0 || avcodec_parameters_from_context(parts.pStream->codecpar, parts.pCodec) < 0) {
        error = "Writing " + parts.strWhere() + " failed: the " + (prores ? "ProRes" : "PNG")
            + " coder cannot be started (" + strMwAvError(code) + ").";
        return false;
    }
    // Only a wish: avformat_write_header may settle on another time base, which is why bDrain
    // rescales.
    parts.pStream->time_base = parts.pCodec->time_base;
    parts.pStream->avg_frame_rate = frameRate;
    // av_frame_get_buffer works out its allocation from format, width and height, so these come
    // first.
    parts.pFrame->format = parts.pCodec->pix_fmt;
    parts.pFrame->width = width;
    parts.pFrame->height = height;
    // The ProRes coder writes each picture's own colour fields into its frame header: the
    // same tags as the container's, or readers that trust the picture decode with a guess.
    parts.pFrame->color_primaries = parts.pCodec->color_primaries;
    parts.pFrame->color_trc = parts.pCodec->color_trc;
    parts.pFrame->colorspace = parts.pCodec->colorspace;
    parts.pFrame->color_range = parts.pCodec->color_range;
    if (av_frame_get_buffer(parts.pFrame, 0) < 0) {
        error = "Writing " + parts.strWhere() + " failed: out of memory.";
        return false;
    }
    // Opens the temporary a second time, by name. It is the same file that iHold refers to, so the
    // fsync on iHold in bFinish covers what is written through here.
    code = avio_open(&parts.pFormat->pb, temporary.constData(), AVIO_FLAG_WRITE);
    if (code >= 0)
        code = avformat_write_header(parts.pFormat, nullptr);
    // The code is tested first because pb is null when avio_open failed.
    if (code < 0 || parts.pFormat->pb->error < 0) {
        error = "Writing " + parts.strWhere() + " failed (" + strMwAvError(code < 0 ? code : parts.pFormat->pb->error)
            + ").";
        return false;
    }
    parts.bHeaderWritten = true;
    return true;
}

// Converts one picture to the coder's pixel format, numbers it and passes it on. A null image has
// width 0 and is turned away by the size test.
bool MovieWriter::bAppend(const QImage& frame, std::string& error)
{
    if (!m_pParts || !m_pParts->bHeaderWritten || m_pParts->bFinished) {
        error = "The movie is not open for writing.";
        return false;
    }
    Parts& parts = *m_pParts;
    if (frame.width() != parts.pCodec->width || frame.height() != parts.pCodec->height) {
        error = "A frame of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height())
            + " pixels does not fit " + parts.strWhere() + ", whose frames are " + std::to_string(parts.pCodec->width)
            + " x " + std::to_string(parts.pCodec->height) + ".";
        return false;
    }
    // ProRes takes 10 bits: deep frames go in at 16 bits so that none of them is lost.
    const bool deep = parts.pCodec->pix_fmt == AV_PIX_FMT_YUV422P10;
    // ARGB32 lies in memory as B, G, R, A on little-endian machines, which is what AV_PIX_FMT_BGRA
    // below describes. Premultiplied pictures are converted to straight alpha on the way.
    const QImage::Format layout = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    const QImage rows = frame.format() == layout ? frame : frame.convertToFormat(layout);
    // 4:2:2 chroma is filtered from chroma taken at every pixel (Lanczos), not picked from one
    // pixel of two: that leaves a pixel beside a saturated edge up to the whole swing off.
    // Luma is not scaled, so it keeps its values exactly, whatever the filter.
    parts.pSws = sws_getCachedContext(parts.pSws, rows.width(), rows.height(),
        deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_BGRA, rows.width(), rows.height(), parts.pCodec->pix_fmt,
        deep ? SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP : SWS_POINT, nullptr, nullptr, nullptr);
    // Full-range RGB goes in, BT.709 video range comes out, matching the tags set in bOpen: in 10
    // bits, black becomes luma 64 and white 940. The last three values are neutral: brightness 0,
    // contrast and saturation 1.0 in 16.16 fixed point.
    if (parts.pSws && deep)
        sws_setColorspaceDetails(parts.pSws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
            0, 0, 1 << 16, 1 << 16);
    // The coder may still hold the previous frame's buffer: this frame gets one of its own.
    if (!parts.pSws || av_frame_make_writable(parts.pFrame) < 0) {
        error = "Writing " + parts.strWhere() + " failed: out of memory.";
        return false;
    }
    const uint8_t* source[4] = {rows.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(rows.bytesPerLine()), 0, 0, 0};
    sws_scale(parts.pSws, source, strides, 0, rows.height(), parts.pFrame->data, parts.pFrame->linesize);
    parts.pFrame->pts = parts.iNextPts++;
    const int sent = avcodec_send_frame(parts.pCodec, parts.pFrame);
    if (sent < 0) {
        error = "Coding a frame of " + parts.strWhere() + " failed (" + strMwAvError(sent) + ").";
        return false;
    }
    return parts.bDrain(error);
}

// Completes the file and gives it its name. Without a frame it stops before touching the coder, so
// frames can still be appended afterwards.
bool MovieWriter::bFinish(std::string& error)
{
    if (!m_pParts || !m_pParts->bHeaderWritten || m_pParts->bFinished) {
        error = "The movie is not open for writing.";
        return false;
    }
    Parts& parts = *m_pParts;
    if (parts.iNextPts == 0) {
        error = "A movie without frames is not written.";
        return false;
    }
    // A null frame tells the coder that no more will come, so that it releases the pictures it
    // still holds.
    avcodec_send_frame(parts.pCodec, nullptr);
    if (!parts.bDrain(error))
        return false;
    // The trailer writes the index, without which the movie cannot be read. The first failure
    // among trailer, pending disk error and close is the one reported.
    int code = av_write_trailer(parts.pFormat);
    if (code >= 0 && parts.pFormat->pb->error < 0)
        code = parts.pFormat->pb->error;
    // Closing flushes the last buffered bytes and may itself fail, so it has to come before the
    // fsync and its result counts.
    const int closed = avio_closep(&parts.pFormat->pb);
    if (code >= 0)
        code = closed;
    if (code < 0) {
        error = "Writing " + parts.strWhere() + " failed (" + strMwAvError(code) + ").";
        return false;
    }
    // On the disk before it takes the name: a crash leaves the old movie or the new one.
    if (::fsync(parts.iHold) != 0
        || ::rename(QFile::encodeName(parts.qstrTemporary).constData(), QFile::encodeName(parts.qstrPath).constData())
            != 0) {
        error = "Writing " + parts.strWhere() + " failed: " + imaging::strSystemReason(errno) + ".";
        return false;
    }
    // Keeps the destructor from removing anything, and bars further bAppend and bFinish calls
    // until the next bOpen.
    parts.bFinished = true;
    return true;
}

} // namespace standin::movies
