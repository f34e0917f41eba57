// Rendered output: a rendered clip, or mattes of layers' shapes, written as numbered image
// files through the imaging core's writers or as a QuickTime movie, with or without the 3:2
// pulldown of the main clip put back. Every refusal reaches the user through the message
// call-back.
#include "files/ClipFrames.h"
#include "files/DataExport.h"
#include "media/ImageIO.h"

#include "tamsin.h"
#include "files/ClipReading.h"
#include "media/ColourConversions.h"
#include "media/MovieReader.h"
#include "media/MovieWriter.h"
#include "files/RenderedFrames.h"
#include "files/TestHooks.h"
#include "files/ViewerFrames.h"
#include "imaging/Composite.h"
#include "imaging/Fields.h"
#include "imaging/Frame.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "imaging/Parallel.h"
#include "model/LayerGeometry.h"
#include "model/LayerMattes.h"
#include "velmor.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <set>

namespace {

// What a save needs, copied out of the project so that the files are written unlocked.
struct ScJob {
    CW_ExportClipInfo info;
    CW_BaseClipInfo base;
    CW_ClipInfo files;
    bool bHasRevert = false;
    CW_ClipInfo revertFiles;
    // One file per output frame; for a movie, the movie alone.
    std::vector<QString> vecTargets;
    bool bMovie = false;
    double dMovieRate = 0.0;
    // Per output frame, the clip frames it is made of: the frame itself, or with a 3:2
    // pulldown the film frames of its upper and lower fields (-1: the other field's rows).
    std::vector<std::pair<long, long>> vecSources;
    // The frames' numbers as the user knows them, for the messages.
    long long llFrameOffset = 0;
    // The clip's frames hold linear light; asked for, their colours go out through the
    // inverse of the clip's colour conversion, as its plate stored them.
    bool bEncode = false;
    standin::imaging::LineariseParameters encoding;
    // Per clip frame from the first one a source names, the shapes of the chosen layers
    // (mattes only).
    long lFirstMatteFrame = 0;
    std::vector<std::vector<standin::LayerMatteShape>> vecMattes;
};

void vScTell(const QString& text)
{
    standin::vWarnUser("vSaveClip", text.toStdString());
}

QString qstrScTarget(const CW_ExportClipInfo& info, unsigned int index)
{
    return info.getClipPath() + info.getClipPrefix()
        + QStringLiteral("%1").arg(index, int(std::min(info.uiIndexWidth, 32u)), 10, QLatin1Char('0'))
        + info.getClipSuffix() + info.getClipExtension();
}

QString qstrScCanonical(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// Checks the record against the project and copies what the save needs; the reason for a
// refusal is told and nothing is returned.
std::optional<ScJob> optScPrepare(CW_Instance project, const CW_ExportClipInfo* info)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!info || !registry.bIsLive(project)) {
        vScTell(QStringLiteral("There is no project to save a clip from."));
        return std::nullopt;
    }
    ScJob job;
    job.info = *info;
    const QString extension = info->getClipExtension();
    job.bMovie = extension.compare(QLatin1String(".mov"), Qt::CaseInsensitive) == 0;
    const auto clip = project->mapClips.find(info->eClip);
    const auto files = project->mapClipFiles.find(info->eClip);
    const auto main = project->mapClips.find(1);
    if (clip == project->mapClips.end() || files == project->mapClipFiles.end() || main == project->mapClips.end()) {
        vScTell(QStringLiteral("The clip to save does not exist."));
        return std::nullopt;
    }
    job.base = clip->second;
    job.files = files->second;
    job.llFrameOffset = main->second.iFrameOffset;
    job.bEncode = !project->bSaveClipLinear && job.files.colourspace.bConversionRequired();
    job.encoding = standin::stctLineariseParameters(job.files.colourspace);
    if (job.bMovie ? info->iImageFormat < 0 || info->iImageFormat > 3
                   : !standin::bCanWriteImageType(extension, info->iImageFormat, info->iPixelType)) {
        vScTell(QStringLiteral("Files of type \"%1\" cannot be written with the chosen channels.").arg(extension));
        return std::nullopt;
    }
    if (!job.bMovie && (info->uiIndexWidth == 0 || info->uiIndexWidth > 10)) {
        vScTell(QStringLiteral("The index width must be 1 to 10 digits."));
        return std::nullopt;
    }
    const long frames = long(std::min(job.base.uiCount, main->second.uiCount));
    const CW_BaseClipInfo& mainBase = main->second;
    // With a pulldown the range counts the main clip's files, each woven from the fields of
    // its film frames in the standard 2:3 cadence of the main clip's phase.
    const bool pulldown = info->bPulldown;
    if (pulldown && !mainBase.bIs32Pulldown()) {
        vScTell(QStringLiteral("The main clip has no 3:2 pulldown to put back."));
        return std::nullopt;
    }
    const long outputs = pulldown ? long(std::max(1u, mainBase.uiGetNumImageFilesInClip())) : frames;
    if (info->uiStartFrame > info->uiEndFrame || long(info->uiEndFrame) >= outputs) {
        vScTell(QStringLiteral("The frames %1 to %2 are not frames of the clip.")
                    .arg(qint64(info->uiStartFrame))
                    .arg(qint64(info->uiEndFrame)));
        return std::nullopt;
    }
    for (unsigned int f = info->uiStartFrame; f <= info->uiEndFrame; ++f) {
        if (!pulldown) {
            job.vecSources.emplace_back(long(f), long(f));
            continue;
        }
        standin::imaging::FileFilmFrames fields;
        standin::imaging::bFileFilmFrames(mainBase.iFieldMode, f, fields);
        const long upper = fields.upperFrame < frames ? fields.upperFrame : -1;
        const long lower = fields.lowerFrame < frames ? fields.lowerFrame : -1;
        if (upper < 0 && lower < 0) {
            vScTell(QStringLiteral("The file %1 of the pulldown lies past the clip's last frame.").arg(qint64(f)));
            return std::nullopt;
        }
        job.vecSources.emplace_back(upper, lower);
    }
    job.dMovieRate = mainBase.fFrameRate > 0.0f ? double(mainBase.fFrameRate) : 25.0;
    // A film rate becomes the video rate of its pulldown: four frames fill five.
    if (pulldown && job.dMovieRate < 29.0)
        job.dMovieRate = job.dMovieRate * 5.0 / 4.0;
    const QString folder = info->getClipPath();
    // A missing folder is made where the folder it goes in is there.
    const std::string fault = standin::strReadyOutputFolder(
        folder.isEmpty() ? folder : QFileInfo(folder).absoluteFilePath(), "The folder", false);
    if (!fault.empty()) {
        vScTell(QString::fromStdString(fault));
        return std::nullopt;
    }
    if (info->eRevertClip != 0) {
        const auto revert = project->mapClipFiles.find(info->eRevertClip);
        job.bHasRevert = revert != project->mapClipFiles.end();
        if (job.bHasRevert)
            job.revertFiles = revert->second;
    }

