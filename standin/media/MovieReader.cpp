#include "media/MovieReader.h"
#include "media/TestHooks.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

const QString kqstrMrAddressMark = QStringLiteral("movie-frame:");

// Packets read for one frame after a seek before the frame counts as lost: far beyond any
// distance between key frames that a camera or an editing program writes.
constexpr int kiMrPacketBudget = 20000;
// A request this far past the last frame decoded is read on rather than sought.
constexpr long kiMrReadOnFrames = 12;

std::string strMrAvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What the libraries said, in brackets, where it tells the user something: their generic
// failure (-1, which reads "Operation not permitted") tells nothing.
std::string strMrBecause(int code)
{
    if (code == AVERROR(EPERM) || code == AVERROR_UNKNOWN || code == AVERROR_BUG)
        return std::string();
    if (code == AVERROR_PATCHWELCOME)
        return " (it uses a feature the movie libraries do not support)";
    return " (" + strMrAvError(code) + ")";
}

// A QuickTime or MP4 file is a chain of boxes, each giving its length: a file that ends
// inside one was cut short, and one without an index ("moov") was never finished. Empty
// when the chain is whole, or the file is no such chain.
std::string strMrQuickTimeDamage(const QString& path, const std::string& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const qint64 size = file.size();
    static const QByteArray kFirstBoxes[] = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
    qint64 at = 0;
    bool index = false;
    // Real files hold a handful of boxes at the top; a chain longer than this is left to the
    // libraries.
    for (int boxes = 0; boxes < 4096; ++boxes) {
        if (size - at < 8) {
            if (at == 0 || !index)
                break;
            return std::string();
        }
        if (!file.seek(at))
            return std::string();
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return std::string();
        const QByteArray type = head.mid(4, 4);
        if (at == 0 && std::find(std::begin(kFirstBoxes), std::end(kFirstBoxes), type) == std::end(kFirstBoxes))
            return std::string();
        const auto bigEndian = [&head](int from, int bytes) {
            quint64 value = 0;
            for (int i = 0; i < bytes; ++i)
                value = value << 8 | quint8(head[from + i]);
            return value;
        };
        quint64 length = bigEndian(0, 4);
        if (length == 1 && head.size() == 16)
            length = bigEndian(8, 8);
        else if (length == 1)
            length = quint64(size - at) + 1;
        index = index || type == "moov" || type == "moof";
        // Up to the end of the file: the last box.
        if (length == 0) {
            at = size;
            continue;
        }
        if (length < 8)
            return std::string();
        if (length > quint64(size - at))
            return "The movie \"" + name + "\" is cut short: the file ends at byte " + std::to_string(size)
                + ", inside a part that runs to byte " + std::to_string(quint64(at) + length)
                + ". It was not written or copied to the end.";
        at += qint64(length);
    }
    if (at >= size && at > 0 && !index)
        return "The movie \"" + name
            + "\" is incomplete: it has no index of its frames, which is written last. Its writing was not finished.";
    return std::string();
}

std::string strMrName(const QString& path)
{
    return QFileInfo(path).fileName().toStdString();
}

void vMrQuietLibraries()
{
    static std::once_flag once;
    // Damaged files are told to the user once, by us; the libraries' own lines go nowhere.
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        // A damaged header can make a demuxer ask for gigabytes (a 2 KB file asked for 1.2 GB of
        // index); the largest frame this reader takes needs 512 MB at 16 bits, RGBA.
        av_max_alloc(size_t(standin::movies::kllMaxMoviePixels) * 8 + (64u << 20));
    });
}

// The libraries copy a damaged file's colour fields into their enums unchecked (a colour
// space of 60 was seen); read as the integer it holds, never as the enum.
template <typename Enum>
int iMrEnumValue(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(int), "a C enum of the libraries");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// The largest picture, in pixels, a decoder asked a buffer for since the last reset.
std::atomic<long long> g_llMrLargestPicture {0};

int iMrGetBuffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    const long long pixels = (long long)frame->width * frame->height;
    long long seen = g_llMrLargestPicture.load();
    while (pixels > seen && !g_llMrLargestPicture.compare_exchange_weak(seen, pixels)) { }
    return avcodec_default_get_buffer2(codec, frame, flags);
}

// The matrix a movie's colour field names, as the converter knows it; 0 when the field
// names none (unspecified, reserved, or a value a damaged file made up).
int iMrSwsMatrix(int field)
{
    switch (field) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return 0;
    }
}

