// The lens runs: calibration lines found in a frame, picked into lines or drawn by hand,
// the calibration that straightens them, and the frames undistorted or distorted into an
// output clip. The imaging core does the work; this file reads the project, prepares the
// images and stores the answers. A run of undistorted or distorted frames makes its next
// frames on the other cores while it writes this one.
#include "model/LensCamera.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "Vosk.h"
#include "media/ImageIO.h"
#include "imaging/Filters.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "imaging/LineSegments.h"
#include "imaging/Warp.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <QMutexLocker>
#include <cfloat>
#include <climits>
#include <cstring>
#include <cmath>
#include <map>

namespace {

using Locker = QMutexLocker<QRecursiveMutex>;

// Leaves the image with four bytes a pixel, which imgLrWrap and the row copy in stctLrMake count
// on. A frame without a path and a frame that cannot be decoded end in the same error.
bool bLrLoad(const CW_ClipInfo& files, unsigned int frame, QImage& image, std::string& error)
{
    const QString path = standin::qstrFrameFilePath(files, frame);
    image = path.isEmpty() ? QImage() : standin::imgGetDecodedFrame(path);
    if (image.isNull()) {
        error = "Frame " + std::to_string(frame) + " of the clip cannot be read.";
        return false;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return true;
}

// Hands over the image's own pixel pointer and stride, so the image has to outlive the result.
// constBits() is used because bits() would first make a deep copy of a shared QImage; the callers
// here only read through the result.
standin::imaging::Image8 imgLrWrap(const QImage& image)
{
    return standin::imaging::Image8::wrap(const_cast<std::uint8_t*>(image.constBits()), image.width(),
        image.height(), 4, image.bytesPerLine());
}

// Whether a segment is long enough to count at the threshold (pixels).
bool bLrCounts(const CW_LineSegment& s, unsigned int threshold)
{
    const double dx = s.fEndX - s.fStartX;
    const double dy = s.fEndY - s.fStartY;
    // Squares are compared, which spares the root and lets a segment of exactly the threshold
    // count: at threshold 30 a segment spanning (18, 24) gives 324 + 576 = 900 and passes. At
    // threshold 0 even a segment without length counts.
    return dx * dx + dy * dy >= double(threshold) * double(threshold);
}

// The squared distance the page's picking measures: to the nearer end, or to the line where
// the point lies beside the segment.
double dLrPickDistance(const CW_LineSegment& s, float x, float y)
{
    const double ex = s.fEndX - s.fStartX;
    const double ey = s.fEndY - s.fStartY;
    const double mx = x - s.fStartX;
    const double my = y - s.fStartY;
    double d = std::min(mx * mx + my * my, (x - s.fEndX) * double(x - s.fEndX) + (y - s.fEndY) * double(y - s.fEndY));
    // The projection of the point onto the segment, scaled by the segment's length, so 0 is the
    // start and the squared length is the end. For a segment from (0, 0) to (10, 0) and the point
    // (4, 3), along is 40 of 100: the point lies beside it, and the line's distance 3 gives 9
    // instead of the nearer end's 25.
    const double along = ex * mx + ey * my;
    if (along >= 0.0 && along <= ex * ex + ey * ey) {
        // This is a distance in pixels only while (fA, fB) has unit length.
        const double line = s.fA * x + s.fB * y + s.fC;
        d = std::min(d, line * line);
    }
    return d;
}

// Narrows the core's doubles to the project's floats. The line is the number of the calibration
// line the segment belongs to; INT_MAX stands for none.
CW_LineSegment stctLrSegment(const standin::imaging::LineSegment& s, int line)
{
    CW_LineSegment out;
    out.fStartX = float(s.ptStart.x);
    out.fStartY = float(s.ptStart.y);
    out.fEndX = float(s.ptEnd.x);
    out.fEndY = float(s.ptEnd.y);
    out.fA = float(s.dA);
    out.fB = float(s.dB);
    out.fC = float(s.dC);
    out.iLine = line;
    return out;
}

// True when the direction has an output clip and both that clip and the input are still in the
// project. The clips are read at time 0, so the choice of clips is one for the whole run.
// bLrPrepare relies on this check when it looks both clips up.
bool bLrRenders(const CW_ProjectRecord& record, const CW_CameraParameterSet& set, bool distort)
{
    const CW_CLIP_ID output = (distort ? set.pDistortedClip : set.pUndistortedClip)->valueAt(0.0f);
    return output != 0 && record.mapClips.count(output) && record.mapClips.count(set.pInputClip->valueAt(0.0f));
}

// The camera that renders: for the current frame, the one whose input the displayed clip is
// and that has an output clip for the direction, the displayed clip's own first; for the
// frames after or before it, the one the current frame used.
CW_CameraParameterSet* pLrRenderingCamera(CW_ProjectRecord& record, bool distort, int step)
{
    // A run stays with its camera even if another clip is displayed meanwhile. When that camera no
    // longer renders in this direction, the search below chooses afresh.
    if (step != 0) {
        auto used = record.mapCameraSets.find(record.eLensRenderCamera);
        if (used != record.mapCameraSets.end() && bLrRenders(record, *used->second, distort))
            return used->second.get();
    }
    const CW_CLIP_ID shown = record.viewer.eDisplayedClip;
    CW_CLIP_ID found = 0;
    for (auto& [clip, set] : record.mapCameraSets) {
        if (set->pInputClip->valueAt(0.0f) != shown || !bLrRenders(record, *set, distort))
            continue;
        // The first match is kept unless the displayed clip's own camera turns up later. If the
        // cameras of clips 3 and 7 both take clip 7 as input and 7 is shown, 3 is found first and
        // 7 then replaces it.
        if (clip == shown || found == 0)
            found = clip;
        if (clip == shown)
            break;
    }
    if (found == 0)
        return nullptr;
    // Remembered for the steps to the next and previous frames, which look it up first.
    record.eLensRenderCamera = found;
    return record.mapCameraSets[found].get();
}

// A frame of a lens run: its input, the mask of its clip, and the lens it is warped by.
struct LrJob {
    // The job holds copies rather than pointers into the record, so a frame can be made from it
    // after the registry's lock is released, also on another thread.
    unsigned int uiFrame = 0;
    long long llShown = 0;
    CW_ClipInfo inputFiles;
    CW_BaseClipInfo base;
    QString qstrOutputPath;
    // Whether the frame is warped at all (a camera without distortion copies it).
    bool bWarp = false;
    bool bDistort = false;
    // Filled only when bWarp is set; otherwise it keeps its default values.
    standin::imaging::LensModel lens;
};

// The job of the camera's frame, or false with the reason. The caller holds the lock.
bool bLrPrepare(
    CW_ProjectRecord& record, const CW_CameraParameterSet& set, bool distort, unsigned int frame, LrJob& job,
    std::string& reason)
{
    const CW_CLIP_ID input = set.pInputClip->valueAt(0.0f);
    const CW_BaseClipInfo base = record.mapClips[input];
    if (frame >= base.uiCount) {
        reason = "Attempt to render outside the range of the clip.";
        return false;
    }
    // The camera is evaluated at the frame to render, not at the current one, so keyed lens values
    // give each frame of a run its own lens.
    const Tam_Camera camera = set.getCamera(float(frame), base);
    if (!standin::bKnownCameraModel(unsigned(camera.iType))) {
        reason = "The camera model is not one the engine knows.";
        return false;
    }
    const CW_CLIP_ID output = (distort ? set.pDistortedClip : set.pUndistortedClip)->valueAt(0.0f);
    if (!standin::bPrepareRenderedFiles(record, output, reason))
        return false;
    // The job is filled only after the last check that can fail, so on false it is left as it was.
    job.uiFrame = frame;
    job.llShown = standin::llShownFrameNumber(record, frame);
    job.inputFiles = record.mapClipFiles[input];
    job.base = base;
    job.qstrOutputPath = standin::qstrFrameFilePath(record.mapClipFiles[output], frame);
    // Either a disabled distortion or the model without distortion turns the run into a copy.
    job.bWarp = camera.bDistortionEnabled && camera.iType != TAM_CAMERA_NO_DISTORTION;
    job.bDistort = distort;
    if (job.bWarp)
        job.lens = standin::lensFromCamera(camera);
    return true;
}

// Everything a frame of a lens run is made from, for the work done ahead.
std::string strLrKey(const LrJob& job)
{
    // Two jobs with the same key count as the same work. A new LrJob field that changes the
    // written pixels has to be added here too, or a frame made ahead with the old value could be
    // taken for the current one.
    standin::WorkDigest digest;
    standin::vAddFrameFiles(digest, job.uiFrame, job.llShown, job.qstrOutputPath, job.inputFiles);
    // The size and borders decide what is blanked before the warp, so changing the mask changes
    // the key.
    for (unsigned int v : {job.base.uiWidth, job.base.uiHeight, job.base.uiBorderLeft, job.base.uiBorderRight,
             job.base.uiBorderTop, job.base.uiBorderBottom})
        digest.add(v);
    digest.add(job.bWarp);
    digest.add(job.bDistort);
    const standin::imaging::LensModel& l = job.lens;
    digest.add(l.eKind);
    for (double v : {l.dK1, l.dK2, l.dCxx, l.dCxy, l.dCyx, l.dCyy, l.ptCentre.x, l.ptCentre.y, l.dFocalX, l.dFocalY})
        digest.add(v);
    return std::to_string(digest.value());
}

// The input frame's file is the one file a job names as read; the lens and the mask travel inside
// the job.
std::vector<QString> vecLrReads(const LrJob& job)
{
    return {standin::qstrFrameFilePath(job.inputFiles, job.uiFrame)};
}

// The job's frame warped (or copied) and encoded for its file.
standin::MadeFrame stctLrMake(const LrJob& job, int)
{
    // The outcome is either encoded data or a text in strError. Nothing here touches the project
    // record, so it needs no lock.
    standin::MadeFrame made;
    // Built on demand, because job.lens has no meaning for a frame that is only copied. Both the
    // deep and the ordinary path use it.
    const auto mapping = [&job] {
        return job.bDistort ? standin::imaging::mapDistortImage(job.lens) : standin::imaging::mapUndistortImage(job.lens);
    };
    // A deep frame is warped and written at its depth, its masked border cleared as below.
    standin::imaging::Frame deep;
    if (standin::bDeepPositionFrame(0, job.inputFiles, job.uiFrame, deep, &job.base)) {
        // Without a warp the deep frame goes to the encoder as it was read, with no detour through
        // 8 bits.
        standin::imaging::Frame out = deep;
        if (job.bWarp) {
            const auto warped = standin::imaging::imgWarp(deep.imageF(), mapping(), deep.width(), deep.height());
            if (!warped) {
                made.strError = warped.error();
                return made;
            }
            out = standin::imaging::Frame(*warped, deep.depth());
            // The new frame is built from pixels and depth alone, so the origin has to be carried
            // over separately.
            out.origin() = deep.origin();
        }
        made.encoded = standin::imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), out);
        return made;
    }
    QImage source;
    if (!bLrLoad(job.inputFiles, job.uiFrame, source, made.strError))
        return made;
    // The input clip's mask: nothing from its masked border is bent into the picture.
    standin::imaging::Image8 unused;
    standin::vBlankOutsidePicture(job.base, -1, source, unused);
    QImage result;
    // The border has been blanked before this choice, so a copied frame loses its masked border as
    // well.
    if (!job.bWarp) {
        result = source;
    } else {
        const auto warped = standin::imaging::imgWarp(imgLrWrap(source), mapping(), source.width(), source.height());
        if (!warped) {
            made.strError = warped.error();
            return made;
        }
        result = QImage(source.width(), source.height(), source.format());
        // Copied row by row, since QImage pads its rows by its own rule and the two strides need
        // not agree. Four bytes a pixel holds because the result takes the source's format, which
        // bLrLoad limits to 32 bits.
        for (int y = 0; y < result.height(); ++y)
            std::memcpy(result.scanLine(y), warped->row(y), std::size_t(result.width()) * 4);
    }
    made.encoded = standin::imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), result);
    return made;
}