    // Never over the files of a clip the project holds, its own source sequence included.
    std::set<QString> taken;
    for (const auto& [id, clipFiles] : project->mapClipFiles) {
        const auto registered = project->mapClips.find(id);
        const unsigned int count = registered == project->mapClips.end() ? 0 : registered->second.uiCount;
        for (unsigned int f = 0; f < count; ++f) {
            QString path = standin::qstrFrameFilePath(clipFiles, f);
            unsigned int inMovie = 0;
            // Every frame of a movie names the one file.
            if (standin::movies::bSplitMovieFrameAddress(path, path, inMovie)) {
                taken.insert(qstrScCanonical(path));
                break;
            }
            if (!path.isEmpty())
                taken.insert(qstrScCanonical(path));
        }
    }
    if (job.bMovie) {
        // The dialog gives the movie's name as its prefix, after its folder.
        job.vecTargets.push_back(QDir::cleanPath(folder + QLatin1Char('/') + info->getClipPrefix() + extension));
    } else {
        for (unsigned int f = info->uiStartFrame; f <= info->uiEndFrame; ++f)
            job.vecTargets.push_back(qstrScTarget(*info, info->uiIndexStart + (f - info->uiStartFrame)));
    }
    for (const QString& target : job.vecTargets) {
        if (taken.count(qstrScCanonical(target))) {
            vScTell(QStringLiteral("Saving would write over \"%1\", a file of a clip of the project.").arg(target));
            return std::nullopt;
        }
    }

    if (info->bMattes) {
        // Back to front, as the project orders its layers, so that subtracting ones cut
        // those behind them.
        std::vector<const standin::LayerRecord*> layers;
        for (const standin::LayerRecord& layer : project->vecLayers)
            for (int i = 0; i <= CW_ExportClipInfo::kiMaxLayers && info->aiLayers[i] != -1; ++i)
                if (layer.iID == info->aiLayers[i]) {
                    layers.push_back(&layer);
                    break;
                }
        long low = -1;
        long high = -1;
        for (const auto& [upper, lower] : job.vecSources)
            for (const long f : {upper, lower})
                if (f >= 0) {
                    low = low < 0 ? f : std::min(low, f);
                    high = std::max(high, f);
                }
        job.lFirstMatteFrame = std::max(0L, low);
        for (long f = job.lFirstMatteFrame; f <= high; ++f) {
            std::vector<standin::LayerMatteShape> shapes;
            for (const standin::LayerRecord* layer : layers)
                if (auto shape = standin::optLayerMatteShape(*project, *layer, unsigned(f)))
                    shapes.push_back(std::move(*shape));
            job.vecMattes.push_back(std::move(shapes));
        }
    }
    return job;
}