// Whether a range field says full (1), limited (0) or nothing (-1).
int iMrFullRange(int field)
{
    return field == AVCOL_RANGE_JPEG ? 1 : (field == AVCOL_RANGE_MPEG ? 0 : -1);
}

struct MrStamp {
    qint64 iSize = -1;
    qint64 iModified = 0;
    bool operator==(const MrStamp& other) const { return iSize == other.iSize && iModified == other.iModified; }
};

MrStamp stctMrStamp(const QString& path)
{
    const QFileInfo info(path);
    return {info.exists() ? info.size() : -1, info.lastModified().toMSecsSinceEpoch()};
}

class MrDecoder {
public:
    ~MrDecoder()
    {
        sws_freeContext(m_pSws);
        av_frame_free(&m_pFrame);
        av_packet_free(&m_pPacket);
        avcodec_free_context(&m_pCodec);
        avformat_close_input(&m_pFormat);
    }

    bool bOpen(const QString& path, std::string& error)
    {
        vMrQuietLibraries();
        m_qstrPath = path;
        m_stamp = stctMrStamp(path);
        const std::string name = strMrName(path);
        if (m_stamp.iSize < 0) {
            error = "The movie \"" + name + "\" does not exist.";
            return false;
        }
        error = strMrQuickTimeDamage(path, name);
        if (!error.empty())
            return false;
        const QByteArray local = QFile::encodeName(path);
        int code = avformat_open_input(&m_pFormat, local.constData(), nullptr, nullptr);
        if (code < 0) {
            error = "The file \"" + name + "\" is damaged or is not a movie this program can read" + strMrBecause(code)
                + ".";
            return false;
        }
        // The container's own colour tags, before the stream's first pictures overwrite them
        // with what the picture headers say (often nothing).
        std::vector<std::pair<int, int>> containerColours;
        for (unsigned int i = 0; i < m_pFormat->nb_streams; ++i)
            containerColours.emplace_back(iMrEnumValue(m_pFormat->streams[i]->codecpar->color_space),
                iMrEnumValue(m_pFormat->streams[i]->codecpar->color_range));
        // Any container the libraries read holds a movie; a still image or a raw stream under
        // a movie's name does not.
        const std::string demuxer = m_pFormat->iformat->name;
        if (demuxer.find("image2") != std::string::npos || demuxer.find("_pipe") != std::string::npos) {
            error = "The file \"" + name + "\" is a single image, not a movie.";
            return false;
        }
        // QuickTime, MP4 and AVI index every frame; other containers index key frames only.
        m_bFullIndex = demuxer.find("mov") != std::string::npos || demuxer == "avi";
        code = avformat_find_stream_info(m_pFormat, nullptr);
        if (code < 0) {
            error = "The movie \"" + name + "\" is damaged: its streams cannot be read" + strMrBecause(code) + ".";
            return false;
        }
        m_iStream = -1;
        for (unsigned int i = 0; i < m_pFormat->nb_streams; ++i) {
            const AVStream* stream = m_pFormat->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                m_iStream = int(i);
                break;
            }
        }
        if (m_iStream < 0) {
            error = "The movie \"" + name + "\" holds no frames: it has no picture track.";
            return false;
        }
        AVStream* stream = m_pFormat->streams[m_iStream];
        const AVCodecParameters* parameters = stream->codecpar;
        const std::pair<int, int> container = size_t(m_iStream) < containerColours.size()
            ? containerColours[size_t(m_iStream)]
            : std::make_pair(int(AVCOL_SPC_UNSPECIFIED), int(AVCOL_RANGE_UNSPECIFIED));
        m_iContainerMatrix = iMrSwsMatrix(container.first);
        if (!m_iContainerMatrix)
            m_iContainerMatrix = iMrSwsMatrix(iMrEnumValue(parameters->color_space));
        m_iContainerFull = iMrFullRange(container.second);
        if (m_iContainerFull < 0)
            m_iContainerFull = iMrFullRange(iMrEnumValue(parameters->color_range));
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder) {
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
            av_fourcc_make_string(tag, parameters->codec_tag);
            // A track that names no codec at all is damaged, not coded in a way to convert from.
            const std::string named(tag);
            if (parameters->codec_id == AV_CODEC_ID_NONE
                && (parameters->codec_tag == 0 || named.find('[') != std::string::npos)) {
                error = "The movie \"" + name
                    + "\" is damaged, or is not a movie this program can read: its picture "
                      "track names no codec.";
                return false;
            }
            error = "The movie \"" + name + "\" is coded as \"" + tag
                + "\", which this program cannot decode; convert it to an image sequence or another codec.";
            return false;
        }
        if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > standin::movies::kiMaxMovieSide
            || parameters->height > standin::movies::kiMaxMovieSide
            || (long long)parameters->width * parameters->height > standin::movies::kllMaxMoviePixels) {
            error = "The movie \"" + name + "\" claims a picture size of " + std::to_string(parameters->width) + " x "
                + std::to_string(parameters->height) + ", which cannot be read.";
            return false;
        }
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        const double fps = rate.den > 0 ? av_q2d(rate) : 0.0;
        if (!(fps >= 1.0 && fps <= 1000.0)) {
            error = "The movie \"" + name + "\" gives no usable frame rate.";
            return false;
        }
        m_timeBase = stream->time_base;
        if (m_timeBase.num <= 0 || m_timeBase.den <= 0) {
            error = "The movie \"" + name + "\" is damaged: its time base is not valid.";
            return false;
        }
        m_iStart = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        m_dTicksPerFrame = double(m_timeBase.den) / (double(m_timeBase.num) * fps);

        // The container's count, checked against its index: a sample that lies past the end
        // of the file, or fewer samples than frames, is a damaged index.
        const int entries = avformat_index_get_entries_count(stream);
        long long frames = stream->nb_frames > 0 ? stream->nb_frames : (m_bFullIndex ? entries : 0);
        if (frames <= 0 && !m_bFullIndex) {
            // Counted from the length the container gives: the probe reads the last frame,
            // which a cut file lacks.
            double seconds = 0.0;
            if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
                seconds = double(stream->duration) * av_q2d(stream->time_base);
            else if (m_pFormat->duration > 0)
                seconds = double(m_pFormat->duration) / AV_TIME_BASE;
            if (seconds > 0.0 && seconds * fps < double(standin::movies::kuiMaxMovieFrames) * 2.0)
                frames = std::llround(seconds * fps);
            else if (seconds > 0.0)
                frames = (long long)standin::movies::kuiMaxMovieFrames + 1;
        }
        if (frames <= 0) {
            error = "The movie \"" + name + "\" holds no frames.";
            return false;
        }
        if (frames > standin::movies::kuiMaxMovieFrames) {
            error = "The movie \"" + name + "\" claims " + std::to_string(frames) + " frames, more than can be read.";
            return false;
        }
        if (m_bFullIndex && entries < frames) {
            error = "The movie \"" + name + "\" is damaged: its index lists " + std::to_string(entries) + " of its "
                + std::to_string(frames) + " frames.";
            return false;
        }
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            if (!entry || entry->pos < 0 || entry->pos + entry->size > m_stamp.iSize) {
                error = "The movie \"" + name + "\" is damaged: its index points past the end of the file.";
                return false;
            }
        }
        m_uiFrames = unsigned(frames);
        // Every frame a key frame: a seek lands on the frame itself, and reading on to a later
        // one would decode each frame between.
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
        m_lReadOn = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) ? 0 : kiMrReadOnFrames;

        m_pCodec = avcodec_alloc_context3(decoder);
        if (!m_pCodec || avcodec_parameters_to_context(m_pCodec, parameters) < 0) {
            error = "The movie \"" + name + "\" cannot be decoded: out of memory.";
            return false;
        }
        // The frames are spread over the cores by the callers, one decoder each.
        m_pCodec->thread_count = 1;
        // A frame of another size than the container's is refused anyway; a damaged stream that
        // claims a larger one in its own headers must not make the decoder fill buffers for it
        // first. Room for coded sizes padded to whole blocks.
        m_pCodec->max_pixels = 2 * (int64_t(parameters->width) + 64) * (int64_t(parameters->height) + 64);
        m_pCodec->get_buffer2 = &iMrGetBuffer;
        // A frame that refers to pictures before the seek point is not shown; the read backs
        // off to an earlier key frame instead.
        m_pCodec->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
        code = avcodec_open2(m_pCodec, decoder, nullptr);
        if (code < 0) {
            error = "The movie \"" + name + "\" cannot be decoded" + strMrBecause(code) + ".";
            return false;
        }
        m_pPacket = av_packet_alloc();
        m_pFrame = av_frame_alloc();
        if (!m_pPacket || !m_pFrame) {
            error = "The movie \"" + name + "\" cannot be decoded: out of memory.";
            return false;
        }
        const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
        m_info.iWidth = parameters->width;
        m_info.iHeight = parameters->height;
        m_info.uiFrames = m_uiFrames;
        m_info.dFrameRate = fps;
        m_info.bAlpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
        m_info.iBitsPerComponent = pixels ? pixels->comp[0].depth : 8;
        m_info.strCodec = decoder->name;
        return true;
    }

    const standin::movies::MovieInfo& info() const { return m_info; }
    // Whether the container's index lists every frame, so that its count is checked already.
    bool bFullIndex() const { return m_bFullIndex; }
    const QString& path() const { return m_qstrPath; }
    const MrStamp& stamp() const { return m_stamp; }
    // The frame the decoder gives next without a seek; -1 when it must seek.
    long next() const { return m_lNext; }
    // How far past the next frame a request is still read on to rather than sought.
    long readOn() const { return m_lReadOn; }

    QImage imgFrame(unsigned int frame, std::string& error)
    {
        const std::string name = strMrName(m_qstrPath);
        if (frame >= m_uiFrames) {
            error = "The movie \"" + name + "\" has no frame " + std::to_string(frame) + ".";
            return QImage();
        }
        const long wanted = long(frame);
        long seekTo = wanted;
        long backOff = 1;
        for (int attempt = 0; attempt < 24; ++attempt) {
            if (m_lNext < 0 || wanted < m_lNext || wanted > m_lNext + m_lReadOn || attempt > 0) {
                if (!bSeek(seekTo, error))
                    return QImage();
            }
            long found = -1;
            QImage image = imgDecodeUntil(wanted, found, error);
            if (!image.isNull())
                return image;
            // A key frame shown after the wanted one: seek further back and read on from there.
            if (found > wanted && seekTo > 0) {
                seekTo = std::max(0L, seekTo - backOff);
                backOff *= 2;
                error.clear();
                continue;
            }
            if (error.empty())
                error = "Frame " + std::to_string(frame) + " of the movie \"" + name
                    + "\" cannot be decoded: the file is damaged or cut short.";
            return QImage();
        }
        error = "Frame " + std::to_string(frame) + " of the movie \"" + name + "\" cannot be found.";
        return QImage();
    }