// Renders the frame at the current one plus step, where step is 0, 1 or -1; the current frame
// itself is not moved here. Everything needed from the project is gathered under the lock, and the
// warping and writing follow without it.
CW_BOOL bLrRender(CW_Instance project, const char* operation, bool distort, int step)
{
    auto& registry = standin::ProjectRegistry::instance();
    Locker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    // Computed in signed 64 bits because the current frame is unsigned: one step back from frame 0
    // gives -1 and is refused below, where unsigned arithmetic would wrap to a huge frame number.
    const long long at = (long long)record.uiCurrentFrame + step;
    if (at < 0) {
        standin::vWarnUser(operation, "There is no frame before the first one to render.");
        return false;
    }
    const unsigned int frame = unsigned(at);
    // Lets a test make this frame fail; the function then returns before anything is prepared or
    // logged.
    if (standin::bPlantedFault(operation, frame))
        return false;
    CW_CameraParameterSet* set = pLrRenderingCamera(record, distort, step);
    if (!set) {
        standin::vWarnUser(
            operation, "The clip shown is the input clip of no camera with an output clip to render into.");
        return false;
    }
    LrJob job;
    std::string error;
    if (!bLrPrepare(record, *set, distort, frame, job, error)) {
        standin::vWarnUser(operation, error);
        return false;
    }
    // The run's next frames, by the same camera, up to the first that cannot be rendered.
    std::vector<standin::FrameWorkAhead::Piece> ahead;
    for (int i = 1; i <= standin::iRunAheadFrames(step); ++i) {
        // From frame 10 with step 1 these are 11, 12 and so on; with step -1 they are 9, 8 and so
        // on, ending before a negative number.
        const long long next = at + (long long)step * i;
        LrJob later;
        std::string reason;
        // The reason is dropped on purpose: the end of the clip is no error for work done ahead.
        // The user is warned when that frame itself is asked for.
        if (next < 0 || !bLrPrepare(record, *set, distort, unsigned(next), later, reason))
            break;
        ahead.push_back(standin::stctRunAheadPiece(later, &strLrKey, &vecLrReads, &stctLrMake));
    }
    // Logged while the lock is still held and before the frame is written, so a step whose writing
    // fails is in the log too.
    record.vecStepLog.push_back({operation, frame});
    lock.unlock();

    // The same key and make functions serve this frame and the pieces ahead, so a frame prepared
    // by an earlier step can be recognised as this one. The record and set are not used after the
    // unlock.
    if (!standin::bWriteRunStepFrame(job, std::move(ahead), &strLrKey, &stctLrMake, error)) {
        standin::vWarnUser(operation, error);
        return false;
    }
    return true;
}

} // namespace