// The frame as the record asks for it: colour, alpha or both; mattes alone or as the alpha
// of the frame's colour. At the frame's depth: top is 255 for 8-bit values, 1 for float ones.
template <typename T>
standin::imaging::Image<T> imgScComposeAt(
    const ScJob& job, const standin::imaging::Image<T>& source, long clipFrame, T top, bool floating)
{
    using standin::imaging::Image;
    const CW_ExportClipInfo& info = job.info;
    const int w = source.width();
    const int h = source.height();
    const int channels = source.channels();
    // Grey and alpha, or colour and alpha: the last channel is the alpha.
    const bool sourceAlpha = channels == 2 || channels == 4;
    const int colours = channels >= 3 ? 3 : 1;
    // Colour as it is, with its own alpha or none: the frame itself, shared, not copied.
    if (!info.bMattes && info.bSaveColour
        && ((channels == 3 && !info.bSaveAlpha) || (channels == 4 && info.bSaveAlpha)))
        return source;
    Image<T> alpha(w, h, 1);
    if (info.bMattes) {
        const standin::imaging::ImageF matte
            = standin::imgLayerMattes(job.vecMattes[std::size_t(clipFrame - job.lFirstMatteFrame)], w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float m = std::clamp(matte.at(x, y), 0.0f, 1.0f);
                alpha.at(x, y) = floating ? T(m) : T(std::lround(m * 255.0f));
            }
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                alpha.at(x, y) = sourceAlpha ? source.at(x, y, channels - 1) : top;
    }
    if (!info.bSaveColour)
        return alpha;
    const bool withAlpha = info.bMattes || info.bSaveAlpha;
    Image<T> out(w, h, withAlpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = source.at(x, y, colours == 3 ? c : 0);
            if (withAlpha)
                out.at(x, y, 3) = alpha.at(x, y);
        }
    return out;
}

standin::imaging::Frame frScCompose(const ScJob& job, const standin::imaging::Frame& frame, long clipFrame)
{
    using standin::imaging::Frame;
    if (frame.byteBuffer())
        return Frame(imgScComposeAt<std::uint8_t>(job, frame.image8(), clipFrame, 255, false));
    Frame out(imgScComposeAt<float>(job, frame.imageF(), clipFrame, 1.0f, true), frame.depth());
    out.origin() = frame.origin();
    return out;
}

} // namespace

int tam_image_format_with_alpha(int format)
{
    return format == 0 ? 1 : (format == 2 ? 3 : format);
}

int tam_image_format_without_alpha(int format)
{
    return format == 1 ? 0 : (format == 3 ? 2 : format);
}

CW_CLIP_ID getSuitableRevertClipID(CW_Instance project, CW_CLIP_ID clip, unsigned int)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return 0;
    const auto files = project->mapClipFiles.find(clip);
    if (files == project->mapClipFiles.end() || files->second.bSourceClip)
        return 0;
    const auto base = project->mapBaseClips.find(clip);
    return base == project->mapBaseClips.end() || base->second == clip ? 0 : base->second;
}

_CW_STATUS ePrepareToSaveClip(CW_Instance project, CW_ExportClipInfo* info, bool linear, bool)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!optScPrepare(project, info))
        return CW_STATUS_FAILED;
    // The save that follows writes as asked here.
    project->bSaveClipLinear = linear;
    return CW_STATUS_OK;
}

namespace {

// The colours of a frame just read (its buffer is ours) through the inverse of the colour
// conversion; alpha is left. At the frame's depth: 8 bits rounded and clamped, deeper frames
// as floats for the writer, which clamps integer codes and keeps float values past 1.
standin::imaging::Frame frScEncoded(
    const standin::imaging::Frame& frame, const standin::imaging::LineariseParameters& encoding)
{
    using standin::imaging::Frame;
    const standin::imaging::ImageF values = frame.toImageF();
    // Grey and alpha: the grey alone is a colour.
    const int channels = values.channels();
    const int colours = channels == 2 ? 1 : std::min(channels, 3);
    standin::imaging::vParallelFor(values.height(), 0, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* row = values.row(y);
            for (int x = 0; x < values.width(); ++x)
                for (int c = 0; c < colours; ++c)
                    row[x * channels + c] = float(standin::imaging::dEncodeUnclamped(row[x * channels + c], encoding));
        }
    });
    if (frame.byteBuffer())
        return Frame(standin::imaging::imgToByte(values));
    Frame out(values, frame.depth());
    out.origin() = frame.origin();
    return out;
}