private:
    bool bSeek(long frame, std::string& error)
    {
        const int64_t target = m_iStart + int64_t(std::llround(double(frame) * m_dTicksPerFrame));
        int code = av_seek_frame(m_pFormat, m_iStream, target, AVSEEK_FLAG_BACKWARD);
        if (code < 0)
            code = avformat_seek_file(m_pFormat, m_iStream, INT64_MIN, m_iStart, m_iStart, 0);
        avcodec_flush_buffers(m_pCodec);
        m_bDrained = false;
        m_lNext = -1;
        if (code < 0) {
            error = "The movie \"" + strMrName(m_qstrPath) + "\" is damaged: frame " + std::to_string(frame)
                + " cannot be found in it" + strMrBecause(code) + ".";
            return false;
        }
        return true;
    }

    long lFrameOf(const AVFrame* frame) const
    {
        int64_t stamp = frame->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            stamp = frame->pts;
        if (stamp == AV_NOPTS_VALUE)
            return m_lNext < 0 ? 0 : m_lNext;
        return long(std::llround(double(stamp - m_iStart) / m_dTicksPerFrame));
    }

    // Reads on until the wanted frame comes out of the decoder. found is the first frame the
    // decoder gave when that one lies past the wanted frame (the seek landed too late).
    QImage imgDecodeUntil(long wanted, long& found, std::string& error)
    {
        bool first = true;
        for (int packets = 0; packets < kiMrPacketBudget; ++packets) {
            // Whatever the decoder has ready first.
            for (;;) {
                const int received = avcodec_receive_frame(m_pCodec, m_pFrame);
                if (received == AVERROR(EAGAIN))
                    break;
                if (received == AVERROR_EOF) {
                    m_lNext = -1;
                    return QImage();
                }
                if (received < 0) {
                    error = "The movie \"" + strMrName(m_qstrPath) + "\" is damaged: its pictures cannot be decoded"
                        + strMrBecause(received) + ".";
                    m_lNext = -1;
                    return QImage();
                }
                const long index = lFrameOf(m_pFrame);
                m_lNext = index + 1;
                if (first && index > wanted) {
                    found = index;
                    av_frame_unref(m_pFrame);
                    m_lNext = -1;
                    return QImage();
                }
                first = false;
                if (index >= wanted) {
                    QImage image = imgConvert(error);
                    av_frame_unref(m_pFrame);
                    return image;
                }
                av_frame_unref(m_pFrame);
            }
            if (m_bDrained) {
                m_lNext = -1;
                return QImage();
            }
            const int read = av_read_frame(m_pFormat, m_pPacket);
            if (read == AVERROR_EOF) {
                // The frames still held by the decoder come out now.
                avcodec_send_packet(m_pCodec, nullptr);
                m_bDrained = true;
                continue;
            }
            if (read < 0) {
                error = "The movie \"" + strMrName(m_qstrPath) + "\" is damaged or cannot be read to its end"
                    + strMrBecause(read) + ".";
                m_lNext = -1;
                return QImage();
            }
            if (m_pPacket->stream_index == m_iStream) {
                // A damaged packet costs its frame, not the whole read.
                avcodec_send_packet(m_pCodec, m_pPacket);
            }
            av_packet_unref(m_pPacket);
        }
        m_lNext = -1;
        return QImage();
    }

    QImage imgConvert(std::string& error)
    {
        const int width = m_pFrame->width;
        const int height = m_pFrame->height;
        if (width != m_info.iWidth || height != m_info.iHeight) {
            error = "The movie \"" + strMrName(m_qstrPath) + "\" changes its picture size within the clip.";
            return QImage();
        }
        const AVPixelFormat format = AVPixelFormat(m_pFrame->format);
        // Deeper than 8 bits: 16 bits a channel, so that no level of a 10- or 12-bit movie is lost.
        const bool deep = m_info.iBitsPerComponent > 8;
        // Subsampled chroma is interpolated to every pixel (Lanczos), not repeated, at either
        // depth; luma is not scaled, so it keeps its values exactly.
        m_pSws = sws_getCachedContext(m_pSws, width, height, format, width, height,
            deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_BGRA, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
            nullptr, nullptr);
        if (!m_pSws) {
            error = "The pictures of the movie \"" + strMrName(m_qstrPath) + "\" cannot be converted.";
            return QImage();
        }
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
            // Colours as the movie says they were coded: the picture's own tags, else the
            // container's; untold, high definition is BT.709 and smaller pictures BT.601.
            int space = iMrSwsMatrix(iMrEnumValue(m_pFrame->colorspace));
            if (!space)
                space = m_iContainerMatrix;
            if (!space)
                space = height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
            int fullRange = iMrFullRange(iMrEnumValue(m_pFrame->color_range));
            if (fullRange < 0)
                fullRange = m_iContainerFull;
            const bool full = fullRange == 1 || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P
                || format == AV_PIX_FMT_YUVJ444P;
            sws_setColorspaceDetails(m_pSws, sws_getCoefficients(space), full ? 1 : 0,
                sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        QImage image(width, height,
            deep ? (m_info.bAlpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                 : (m_info.bAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32));
        if (image.isNull()) {
            error = "There is not enough memory for a frame of the movie \"" + strMrName(m_qstrPath) + "\".";
            return QImage();
        }
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(m_pSws, m_pFrame->data, m_pFrame->linesize, 0, height, planes, strides) != height) {
            error = "The pictures of the movie \"" + strMrName(m_qstrPath) + "\" cannot be converted.";
            return QImage();
        }
        return image;
    }

    QString m_qstrPath;
    MrStamp m_stamp;
    AVFormatContext* m_pFormat = nullptr;
    AVCodecContext* m_pCodec = nullptr;
    SwsContext* m_pSws = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    int m_iStream = -1;
    AVRational m_timeBase {0, 1};
    int64_t m_iStart = 0;
    double m_dTicksPerFrame = 1.0;
    unsigned int m_uiFrames = 0;
    long m_lNext = -1;
    long m_lReadOn = kiMrReadOnFrames;
    bool m_bDrained = false;
    bool m_bFullIndex = true;
    // The matrix (0: none told) and range (-1: none told) the container tags the stream with.
    int m_iContainerMatrix = 0;
    int m_iContainerFull = -1;
    standin::movies::MovieInfo m_info;
};