// Asks the same work-ahead instance, chosen by the LrJob type, that lens runs use.
bool standin::testing::bLensAheadIdle()
{
    return standin::stctRunWorkAhead<LrJob>().bIdle();
}

// Replaces all segments of the displayed clip at the current frame, those drawn by hand or already
// assigned to lines included. The new ones belong to no line until they are picked with
// selectLineForCalibration.
CW_BOOL bDetectCalibrationLinesCurrentFrame(CW_Instance project)
{
    const char* operation = "bDetectCalibrationLinesCurrentFrame";
    auto& registry = standin::ProjectRegistry::instance();
    Locker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    const unsigned int frame = record.uiCurrentFrame;
    if (standin::bPlantedFault(operation, frame))
        return false;
    const CW_CLIP_ID shown = record.viewer.eDisplayedClip;
    auto base = record.mapClips.find(shown);
    if (base == record.mapClips.end() || frame >= base->second.uiCount) {
        standin::vWarnUser(operation, "The clip shown has no frame here to find lines in.");
        return false;
    }
    const CW_ClipInfo files = record.mapClipFiles[shown];
    CW_LineParameters* lines = standin::pCameraSet(record, shown, true)->getLineParameters(float(frame), true);
    record.vecStepLog.push_back({operation, frame});
    // Decoding and line detection run without the lock, on the copy of the file information taken
    // above.
    lock.unlock();

    QImage image;
    std::string error;
    if (!bLrLoad(files, frame, image, error)) {
        standin::vWarnUser(operation, error);
        return false;
    }
    // Luminance of the frame's blue, green and red bytes.
    standin::imaging::GreyWeights weights;
    // Without the swap blue would be weighted as red and red as blue, since the 32-bit pixels
    // store blue first.
    std::swap(weights.fRed, weights.fBlue);
    const auto segments = standin::imaging::vecDetectLineSegments(standin::imaging::imgToGrey(imgLrWrap(image), weights));
    std::vector<CW_LineSegment> found;
    found.reserve(segments.size());
    for (const auto& s : segments)
        found.push_back(stctLrSegment(s, INT_MAX));
    lines->vSetSegments(std::move(found));
    // No line is current after a detection, so a pick leaves segments unassigned until a line is
    // chosen.
    lines->vSetCurrentLine(-1);
    return true;
}