// The rendered frame of a clip frame at its file's depth (through the conversion at the
// working type where the files have one), or the revert clip's where it has none; empty
// when neither has one.
standin::imaging::Frame frScClipFrame(const ScJob& job, long frame)
{
    const auto read = [](const QString& path) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            return standin::imaging::Frame();
        standin::imaging::FrameReadOptions options;
        options.bConverted = true;
        auto read = standin::imaging::frReadFrame(path.toStdString(), options);
        return read ? std::move(*read) : standin::imaging::Frame();
    };
    standin::imaging::Frame image = read(standin::qstrFrameFilePath(job.files, unsigned(frame)));
    if (image.empty() && job.bHasRevert)
        image = read(standin::qstrFrameFilePath(job.revertFiles, unsigned(frame)));
    return job.bEncode && !image.empty() ? frScEncoded(image, job.encoding) : image;
}

// A frame woven of the upper field (even rows) of one frame and the lower field of another;
// where one is missing, the other's field fills its rows.
template <typename T>
standin::imaging::Image<T> imgScWeave(const standin::imaging::Image<T>* upper, const standin::imaging::Image<T>* lower)
{
    const standin::imaging::Image<T>& any = upper ? *upper : *lower;
    const int h = any.height();
    standin::imaging::Image<T> out(any.width(), h, any.channels());
    const std::size_t bytes = std::size_t(any.width()) * std::size_t(any.channels()) * sizeof(T);
    for (int y = 0; y < h; ++y) {
        const bool even = y % 2 == 0;
        const T* row = nullptr;
        if (even)
            row = upper ? upper->row(y) : lower->row(y + 1 < h ? y + 1 : y - 1);
        else
            row = lower ? lower->row(y) : upper->row(y - 1);
        std::memcpy(out.row(y), row, bytes);
    }
    return out;
}

// The output frame as the record asks for it: one clip frame, or the fields of two woven
// into a pulldown frame. Empty when a frame it needs is not rendered.
standin::imaging::Frame frScOutput(const ScJob& job, std::size_t index)
{
    using standin::imaging::Frame;
    const auto [upper, lower] = job.vecSources[index];
    const auto composed = [&job](long frame) {
        if (frame < 0)
            return Frame();
        const Frame image = frScClipFrame(job, frame);
        return image.empty() ? Frame() : frScCompose(job, image, frame);
    };
    if (!job.info.bPulldown)
        return composed(upper);
    const Frame upperFrame = composed(upper);
    const Frame lowerFrame = upper == lower ? upperFrame : composed(lower);
    if ((upper >= 0 && upperFrame.empty()) || (lower >= 0 && lowerFrame.empty()))
        return Frame();
    if (upperFrame.empty() && lowerFrame.empty())
        return Frame();
    const Frame* a = upperFrame.empty() ? nullptr : &upperFrame;
    const Frame* b = lowerFrame.empty() ? nullptr : &lowerFrame;
    const Frame& any = a ? *a : *b;
    if (a && b && (a->width() != b->width() || a->height() != b->height() || a->channels() != b->channels()))
        return Frame();
    // Both fields at one depth: the deeper one's, when they differ.
    if (a && b && (a->byteBuffer() != b->byteBuffer())) {
        const Frame& deep = a->byteBuffer() ? *b : *a;
        const standin::imaging::ImageF upperValues = a->toImageF();
        const standin::imaging::ImageF lowerValues = b->toImageF();
        Frame out(imgScWeave<float>(&upperValues, &lowerValues), deep.depth());
        out.origin() = deep.origin();
        return out;
    }
    if (any.byteBuffer())
        return Frame(imgScWeave<std::uint8_t>(a ? &a->image8() : nullptr, b ? &b->image8() : nullptr));
    Frame out(imgScWeave<float>(a ? &a->imageF() : nullptr, b ? &b->imageF() : nullptr), any.depth());
    out.origin() = any.origin();
    return out;
}