// Decoders not in use, most recently used first; a thread takes one out while it decodes.
class MrPool {
public:
    std::unique_ptr<MrDecoder> pTake(const QString& path, unsigned int frame, std::string& error)
    {
        const MrStamp stamp = stctMrStamp(path);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto best = m_idle.end();
            for (auto it = m_idle.begin(); it != m_idle.end();) {
                if ((*it)->path() != path) {
                    ++it;
                    continue;
                }
                // The file was written anew since: what this decoder knows is gone.
                if (!((*it)->stamp() == stamp)) {
                    it = m_idle.erase(it);
                    continue;
                }
                // One that reads on to the frame without a seek is the best; any other will do.
                const long next = (*it)->next();
                if (next >= 0 && long(frame) >= next && long(frame) <= next + (*it)->readOn()) {
                    best = it;
                    break;
                }
                if (best == m_idle.end())
                    best = it;
                ++it;
            }
            if (best != m_idle.end()) {
                std::unique_ptr<MrDecoder> decoder = std::move(*best);
                m_idle.erase(best);
                return decoder;
            }
        }
        auto decoder = std::make_unique<MrDecoder>();
        if (!decoder->bOpen(path, error))
            return nullptr;
        return decoder;
    }

    void vGive(std::unique_ptr<MrDecoder> decoder, quint64 generation)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (generation != m_uiGeneration)
            return;
        m_idle.push_front(std::move(decoder));
        const size_t most = size_t(std::max(4, 2 * QThread::idealThreadCount()));
        while (m_idle.size() > most)
            m_idle.pop_back();
    }

    quint64 uiGeneration()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uiGeneration;
    }

    void vClose(const QString& path)
    {
        std::list<std::unique_ptr<MrDecoder>> closing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_uiGeneration;
            for (auto it = m_idle.begin(); it != m_idle.end();) {
                if (path.isEmpty() || (*it)->path() == path)
                    closing.splice(closing.end(), m_idle, it++);
                else
                    ++it;
            }
        }
    }

    size_t uiIdle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_idle.size();
    }