// Gathers the end points of each picked line, fits the displayed clip's lens so that they become
// straight, and writes the coefficients as one parameter change. Nothing is written when the fit
// fails.
CW_BOOL bCalibrateLensCurrentFrame(CW_Instance project)
{
    const char* operation = "bCalibrateLensCurrentFrame";
    auto& registry = standin::ProjectRegistry::instance();
    Locker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    const unsigned int frame = record.uiCurrentFrame;
    const float time = float(frame);
    if (standin::bPlantedFault(operation, frame))
        return false;
    const CW_CLIP_ID shown = record.viewer.eDisplayedClip;
    CW_CameraParameterSet* set = standin::pCameraSet(record, shown, true);
    if (!set) {
        standin::vWarnUser(operation, "There is no clip shown to calibrate.");
        return false;
    }
    const unsigned int model = set->pCameraModel->valueAt(time);
    if (model != TAM_CAMERA_RADIAL_1 && model != TAM_CAMERA_RADIAL_2 && model != TAM_CAMERA_ANAMORPHIC) {
        standin::vWarnUser(operation, "Choose the 1-Parameter, the 2-Parameter or the Anamorphic model to calibrate.");
        return false;
    }
    // The end points of the segments of each line, of the segments long enough to count.
    std::map<int, std::vector<standin::imaging::Point2>> byLine;
    // Counted apart from the points, because each segment adds two of them.
    std::map<int, int> segmentsOfLine;
    const unsigned int threshold = set->pLineLengthThreshold->valueAt(time);
    if (CW_LineParameters* lines = set->getLineParameters(time, false)) {
        if (auto segments = lines->pGetSegments()) {
            for (const CW_LineSegment& s : *segments) {
                // Unassigned segments and those below the length threshold are left out, so
                // raising the threshold can make a line drop out of the calibration.
                if (s.iLine < 0 || s.iLine == INT_MAX || !bLrCounts(s, threshold))
                    continue;
                byLine[s.iLine].push_back({s.fStartX, s.fStartY});
                byLine[s.iLine].push_back({s.fEndX, s.fEndY});
                ++segmentsOfLine[s.iLine];
            }
        }
    }
    std::vector<std::vector<standin::imaging::Point2>> points;
    for (const auto& [line, ends] : byLine)
        if (segmentsOfLine[line] >= 2)
            points.push_back(ends);
    if (points.size() < 2) {
        standin::vWarnUser(operation, "Calibration needs at least two lines of two segments each.");
        return false;
    }
    const CW_BaseClipInfo base = record.mapClips[shown];
    standin::imaging::LensModel start = standin::lensFromCamera(set->getCamera(time, base));
    const bool anamorphic = model == TAM_CAMERA_ANAMORPHIC;
    // The one-parameter fit leaves K2 alone, so a value from an earlier two-parameter calibration
    // would otherwise bend the result.
    if (model == TAM_CAMERA_RADIAL_1)
        start.dK2 = 0.0;
    standin::imaging::LensFitOptions options;
    options.bFitK2 = model == TAM_CAMERA_RADIAL_2;
    options.bFitCentre = set->pCalibrateCentre->valueAt(time);
    options.bEquidistant = set->pEquidistantLines->valueAt(time);
    record.vecStepLog.push_back({operation, frame});
    lock.unlock();

    auto fitted = standin::imaging::lensFitModelToLines(points, start, options);
    // The second attempt is worth making only from a different start; a lens already without
    // distortion would repeat the same fit.
    if (!fitted && !standin::imaging::bLensWithoutDistortion(start)) {
        // Coefficients far off can keep the fit from the answer: from no distortion again.
        start.dK1 = start.dK2 = 0.0;
        // Only the distortion terms are cleared; the centre and the focal lengths stay those of
        // the camera.
        start.dCxx = start.dCxy = start.dCyx = start.dCyy = 0.0;
        fitted = standin::imaging::lensFitModelToLines(points, start, options);
    }
    if (!fitted) {
        std::string reason = "The lines could not be straightened: " + fitted.error() + ".";
        if (anamorphic && !options.bEquidistant)
            reason += " Lines of a grid alone leave the anamorphic terms Cxx and Cyy open: tick \"Equidistant "
                      "Lines\" when the grid's lines are parallel and equally spaced, or pick lines at other "
                      "angles too.";
        standin::vWarnUser(operation, reason);
        return false;
    }
    // All coefficients go into one command and are handed over together at the end, so the camera
    // does not get a mix of old and new terms.
    Vosk::CompositeCommand command;
    if (anamorphic) {
        standin::vWriteCameraValue(set->pCxx, float(fitted->dCxx), time, &command);
        standin::vWriteCameraValue(set->pCxy, float(fitted->dCxy), time, &command);
        standin::vWriteCameraValue(set->pCyx, float(fitted->dCyx), time, &command);
        standin::vWriteCameraValue(set->pCyy, float(fitted->dCyy), time, &command);
    } else {
        standin::vWriteCameraValue(set->pK1, float(fitted->dK1), time, &command);
        // Written for the one-parameter model as well, which replaces a K2 left from before.
        standin::vWriteCameraValue(set->pK2, float(fitted->dK2), time, &command);
    }
    if (options.bFitCentre) {
        // The fit works in image coordinates while the parameters use the camera's centre
        // convention, hence the conversion. When the centre was not fitted, its parameters stay
        // untouched.
        const standin::imaging::Point2 centre = standin::ptImageToCentre(fitted->ptCentre, base);
        standin::vWriteCameraValue(set->pCentreX, float(centre.x), time, &command);
        standin::vWriteCameraValue(set->pCentreY, float(centre.y), time, &command);
    }
    return bMakeParameterChange(project, command, nullptr, time, true);
}

