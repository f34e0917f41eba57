// The Conceal module: a layer's conceal parameters and the frame steps that treat the layer's
// region into its output clip (imaging/Conceal.h does the pixels), tracking the layer first
// when asked. A run that does not track makes its next frames on the other cores while it
// writes this one.
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "imaging/Conceal.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "model/CurveSets.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "velmor.h"
#include "velmor/conceal.h"

#include <algorithm>
#include <climits>
#include <set>

// Each step runs the same path. bCcStep checks the target frame and may track the layer,
// bCcPrepare copies what the frame needs out of the project into a CcJob, strCcKey and vecCcReads
// identify that job for work done ahead, and stctCcMake turns it into an encoded frame. Since
// making uses the job alone, it needs no access to the project. The undo and output calls find
// their clip through eCcOutput, and a layer's parameter set is made the first time something asks
// for it.
CW_ConcealParameterSet* pGetConcealParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // The handle is dereferenced only after this check, with the registry locked, so a project
    // that is not live gives null.
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    if (!record->pConceal)
        record->pConceal = std::make_shared<CW_ConcealParameterSet>(record->qstrName);
    // A set made on first use joins the curve editor's tree.
    standin::vSyncCurveSets(*project);
    // The layer keeps ownership through its shared pointer; the caller must not delete the set.
    return record->pConceal.get();
}

template <> CW_ConcealParameterSet* pGetLayerParameterSet<CW_ConcealParameterSet>(CW_Instance project, int layer)
{
    return pGetConcealParameters(project, layer);
}