private:
    std::mutex m_mutex;
    std::list<std::unique_ptr<MrDecoder>> m_idle;
    quint64 m_uiGeneration = 0;
};

MrPool& stctMrPool()
{
    static MrPool pool;
    return pool;
}

} // namespace

namespace standin::movies {

bool bIsMovieName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList kSuffixes {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
        QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mxf"), QStringLiteral("webm")};
    return kSuffixes.contains(suffix);
}

bool bProbeMovie(const QString& path, MovieInfo& info, std::string& error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const quint64 generation = stctMrPool().uiGeneration();
    std::unique_ptr<MrDecoder> decoder = stctMrPool().pTake(absolute, 0, error);
    if (!decoder)
        return false;
    // A movie whose first frame does not decode is no clip; nor one whose last frame is
    // missing when no index vouches for the count.
    if (decoder->imgFrame(0, error).isNull())
        return false;
    const unsigned int last = decoder->info().uiFrames - 1;
    if (!decoder->bFullIndex() && last > 0 && decoder->imgFrame(last, error).isNull()) {
        error = "The movie \"" + QFileInfo(path).fileName().toStdString() + "\" is damaged: it claims "
            + std::to_string(last + 1) + " frames, but frame " + std::to_string(last) + " cannot be read.";
        return false;
    }
    info = decoder->info();
    stctMrPool().vGive(std::move(decoder), generation);
    return true;
}

QImage imgReadMovieFrame(const QString& path, unsigned int frame, std::string* error)
{
    std::string reason;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const quint64 generation = stctMrPool().uiGeneration();
    std::unique_ptr<MrDecoder> decoder = stctMrPool().pTake(absolute, frame, reason);
    QImage image;
    if (decoder) {
        image = decoder->imgFrame(frame, reason);
        stctMrPool().vGive(std::move(decoder), generation);
    }
    if (error)
        *error = reason;
    return image;
}

QString qstrMovieFrameAddress(const QString& path, unsigned int frame)
{
    return kqstrMrAddressMark + QString::number(frame) + QLatin1Char(':') + path;
}

bool bSplitMovieFrameAddress(const QString& address, QString& path, unsigned int& frame)
{
    if (!address.startsWith(kqstrMrAddressMark))
        return false;
    const int colon = int(address.indexOf(QLatin1Char(':'), kqstrMrAddressMark.size()));
    if (colon < 0)
        return false;
    bool ok = false;
    const uint number = address.mid(kqstrMrAddressMark.size(), colon - kqstrMrAddressMark.size()).toUInt(&ok);
    if (!ok)
        return false;
    frame = number;
    path = address.mid(colon + 1);
    return !path.isEmpty();
}

void vCloseMovieDecoders(const QString& path)
{
    stctMrPool().vClose(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
}

} // namespace standin::movies

namespace standin::testing {

long long llGetLargestMoviePicture()
{
    return g_llMrLargestPicture.load();
}

void vResetLargestMoviePicture()
{
    g_llMrLargestPicture = 0;
}

} // namespace standin::testing