// Step 0 chooses the camera from the displayed clip and remembers it for the next and previous
// frames.
CW_BOOL bUndistortCurrentFrame(CW_Instance project)
{
    return bLrRender(project, "bUndistortCurrentFrame", false, 0);
}

CW_BOOL bUndistortNextFrame(CW_Instance project)
{
    return bLrRender(project, "bUndistortNextFrame", false, 1);
}

// At frame 0 this warns and returns false.
CW_BOOL bUndistortPreviousFrame(CW_Instance project)
{
    return bLrRender(project, "bUndistortPreviousFrame", false, -1);
}

CW_BOOL bDistortCurrentFrame(CW_Instance project)
{
    return bLrRender(project, "bDistortCurrentFrame", true, 0);
}

// The remembered camera is shared with the undistort runs; it is used here only if it also has a
// distorted output clip.
CW_BOOL bDistortNextFrame(CW_Instance project)
{
    return bLrRender(project, "bDistortNextFrame", true, 1);
}

CW_BOOL bDistortPreviousFrame(CW_Instance project)
{
    return bLrRender(project, "bDistortPreviousFrame", true, -1);
}

// Assigns the nearest segment in reach to the current line and returns true. False covers both a
// failure and a miss; a miss also arms the drawing that bLineDrawingPress and bLineDrawingRelease
// carry on.
bool selectLineForCalibration(CW_Instance project, CW_CLIP_ID clip, float x, float y)
{
    const char* operation = "selectLineForCalibration";
    auto& registry = standin::ProjectRegistry::instance();
    Locker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    const unsigned int frame = record.uiCurrentFrame;
    if (standin::bPlantedFault(operation, frame))
        return false;
    // Dropped before the first check that can return, so a point armed by an earlier call does not
    // outlive this one.
    record.lineDrawing = standin::LineDrawing();
    CW_CameraParameterSet* set = standin::pCameraSet(record, clip, false);
    CW_LineParameters* lines = set ? set->getLineParameters(float(frame), false) : nullptr;
    auto segments = lines ? lines->pGetSegments() : nullptr;
    if (!segments)
        return false;
    // The pick size is in screen pixels and the points are in image pixels: a size of 8 at zoom 2
    // reaches 4 image pixels, compared below as 16. The lower bound keeps a zoom of 0 from
    // dividing by zero.
    const double reach = double(uiGetPickSize(project)) / std::max(1e-6, double(record.viewer.fZoom));
    const unsigned int threshold = set->pLineLengthThreshold->valueAt(float(frame));
    double best = DBL_MAX;
    int picked = -1;
    // Walking backwards with a strict comparison lets the later of two equally near segments win,
    // and segments drawn by hand are appended last.
    for (int i = int(segments->size()) - 1; i >= 0; --i) {
        const CW_LineSegment& s = (*segments)[std::size_t(i)];
        if (!bLrCounts(s, threshold))
            continue;
        const double d = dLrPickDistance(s, x, y);
        if (d < best && d < reach * reach) {
            best = d;
            picked = i;
        }
    }
    if (picked < 0) {
        // Nothing in reach: a press here draws a segment of the current line.
        record.lineDrawing.bArmed = true;
        // The clip and frame are kept because the release stores the segment there, whatever is
        // current by then.
        record.lineDrawing.eClip = clip;
        record.lineDrawing.uiFrame = frame;
        record.lineDrawing.fStartX = x;
        record.lineDrawing.fStartY = y;
        return false;
    }
    std::vector<CW_LineSegment> changed = *segments;
    // With no current line a pick takes the segment out of the line it was in.
    changed[std::size_t(picked)].iLine = lines->iGetCurrentLine() >= 0 ? lines->iGetCurrentLine() : INT_MAX;
    lines->vSetSegments(std::move(changed));
    return true;
}

