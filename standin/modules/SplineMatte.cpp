// The matte runs of the Matte and Roto modules as far as the shapes make the matte: the
// layer's matte output clip (made on first use by the same naming rule as the pages' output
// clips), and the frame steps that write the matte of the layers' shapes, with their soft
// edges, as the alpha of the foreground's frame. The steps send a layer with a background to
// pull against to the colour-difference matte (MattePageCalls.cpp). A run makes its next
// frames on the other cores while it writes this one.
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "model/LayerMattes.h"
#include "model/LayerSwitches.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "tamsin.h"
#include "velmor.h"
#include "velmor/matte.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace imaging = standin::imaging;

namespace {

constexpr const char* kpszSmModule = "Matte";

QString qstrSmOutputName(int number, const QString& foregroundName)
{
    QString name = QStringLiteral("Matte");
    if (number > 1)
        name += QString::number(number);
    name += QLatin1Char('_') + foregroundName;
    if (!foregroundName.isEmpty() && foregroundName.back().isDigit())
        name += QLatin1Char('_');
    return name;
}

// The clip the layer's matte is pulled from: its foreground while that is a clip of the
// project, else the main clip.
CW_CLIP_ID eSmForeground(const CW_ProjectRecord& record, const CW_MatteParameterSet& p)
{
    const CW_CLIP_ID foreground = p.pForegroundClip->valueAt(0.0f);
    return record.mapClips.count(foreground) ? foreground : 1u;
}

void vSmWriteClip(Murn::NumericParameter<unsigned int>* parameter, CW_CLIP_ID clip)
{
    if (parameter->isAnimated())
        parameter->setValueAt(clip, 0.0f);
    else
        parameter->setStaticValue(clip);
}

// Whether the layer's matte is the shapes' (nothing to tell the object from but its outline).
bool bSmShapesMatte(const CW_MatteParameterSet& p, float f)
{
    return p.pBackgroundClip->valueAt(0.0f) == 0
        && !(p.pUseCleanPlates->valueAt(f) && p.pCleanplateClip && p.pCleanplateClip->valueAt(0.0f) != 0);
}

struct SmJob {
    unsigned int uiFrame = 0;
    CW_ClipInfo foregroundFiles;
    QString qstrOutputPath;
    long long llShown = 0;
    std::vector<standin::LayerMatteShape> vecShapes;
};

// The job of the frame, or false with the reason.
bool bSmPrepare(CW_ProjectRecord& record, unsigned int frame, SmJob& job, std::string& reason)
{
    auto fail = [&reason](const std::string& message) {
        reason = message;
        return false;
    };
    standin::LayerRecord* current = standin::pCurrentLayer(record);
    if (!current)
        return fail("Select a layer to matte with.");
    const standin::LayerRecord& layer = *current;
    const CW_MatteParameterSet& p = *standin::pLayerMatteParameters(*current);
    // A frame the colour-difference matte pulls is not this run's.
    if (!bSmShapesMatte(p, float(frame)))
        return fail("The layer \"" + layer.qstrName.toStdString() + "\" pulls its matte against a background here.");
    const CW_CLIP_ID foreground = eSmForeground(record, p);
    const CW_CLIP_ID output = p.pOutputClip->valueAt(0.0f);
    if (!record.mapClipFiles.count(foreground) || !record.mapClips.count(foreground))
        return fail("The layer \"" + layer.qstrName.toStdString() + "\" has no foreground clip to matte.");
    if (frame >= record.mapClips.at(foreground).uiCount)
        return fail(
            "The foreground clip has no frame " + std::to_string(standin::llShownFrameNumber(record, frame)) + ".");
    if (output == foreground)
        return fail("The matte cannot be written over its foreground clip.");
    CW_ClipInfo outputFiles;
    std::string error;
    if (!standin::removal::bOutputFiles(record, output, outputFiles, error))
        return fail(error);
    job.uiFrame = frame;
    job.foregroundFiles = record.mapClipFiles.at(foreground);
    job.qstrOutputPath = standin::qstrFrameFilePath(outputFiles, frame);
    job.llShown = standin::llShownFrameNumber(record, frame);
    if (job.qstrOutputPath.isEmpty())
        return fail("The output clip has no file for this frame.");
    // The layer's own shape, and those of the other layers the Roto page renders.
    for (const standin::LayerRecord& other : record.vecLayers) {
        const bool own = other.iID == layer.iID;
        if (!own && (standin::bLayerHiddenAt(other, frame) || !other.setRenderModules.count(CW_MODULE_SPLINEMATTE)))
            continue;
        if (auto shape = standin::optLayerMatteShape(record, other, frame))
            job.vecShapes.push_back(std::move(*shape));
    }
    return true;
}

// Everything a frame's matte is made from, for the work done ahead.
std::string strSmKey(const SmJob& job)
{
    standin::WorkDigest digest;
    standin::vAddFrameFiles(digest, job.uiFrame, job.llShown, job.qstrOutputPath, job.foregroundFiles);
    standin::vAddMatteShapes(digest, job.vecShapes);
    return std::to_string(digest.value());
}

std::vector<QString> vecSmReads(const SmJob& job)
{
    return {standin::qstrFrameFilePath(job.foregroundFiles, job.uiFrame)};
}

// The foreground's frame with the shapes' matte as its alpha, encoded for its file; threads
// as for the imaging core.
standin::MadeFrame stctSmMake(const SmJob& job, int threads)
{
    standin::MadeFrame made;
    // A deep foreground keeps its depth; the matte's edges then have as many levels.
    imaging::Frame deep;
    if (standin::removal::bReadDeepFrame(job.foregroundFiles, job.uiFrame, deep)) {
        const imaging::ImageF& src = deep.imageF();
        const int w = src.width();
        const int ch = src.channels();
        const imaging::ImageF matte = standin::imgLayerMattes(job.vecShapes, w, src.height());
        imaging::Frame out(w, src.height(), 4, deep.depth());
        out.origin() = deep.origin();
        imaging::vParallelFor(src.height(), threads, 16, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const float* in = src.row(y);
                float* row = out.imageF().row(y);
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 3; ++c)
                        row[x * 4 + c] = in[x * ch + (ch >= 3 ? c : 0)];
                    row[x * 4 + 3] = std::clamp(matte.at(x, y), 0.0f, 1.0f);
                }
            }
        });
        made.encoded = imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), out);
        return made;
    }
    QImage frameImage;
    imaging::Image8 frame;
    if (!standin::removal::bReadFrame(job.foregroundFiles, job.uiFrame, frameImage, frame)) {
        made.strError = "The foreground frame cannot be read.";
        return made;
    }
    const imaging::ImageF matte = standin::imgLayerMattes(job.vecShapes, frame.width(), frame.height());
    QImage out(frame.width(), frame.height(), QImage::Format_ARGB32);
    if (out.isNull()) {
        made.strError = "There is not enough memory for the matte.";
        return made;
    }
    imaging::vParallelFor(frame.height(), threads, 16, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                const int alpha = int(std::lround(std::clamp(matte.at(x, y), 0.0f, 1.0f) * 255.0f));
                row[x] = qRgba(frame.at(x, y, 2), frame.at(x, y, 1), frame.at(x, y, 0), alpha);
            }
        }
    });
    made.encoded = imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), out);
    return made;
}