namespace {

constexpr const char* kpszConceal = "Conceal";

// Projects whose conceal steps track the layer as they go.
std::set<CW_Instance>& setCcTracking()
{
    static std::set<CW_Instance> projects;
    return projects;
}

// Takes no lock and leaves the curve tree alone, so it suits callers that already hold the layer's
// record. It never returns null.
CW_ConcealParameterSet* pCcParameters(standin::LayerRecord& layer)
{
    if (!layer.pConceal)
        layer.pConceal = std::make_shared<CW_ConcealParameterSet>(layer.qstrName);
    return layer.pConceal.get();
}

// Holds copies instead of pointers into the project, so parameter edits made after bCcPrepare do
// not reach a frame already being made.
struct CcJob {
    unsigned int uiFrame = 0;
    CW_ClipInfo inputFiles;
    QString qstrOutputPath;
    long long llShown = 0;
    std::vector<standin::imaging::Point2> vecRegion;
    standin::imaging::ConcealOptions options;
};

// What a conceal of a layer that does not move puts over the picture.
std::string strCcUntrackedFill(standin::LayerRecord& layer)
{
    const CW_ConcealParameterSet& p = *pCcParameters(layer);
    std::vector<std::string> parts;
    if (p.pSmoothing->valueAt(0.0f))
        parts.push_back("a blur of the picture inside it");
    if (p.pPixellation->valueAt(0.0f) != 0)
        parts.push_back("blocks of the picture's colours");
    if (p.pColour->valueAt(0.0f))
        parts.push_back("a flat colour");
    if (p.pNoise->valueAt(0.0f))
        parts.push_back("noise");
    std::string fill = parts.empty() ? std::string("the picture unchanged") : parts.front();
    // The last part is joined with "and", earlier ones with commas. With three parts, i = 1 adds
    // ", " and i = 2 adds " and ", as in "a blur of the picture inside it, a flat colour and
    // noise".
    for (std::size_t i = 1; i < parts.size(); ++i)
        fill += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return "its shape stays where it was drawn while the picture moves under it, and is filled with " + fill
        + ". Track the layer for a shape that follows the picture.";
}

// The job of the frame, or false with the reason.
bool bCcPrepare(CW_ProjectRecord& record, unsigned int frame, CcJob& job, std::string& reason)
{
    auto fail = [&reason](const std::string& message) {
        reason = message;
        return false;
    };
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return fail("Select a layer to conceal with.");
    const std::string name = layer->qstrName.toStdString();
    const CW_ConcealParameterSet& p = *pCcParameters(*layer);
    const float f = float(frame);
    // Both clips are read at time 0 whatever the frame; eCcOutput does the same, so undo looks in
    // the clip that was rendered into.
    const CW_CLIP_ID input = p.pInputClip->valueAt(0.0f);
    const CW_CLIP_ID output = p.pOutputClip->valueAt(0.0f);
    // Clip 0 means none is chosen. Both maps are checked because the at() calls below would throw
    // on a missing entry.
    if (input == 0 || !record.mapClipFiles.count(input) || !record.mapClips.count(input))
        return fail("The layer \"" + name + "\" has no input clip to conceal in.");
    // Frames count from 0, so a clip of 10 frames takes 0 to 9; the message gives the number the
    // user sees.
    if (frame >= record.mapClips.at(input).uiCount)
        return fail("The input clip has no frame " + std::to_string(standin::llShownFrameNumber(record, frame)) + ".");
    // Otherwise the treated frames would replace the very frames they are made from.
    if (output == input)
        return fail("The output clip cannot be the input clip.");
    CW_ClipInfo outputFiles;
    std::string error;
    if (!standin::removal::bOutputFiles(record, output, outputFiles, error))
        return fail(error);
    job.vecRegion = standin::removal::vecRegionAt(record, *layer, frame);
    // Fewer than three points enclose no area.
    if (job.vecRegion.size() < 3)
        return fail("The layer \"" + name + "\" has no shape at this frame to conceal.");
    job.uiFrame = frame;
    job.inputFiles = record.mapClipFiles.at(input);
    job.qstrOutputPath = standin::qstrFrameFilePath(outputFiles, frame);
    job.llShown = standin::llShownFrameNumber(record, frame);
    if (job.qstrOutputPath.isEmpty())
        return fail("The output clip has no file for this frame.");
    standin::imaging::ConcealOptions& o = job.options;
    // Unlike the clips, the options are read at the frame itself, so animated values take effect
    // frame by frame.
    o.bSmooth = p.pSmoothing->valueAt(f);
    o.dSmoothSize = p.pSmoothingSize->valueAt(f);
    o.bNoise = p.pNoise->valueAt(f);
    o.dNoiseLevel = p.pNoiseLevel->valueAt(f);
    // Seeding with the frame number gives a frame the same seed whenever it is made, ahead or at
    // its own step, and its neighbours different ones.
    o.uiSeed = frame;
    const unsigned int pixellation = p.pPixellation->valueAt(f);
    // 1 gives squares and 2 gives basalt; 0 and other values give none.
    o.ePixellation = pixellation == 1 ? standin::imaging::Pixellation::Square
        : pixellation == 2            ? standin::imaging::Pixellation::Basalt
                                      : standin::imaging::Pixellation::None;
    o.iBoxSize = int(p.pBoxSize->valueAt(f));
    o.bColour = p.pColour->valueAt(f);
    o.afColour[0] = p.pRed->valueAt(f);
    o.afColour[1] = p.pGreen->valueAt(f);
    o.afColour[2] = p.pBlue->valueAt(f);
    o.fOpacity = p.pOpacity->valueAt(f);
    // Only now is the job complete; after a false return it may be partly filled and must not be
    // used.
    return true;
}

// Everything a frame's treatment is made from, for the work done ahead.
std::string strCcKey(const CcJob& job)
{
    // An option added to the job that changes the pixels must be added here too, or a frame made
    // ahead with the old setting would have the same key as the new one.
    standin::WorkDigest digest;
    standin::vAddFrameFiles(digest, job.uiFrame, job.llShown, job.qstrOutputPath, job.inputFiles);
    // The count goes in before the points, so that regions of different lengths stay distinct from
    // the values that follow.
    digest.add(job.vecRegion.size());
    for (const standin::imaging::Point2& point : job.vecRegion) {
        digest.add(point.x);
        digest.add(point.y);
    }
    const standin::imaging::ConcealOptions& o = job.options;
    digest.add(o.bSmooth);
    digest.add(o.dSmoothSize);
    digest.add(o.ePixellation);
    digest.add(o.iBoxSize);
    digest.add(o.bNoise);
    digest.add(o.dNoiseLevel);
    digest.add(o.uiSeed);
    digest.add(o.bColour);
    for (float c : o.afColour)
        digest.add(c);
    digest.add(o.fOpacity);
    return std::to_string(digest.value());
}

std::vector<QString> vecCcReads(const CcJob& job)
{
    // If stctCcMake came to read another file, its path would belong in this list as well.
    return {standin::qstrFrameFilePath(job.inputFiles, job.uiFrame)};
}

// Treats the job's frame and encodes it for its file; threads as for the imaging core.
standin::MadeFrame stctCcMake(const CcJob& job, int threads)
{
    // A failure is reported in strError with nothing encoded.
    standin::MadeFrame made;
    // A deep frame is treated and written at its depth.
    standin::imaging::Frame deep;
    if (standin::removal::bReadDeepFrame(job.inputFiles, job.uiFrame, deep)) {
        standin::imaging::Result<standin::imaging::ImageF> treated
            = standin::imaging::imgConcealRegion(deep.imageF(), job.vecRegion, job.options, threads);
        if (!treated.ok()) {
            made.strError = "The region cannot be concealed: " + treated.error() + ".";
            return made;
        }
        standin::imaging::Frame out(*treated, deep.depth());
        // The new frame is built from pixels and depth only, so the source's origin has to be
        // carried over.
        out.origin() = deep.origin();
        // Encoding is part of making, so a frame made ahead has that cost behind it when its step
        // comes.
        made.encoded = standin::imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), out);
        return made;
    }
    QImage image;
    standin::imaging::Image8 pixels;
    if (!standin::removal::bReadFrame(job.inputFiles, job.uiFrame, image, pixels)) {
        made.strError = "The frame to conceal in cannot be read.";
        return made;
    }
    standin::imaging::Result<standin::imaging::Image8> treated
        = standin::imaging::imgConcealRegion(pixels, job.vecRegion, job.options, threads);
    if (!treated.ok()) {
        made.strError = "The region cannot be concealed: " + treated.error() + ".";
        return made;
    }
    made.encoded = standin::imaging::strEncodeFrame(
        job.qstrOutputPath.toStdString(), standin::removal::imgFromPixels(*treated));
    return made;
}