// Starts the drawing when the press comes at the point and frame that selectLineForCalibration
// armed; the small tolerance absorbs float rounding.
bool standin::bLineDrawingPress(CW_ProjectRecord& record, CW_INPUTDEVICEFLAGS flags, float x, float y)
{
    LineDrawing& drawing = record.lineDrawing;
    const bool atArmedPoint = drawing.bArmed && drawing.uiFrame == record.uiCurrentFrame
        && std::fabs(drawing.fStartX - x) < 1e-3f && std::fabs(drawing.fStartY - y) < 1e-3f;
    // Disarmed whatever the outcome, so a press elsewhere or with another button uses up the armed
    // point.
    drawing.bArmed = false;
    // The left button draws.
    if (!atArmedPoint || !(flags & 0x20))
        return false;
    drawing.bDrawing = true;
    return true;
}

// Returns true whenever a drawing was under way, even if no segment is added, so the caller can
// tell that the release belonged to it.
bool standin::bLineDrawingRelease(CW_ProjectRecord& record, float x, float y)
{
    // Copied before the reset, so every way out leaves the record without a drawing.
    LineDrawing drawing = record.lineDrawing;
    record.lineDrawing = LineDrawing();
    if (!drawing.bDrawing)
        return false;
    CW_CameraParameterSet* set = pCameraSet(record, drawing.eClip, false);
    CW_LineParameters* lines = set ? set->getLineParameters(float(drawing.uiFrame), true) : nullptr;
    // A click without a drag draws nothing.
    if (!lines || std::hypot(x - drawing.fStartX, y - drawing.fStartY) < 1.0f)
        return true;
    std::vector<CW_LineSegment> segments;
    if (auto present = lines->pGetSegments())
        segments = *present;
    const int line = lines->iGetCurrentLine();
    // The segment goes to the current line, or to none, just as a picked one does.
    segments.push_back(stctLrSegment(
        imaging::segThrough({drawing.fStartX, drawing.fStartY}, {x, y}), line >= 0 ? line : INT_MAX));
    lines->vSetSegments(std::move(segments));
    return true;
}