CW_BOOL bSmStep(CW_Instance project, const char* operation, int delta)
{
    // The run writes into the layer's output clip, made here when nobody asked for it yet.
    eGetMatteOutputClipID(project);
    // A layer with something to pull a matte against has the colour-difference matte.
    const bool shapes = standin::withProject(project, operation, [delta](CW_ProjectRecord& record) {
        standin::LayerRecord* layer = standin::pCurrentLayer(record);
        const long long target = (long long)record.uiCurrentFrame + delta;
        return !layer || target < 0 || bSmShapesMatte(*standin::pLayerMatteParameters(*layer), float(target));
    });
    if (!shapes)
        return standin::removal::bPullColourDifferenceMatte(project, operation, delta);
    return standin::removal::bRunMadeFrameStep<SmJob>(
        project, operation, delta, kpszSmModule, &bSmPrepare, &strSmKey, &vecSmReads, &stctSmMake);
}

} // namespace

bool standin::testing::bShapesMatteAheadIdle()
{
    return standin::stctRunWorkAhead<SmJob>().bIdle();
}

CW_BOOL bMatteSelectionCurrentFrame(CW_Instance project)
{
    return bSmStep(project, "bMatteSelectionCurrentFrame", 0);
}

CW_BOOL bMatteSelectionNextFrame(CW_Instance project)
{
    return bSmStep(project, "bMatteSelectionNextFrame", 1);
}

CW_BOOL bMatteSelectionPreviousFrame(CW_Instance project)
{
    return bSmStep(project, "bMatteSelectionPreviousFrame", -1);
}

CW_CLIP_ID eGetMatteOutputClipID(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "eGetMatteOutputClipID");
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return 0;
    const int layerID = layer->iID;
    CW_MatteParameterSet* p = standin::pLayerMatteParameters(*layer);
    const CW_CLIP_ID current = p->pOutputClip->valueAt(0.0f);
    if (current != 0 && record.mapClips.count(current))
        return current;
    const CW_CLIP_ID foreground = eSmForeground(record, *p);
    if (!record.mapClips.count(foreground))
        return 0;
    const CW_CLIP_ID base = eGetBaseClipID(project, foreground);
    const QString foregroundName = record.mapClipNames[foreground];
    CW_CLIP_ID output = 0;
    QString name;
    // Every clip can refuse at most one number, so a free name comes within their count.
    for (int number = 1; output == 0; ++number) {
        name = qstrSmOutputName(number, foregroundName);
        const CW_CLIP_ID found = eGetClipID(project, name);
        if (found == 0)
            break;
        if (eGetBaseClipID(project, found) == base)
            output = found;
    }
    if (output == 0) {
        CW_ClipInfo info;
        info.iImageFormat = TAM_RGBA;
        info.iImageType = TAM_UINT8;
        tam_initialise_image_header_info(info.qstrHeaderInfo, TAM_RGBA, info.iImageType);
        // A result of the project, with files of its own.
        info.qstrFileName = name;
        info.bSourceClip = false;
        // Registering tells the clip lists, which call back: not under the lock.
        lock.unlock();
        output = eRegisterDerivedClip(project, base, &info, name, false);
        lock.relock();
        if (!registry.bIsLive(project))
            return 0;
        layer = standin::pFindLayer(record, layerID);
        if (!layer)
            return output;
        p = standin::pLayerMatteParameters(*layer);
    }
    vSmWriteClip(p->pOutputClip, output);
    record.bChanged = true;
    return output;
}