// As the movie writer takes it: 8 bits from an 8-bit clip, 16 from a deeper one, which
// ProRes codes at 10.
QImage imgScOutput(const ScJob& job, std::size_t index)
{
    const standin::imaging::Frame frame = frScOutput(job, index);
    if (frame.empty())
        return {};
    if (job.info.bRenderAs8Bit)
        return standin::imaging::qimgFromImage(frame.toImage8());
    if (frame.byteBuffer())
        return standin::imaging::qimgFromImage(frame.image8());
    return standin::imaging::qimgDeepFromImage(frame.toImageF());
}

// The whole range into one movie; a frame missing from the range writes none of it.
void vScSaveMovie(const ScJob& job)
{
    const QString& target = job.vecTargets.front();
    standin::movies::MovieWriter writer;
    std::string error;
    for (std::size_t i = 0; i < job.vecSources.size(); ++i) {
        const QImage frame = imgScOutput(job, i);
        if (frame.isNull()) {
            vScTell(QStringLiteral("Frame %1 is not rendered, so the movie \"%2\" was not written.")
                        .arg(job.llFrameOffset + job.info.uiStartFrame + qint64(i))
                        .arg(QDir::toNativeSeparators(target)));
            return;
        }
        const bool alpha = frame.hasAlphaChannel() && (job.info.bSaveAlpha || job.info.bMattes);
        // A clip deeper than 8 bits goes out as 10-bit ProRes 422 HQ, unless its alpha is
        // kept, which only PNG carries.
        const bool deep = !job.info.bRenderAs8Bit
            && (job.info.iPixelType == TAM_UINT16 || job.info.iPixelType == TAM_FLOAT32);
        const auto codec = deep && !alpha && frame.width() % 2 == 0 ? standin::movies::MovieCodec::ProRes422HQ
                                                                     : standin::movies::MovieCodec::Png;
        if ((i == 0 && !writer.bOpen(target, frame.width(), frame.height(), job.dMovieRate, alpha, error, codec))
            || !writer.bAppend(frame, error)) {
            vScTell(QString::fromStdString(error));
            return;
        }
    }
    if (!writer.bFinish(error)) {
        vScTell(QString::fromStdString(error));
        return;
    }
    // A clip that reads this movie sees the new frames.
    standin::movies::vCloseMovieDecoders(target);
    standin::vForgetDecodedFrames();
}

} // namespace

void vSaveClip(CW_Instance project, CW_ExportClipInfo* info, const char*)
{
    const std::optional<ScJob> job = optScPrepare(project, info);
    if (!job)
        return;
    if (job->bMovie) {
        vScSaveMovie(*job);
        return;
    }
    // A frame read, composed and encoded; missing when the range's frame is not rendered.
    struct Encoded {
        bool bMissing = false;
        standin::imaging::Result<std::string> bytes = standin::imaging::Failure {"not encoded"};
    };
    const auto encode = [&job](std::size_t i) {
        Encoded out;
        const standin::imaging::Frame frame = frScOutput(*job, i);
        out.bMissing = frame.empty();
        if (!out.bMissing) {
            standin::imaging::FrameWriteOptions options;
            if (job->info.bRenderAs8Bit)
                options.depth = standin::imaging::SampleDepth::u8();
            out.bytes = standin::imaging::strEncodeFrame(job->vecTargets[i].toStdString(), frame, options);
        }
        return out;
    };
    // Frames are read, composed and encoded on every core, a few ahead of the one being
    // written, and written in order.
    const std::size_t count = job->vecTargets.size();
    const std::size_t ahead = std::size_t(standin::imaging::iDefaultThreads()) + 1;
    std::deque<std::future<Encoded>> pending;
    std::size_t next = 0;
    unsigned int missing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (next < count && pending.size() < ahead) {
            // Without a thread for it the frame is encoded when it is written.
            try {
                standin::imaging::vCheckThreadStart();
                pending.push_back(std::async(std::launch::async, encode, next));
            } catch (const std::system_error&) {
                pending.push_back(std::async(std::launch::deferred, encode, next));
            }
            ++next;
        }
        const Encoded encoded = pending.front().get();
        pending.pop_front();
        if (encoded.bMissing) {
            ++missing;
            continue;
        }
        // The first frame that cannot be written ends the save; those before it stay.
        const unsigned int frame = job->info.uiStartFrame + unsigned(i);
        std::string error;
        if (!standin::bWriteEncodedFrame(job->vecTargets[i], frame, job->llFrameOffset + frame, encoded.bytes, error)) {
            vScTell(QString::fromStdString(error));
            return;
        }
    }
    if (missing)
        vScTell(QStringLiteral("%1 frames of the range are not rendered and were not written.").arg(missing));
}