CW_BOOL bCcStep(CW_Instance project, const char* operation, int delta)
{
    // The first callback returns -1 to stop the step, or else how many further frames may be made
    // ahead.
    return standin::removal::bRunMadeFrameStep<CcJob>(
        project, operation, delta, kpszConceal,
        [project, delta](CW_ProjectRecord& record, long long target, auto& lock) {
            // Clip 1 sets the run's length. Without it the count is 0 and every target is refused.
            // The target is signed, so stepping back from frame 0 gives -1 and is caught below.
            const auto main = record.mapClips.find(1);
            const long long count = main == record.mapClips.end() ? 0 : (long long)main->second.uiCount;
            // Runs that track have no end of their own: the clip's ends are theirs.
            if (target < 0 || target >= count) {
                standin::removal::vTell(
                    record, kpszConceal, "The clip ends here: there is no frame to conceal beyond it.");
                return -1;
            }
            const bool tracking = setCcTracking().count(project) > 0;
            // A step of 0 treats the current frame with the shape it has; only a move tracks,
            // forwards for 1 and backwards for -1.
            if (delta != 0 && tracking) {
                if (!standin::bTrackCurrentLayer(record, delta > 0, lock))
                    return -1;
                // Tracking is handed the lock, so the project is checked again before its record
                // is used.
                if (!standin::ProjectRegistry::instance().bIsLive(project))
                    return -1;
            }
            // Looked up after tracking, so that no layer pointer is held across it.
            standin::LayerRecord* layer = standin::pCurrentLayer(record);
            if (layer && !tracking && standin::removal::bNeverTracked(*layer, true))
                standin::removal::vNoteUntracked(record, kpszConceal, *layer, target, delta, strCcUntrackedFill(*layer));
            // A run that tracks knows the next frames' shapes only once it has tracked them.
            return tracking ? 0 : INT_MAX;
        },
        &bCcPrepare, &strCcKey, &vecCcReads, &stctCcMake);
}

// Passed as a function to the undo and output calls, which apply it to a layer; it makes the
// parameter set if there is none.
CW_CLIP_ID eCcOutput(standin::LayerRecord& layer)
{
    return pCcParameters(layer)->pOutputClip->valueAt(0.0f);
}

} // namespace

bool standin::testing::bConcealAheadIdle()
{
    // CcJob selects the conceal steps' own work, the same type bCcStep runs with.
    return standin::stctRunWorkAhead<CcJob>().bIdle();
}

CW_BOOL bConcealSelectionCurrentFrame(CW_Instance project)
{
    return bCcStep(project, "bConcealSelectionCurrentFrame", 0);
}

CW_BOOL bConcealSelectionNextFrame(CW_Instance project)
{
    return bCcStep(project, "bConcealSelectionNextFrame", 1);
}

CW_BOOL bConcealSelectionPreviousFrame(CW_Instance project)
{
    return bCcStep(project, "bConcealSelectionPreviousFrame", -1);
}

void vSetConcealTrackOnRender(CW_Instance project, bool track)
{
    // bCcStep reads the set at each step, so a change counts from the next one. Setting the same
    // value twice changes nothing.
    standin::withProject(project, "vSetConcealTrackOnRender", [project, track](CW_ProjectRecord&) {
        if (track)
            setCcTracking().insert(project);
        else
            setCcTracking().erase(project);
    });
}

CW_BOOL bUndoConcealSelectionInRange(CW_Instance project, unsigned int first, unsigned int count)
{
    return standin::removal::bUndoRenderedRange(project, "bUndoConcealSelectionInRange", &eCcOutput, first, count);
}

CW_BOOL bUndoConcealSelectionCurrentFrame(CW_Instance project)
{
    return standin::removal::bUndoRenderedCurrentFrame(project, "bUndoConcealSelectionCurrentFrame", &eCcOutput);
}

CW_CLIP_ID eGetConcealOutputClipID(CW_Instance project)
{
    return standin::removal::eCurrentOutput(project, "eGetConcealOutputClipID", &eCcOutput);
}
