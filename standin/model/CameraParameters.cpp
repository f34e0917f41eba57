// The camera parameters of clips: the parameter set, the frames' calibration lines, the
// camera the set describes and the numerical library's mapping through it, and the queries
// and texts the Lens page and the lens-data export read.
#include "model/LensCamera.h"
#include "Vosk.h"
#include "velmor.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace {

// The coefficients K1, K2, Cxx, Cxy, Cyx and Cyy are all limited to plus or minus this value by
// the set's constructor.
constexpr float kfLargestCoefficient = 10.0f;
constexpr unsigned int kuiPickSize = 8;

// Asks the registry before the pointer is used, so a project that is no longer live gives null.
// Callers hold the registry's mutex across this call and their use of the record.
CW_ProjectRecord* pCpRecord(CW_Instance project)
{
    return standin::ProjectRegistry::instance().bIsLive(project) ? project : nullptr;
}

// Looks at the static value and at each key, so a clip that is named at just one frame of an
// animated parameter still counts.
bool bCpNames(const Murn::NumericParameter<unsigned int>& parameter, CW_CLIP_ID clip)
{
    if (parameter.staticValue() == clip)
        return true;
    for (unsigned int i = 0; i < parameter.uiGetKeyCount(); ++i)
        if (parameter.keyValue(i) == clip)
            return true;
    return false;
}

QString qstrCpNumber(double value)
{
    // Nine significant digits are enough to read a float back exactly; 0.1f is written as
    // 0.100000001.
    return QString::number(value, 'g', 9);
}

const char* pcCpModelName(unsigned int model)
{
    // The numbers have gaps: the parameter accepts 0 to 9, but only these five stand for a model,
    // the same five that bKnownCameraModel accepts.
    switch (model) {
    case 0:
        return "No Distortion";
    case 1:
        return "1-Parameter";
    case 2:
        return "2-Parameter";
    case 4:
        return "1-Parameter Inv";
    case 9:
        return "Anamorphic";
    default:
        return "Unknown";
    }
}

} // namespace

// ---- Lines of a frame.

std::shared_ptr<const std::vector<CW_LineSegment>> CW_LineParameters::pGetSegments() const
{
    // The caller gets a share of an immutable list. It can walk the list without the lock, and a
    // later vSetSegments swaps in a new list without disturbing it.
    QMutexLocker lock(&m_mutex);
    return m_pSegments;
}

void CW_LineParameters::vSetSegments(std::vector<CW_LineSegment> segments)
{
    // The new list is built before the lock is taken, so readers wait only for the exchange of a
    // pointer.
    auto list = std::make_shared<const std::vector<CW_LineSegment>>(std::move(segments));
    QMutexLocker lock(&m_mutex);
    m_pSegments = std::move(list);
}

int CW_LineParameters::iGetCurrentLine() const
{
    QMutexLocker lock(&m_mutex);
    return m_iCurrentLine;
}

void CW_LineParameters::vSetCurrentLine(int line)
{
    QMutexLocker lock(&m_mutex);
    // The index is stored as given and is independent of the segment list, which vSetSegments
    // replaces without touching it.
    m_iCurrentLine = line;
}

// ---- The set.

CW_CameraParameterSet::CW_CameraParameterSet(const QString& name, unsigned int width)
    : Murn::ParameterSet(name)
    , pCameraModel(pAddNumeric<unsigned int>(QStringLiteral("Camera Model"), 0u, 0u, 9u))
    , pFocalLength(pAddNumeric<float>(
          QStringLiteral("Focal Length"), std::clamp(float(width), 1.0f, 1000.0f), 1.0f, 1000.0f))
    , pCentreX(pAddNumeric<float>(QStringLiteral("Centre X"), 0.5f, -1.0f, 2.0f))
    , pCentreY(pAddNumeric<float>(QStringLiteral("Centre Y"), 0.5f, -1.0f, 2.0f))
    , pDistort(pAddNumeric<bool>(QStringLiteral("Distort"), false, false, true))
    , pDistortionEnabled(pAddNumeric<bool>(QStringLiteral("Distortion Enabled"), true, false, true))
    , pK1(pAddNumeric<float>(QStringLiteral("K1"), 0.0f, -kfLargestCoefficient, kfLargestCoefficient))
    , pK2(pAddNumeric<float>(QStringLiteral("K2"), 0.0f, -kfLargestCoefficient, kfLargestCoefficient))
    , pCxx(pAddNumeric<float>(QStringLiteral("Cxx"), 0.0f, -kfLargestCoefficient, kfLargestCoefficient))
    , pCxy(pAddNumeric<float>(QStringLiteral("Cxy"), 0.0f, -kfLargestCoefficient, kfLargestCoefficient))
    , pCyx(pAddNumeric<float>(QStringLiteral("Cyx"), 0.0f, -kfLargestCoefficient, kfLargestCoefficient))
    , pCyy(pAddNumeric<float>(QStringLiteral("Cyy"), 0.0f, -kfLargestCoefficient, kfLargestCoefficient))
    , pCalibrateCentre(pAddNumeric<bool>(QStringLiteral("Calibrate Centre"), false, false, true))
    , pEquidistantLines(pAddNumeric<bool>(QStringLiteral("Equidistant Lines"), false, false, true))
    , pLineLengthThreshold(pAddNumeric<unsigned int>(QStringLiteral("Line Length Threshold"), 10u, 0u, 1000u))
    , pInputClip(pAddNumeric<unsigned int>(QStringLiteral("Input Clip"), 0u, 0u, 1u << 30))
    , pCalibrationClip(pAddNumeric<unsigned int>(QStringLiteral("Calibration Clip"), 0u, 0u, 1u << 30))
    , pUndistortedClip(pAddNumeric<unsigned int>(QStringLiteral("Undistorted Clip"), 0u, 0u, 1u << 30))
    , pDistortedClip(pAddNumeric<unsigned int>(QStringLiteral("Distorted Clip"), 0u, 0u, 1u << 30))
{
}

CW_LineParameters* CW_CameraParameterSet::getLineParameters(float frame, bool create)
{
    // Lines belong to whole frames, so 12.7 finds the entry of frame 12. Negative and non-finite
    // frames go to frame 0, as converting them to unsigned is not defined.
    const unsigned int key = frame > 0.0f && std::isfinite(frame) ? unsigned(frame) : 0u;
    QMutexLocker lock(&m_mutex);
    auto it = m_mapLines.find(key);
    if (it != m_mapLines.end())
        return it->second.get();
    if (!create)
        return nullptr;
    // Each entry is allocated on its own, so the returned pointer stays good when further frames
    // are added. The set keeps ownership.
    return m_mapLines.emplace(key, std::make_unique<CW_LineParameters>()).first->second.get();
}

// A frame appears here as soon as getLineParameters has created its entry, even if no line was
// stored in it.
std::vector<unsigned int> CW_CameraParameterSet::vecGetLineFrames() const
{
    QMutexLocker lock(&m_mutex);
    std::vector<unsigned int> frames;
    frames.reserve(m_mapLines.size());
    for (const auto& entry : m_mapLines)
        frames.push_back(entry.first);
    return frames;
}

// Evaluates each parameter at the given frame and gathers the results in the plain structure that
// the mapping functions take. The clip supplies what the set does not know: the image size and the
// pixel aspect ratio.
Tam_Camera CW_CameraParameterSet::getCamera(float frame, const CW_BaseClipInfo& clip) const
{
    Tam_Camera camera;
    camera.iType = int(pCameraModel->valueAt(frame));
    camera.dFocalDistance = pFocalLength->valueAt(frame);
    // The focal distance counts pixel widths; rows of pixels that are not square are
    // shorter or longer by the aspect ratio.
    const double aspect = clip.dPixelAspectRatio > 0.0 ? clip.dPixelAspectRatio : 1.0;
    camera.dFocalX = camera.dFocalDistance;
    // A focal distance of 800 with pixels of aspect 2 gives 800 across and 1600 down.
    camera.dFocalY = camera.dFocalDistance * aspect;
    camera.uiWidth = clip.uiWidth;
    camera.uiHeight = clip.uiHeight;
    const standin::imaging::Point2 principal
        = standin::ptCentreToImage(pCentreX->valueAt(frame), pCentreY->valueAt(frame), clip);
    camera.dPrincipalX = principal.x;
    camera.dPrincipalY = principal.y;
    // The coefficient slots change meaning with the type: four C values for the anamorphic model,
    // otherwise K1 and K2 in the first two. lensFromCamera has to read them in the same order.
    if (camera.iType == TAM_CAMERA_ANAMORPHIC) {
        camera.adCoefficients[0] = pCxx->valueAt(frame);
        camera.adCoefficients[1] = pCxy->valueAt(frame);
        camera.adCoefficients[2] = pCyx->valueAt(frame);
        camera.adCoefficients[3] = pCyy->valueAt(frame);
    } else {
        camera.adCoefficients[0] = pK1->valueAt(frame);
        camera.adCoefficients[1] = pK2->valueAt(frame);
    }
    // The flag is only carried along; lensFromCamera builds the lens from the type and the
    // coefficients alone.
    camera.bDistortionEnabled = pDistortionEnabled->valueAt(frame);
    return camera;
}

// ---- The numerical library's camera.

namespace standin {

imaging::Point2 ptCentreToImage(double fractionX, double fractionY, const CW_BaseClipInfo& clip)
{
    // The fractions run upwards from the bottom edge while image rows run downwards, hence the
    // flip. Whole coordinates lie at pixel centres, hence the half pixel: 0.5, 0.5 in a 1920 x
    // 1080 clip becomes 959.5, 539.5, and a vertical fraction of 1 becomes -0.5, the top edge.
    return {fractionX * clip.uiWidth - 0.5, (1.0 - fractionY) * clip.uiHeight - 0.5};
}

imaging::Point2 ptImageToCentre(const imaging::Point2& point, const CW_BaseClipInfo& clip)
{
    // The exact inverse of ptCentreToImage for a clip with a size. A side of 0 is taken as 1 to
    // avoid dividing by zero.
    const double width = std::max(1u, clip.uiWidth);
    const double height = std::max(1u, clip.uiHeight);
    return {(point.x + 0.5) / width, 1.0 - (point.y + 0.5) / height};
}

bool bKnownCameraModel(unsigned int model)
{
    return model == 0 || model == 1 || model == 2 || model == 4 || model == 9;
}

// Translates the type number and its coefficient slots into the imaging code's lens. Centre and
// focal lengths are set for each type, so a camera without distortion still maps between pixels
// and the plane.
imaging::LensModel lensFromCamera(const Tam_Camera& camera)
{
    imaging::LensModel lens;
    lens.ptCentre = {camera.dPrincipalX, camera.dPrincipalY};
    lens.dFocalX = camera.dFocalX;
    lens.dFocalY = camera.dFocalY;
    switch (camera.iType) {
    // The second slot may hold a K2 left from another model, since getCamera fills it for this
    // type too. It is not copied, so it has no effect here.
    case TAM_CAMERA_RADIAL_1:
        lens.eKind = imaging::LensKind::Radial;
        lens.dK1 = camera.adCoefficients[0];
        break;
    case TAM_CAMERA_RADIAL_2:
        lens.eKind = imaging::LensKind::Radial;
        lens.dK1 = camera.adCoefficients[0];
        lens.dK2 = camera.adCoefficients[1];
        break;
    // Uses the same single coefficient as the first radial model; the kind alone tells the mapping
    // to apply it the other way round.
    case TAM_CAMERA_RADIAL_1_INVERSE:
        lens.eKind = imaging::LensKind::RadialInverse;
        lens.dK1 = camera.adCoefficients[0];
        break;
    case TAM_CAMERA_ANAMORPHIC:
        lens.eKind = imaging::LensKind::Anamorphic;
        lens.dCxx = camera.adCoefficients[0];
        lens.dCxy = camera.adCoefficients[1];
        lens.dCyx = camera.adCoefficients[2];
        lens.dCyy = camera.adCoefficients[3];
        break;
    // Covers model 0 and numbers without a model alike: the lens has no distortion.
    default:
        lens.eKind = imaging::LensKind::None;
        break;
    }
    return lens;
}

// Finds a clip's camera set and, if asked, makes it on first use. The record owns the set. The
// callers here hold the registry's mutex, because both maps are read and one may grow.
CW_CameraParameterSet* pCameraSet(CW_ProjectRecord& record, CW_CLIP_ID clip, bool create)
{
    // A clip that the project does not hold gets no set, even with create. Callers rely on this:
    // once a set is returned, the clip's entry in mapClips exists too.
    auto base = record.mapClips.find(clip);
    if (base == record.mapClips.end())
        return nullptr;
    auto it = record.mapCameraSets.find(clip);
    if (it != record.mapCameraSets.end())
        return it->second.get();
    if (!create)
        return nullptr;
    // The width becomes the first focal length, clamped to 1..1000 by the constructor: a clip 720
    // wide starts at 720, one 1920 wide at 1000.
    auto set = std::make_unique<CW_CameraParameterSet>(
        QStringLiteral("Camera %1").arg(clip), base->second.uiWidth);
    return record.mapCameraSets.emplace(clip, std::move(set)).first->second.get();
}

void vWriteCameraValue(Murn::NumericParameter<float>* parameter, float value, float frame, Vosk::CompositeCommand* command)
{
    // An animated parameter is changed at this frame only. One without animation gets a new static
    // value, so that writing to it does not start an animation.
    if (parameter->isAnimated())
        parameter->setValueAt(value, frame, command);
    else
        parameter->setStaticValue(value, command);
}

} // namespace standin

bool tam_camera_image_to_plane(const Tam_Camera* camera, const double image[3], double plane[3])
{
    // Points are homogeneous, and a third coordinate of 0 is a point at infinity with no pixel to
    // map. On this and the later failure the output array is left as it was.
    if (!camera || !image || !plane || image[2] == 0.0)
        return false;
    // The division brings the point to pixels: (1920, 1080, 2) stands for 960, 540.
    const auto q = standin::imaging::ptImageToPlane(
        standin::lensFromCamera(*camera), {image[0] / image[2], image[1] / image[2]});
    if (!q)
        return false;
    plane[0] = q->x;
    plane[1] = q->y;
    plane[2] = 1.0;
    return true;
}

bool tam_camera_plane_to_image(const Tam_Camera* camera, const double plane[3], double image[3])
{
    if (!camera || !plane || !image || plane[2] == 0.0)
        return false;
    // The reverse path, through the same lens and with the same rules for the third coordinate.
    // The mapping can have no answer for a point, which is reported as false.
    const auto p = standin::imaging::ptPlaneToImage(
        standin::lensFromCamera(*camera), {plane[0] / plane[2], plane[1] / plane[2]});
    if (!p)
        return false;
    image[0] = p->x;
    image[1] = p->y;
    image[2] = 1.0;
    return true;
}

// ---- Engine calls.

CW_CameraParameterSet* pGetClipCameraParameters(CW_Instance project, CW_CLIP_ID clip)
{
    // The lock covers the lookup and a possible creation only. The caller goes on using the
    // returned set after it is released.
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = pCpRecord(project);
    return record ? standin::pCameraSet(*record, clip, true) : nullptr;
}

template <>
CW_CameraParameterSet* pGetClipParameterSet<CW_CameraParameterSet>(CW_Instance project, CW_CLIP_ID clip)
{
    // Lets generic code that asks for a parameter set by its type reach the same set.
    return pGetClipCameraParameters(project, clip);
}

CW_BOOL getCamera(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, Tam_Camera& camera)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = pCpRecord(project);
    CW_CameraParameterSet* set = record ? standin::pCameraSet(*record, clip, true) : nullptr;
    // The model is checked first because lensFromCamera would silently treat an unknown number as
    // no distortion.
    if (!set || !standin::bKnownCameraModel(set->pCameraModel->valueAt(float(frame))))
        return false;
    // The index cannot add an empty clip, since pCameraSet has already found this one. The camera
    // is written before its size is judged, so a false result may still have changed it.
    camera = set->getCamera(float(frame), record->mapClips[clip]);
    return camera.uiWidth > 0 && camera.uiHeight > 0;
}

void vResetDistortionParameters(CW_Instance project, CW_CLIP_ID clip, unsigned int model, Vosk::CompositeCommand* command)
{
    CW_CameraParameterSet* set = nullptr;
    float frame = 0.0f;
    {
        // The mutex is held only while the set and the current frame are fetched; the exception
        // and the parameter writes below come after its release.
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = standin::stctOpenProject(project, "vResetDistortionParameters");
        set = standin::pCameraSet(record, clip, true);
        frame = float(record.uiCurrentFrame);
    }
    if (!set)
        throw CW_Exception("The clip is not part of the project.", "vResetDistortionParameters: unknown clip");
    // The list follows the model passed in, not the one stored in the set. Model 0 or an unknown
    // number leaves it empty, and then nothing is written. The stored model, focal length and
    // centre are not touched.
    std::vector<Murn::NumericParameter<float>*> coefficients;
    if (model == 1 || model == 4)
        coefficients = {set->pK1};
    else if (model == 2)
        coefficients = {set->pK1, set->pK2};
    else if (model == 9)
        coefficients = {set->pCxx, set->pCxy, set->pCyx, set->pCyy};
    for (Murn::NumericParameter<float>* parameter : coefficients)
        standin::vWriteCameraValue(parameter, 0.0f, frame, command);
}

CW_CLIP_ID eGetCameraUndistortedClipID(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = pCpRecord(project);
    // A plain query must not create a set, so a clip without one answers 0, the same as a set that
    // names no clip.
    CW_CameraParameterSet* set = record ? standin::pCameraSet(*record, clip, false) : nullptr;
    return set ? set->pUndistortedClip->valueAt(0.0f) : 0u;
}

CW_CLIP_ID eGetCameraDistortedClipID(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = pCpRecord(project);
    CW_CameraParameterSet* set = record ? standin::pCameraSet(*record, clip, false) : nullptr;
    // Read at frame 0, as for the undistorted clip.
    return set ? set->pDistortedClip->valueAt(0.0f) : 0u;
}

CW_BOOL bIsClipNamedAsOutput(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = pCpRecord(project);
    // 0 is the starting value of the clip parameters and means no clip; without this test it would
    // match almost any set.
    if (!record || clip == 0)
        return false;
    // The sets of all clips are searched, not just this clip's own, because an output is named by
    // the clip it was made from.
    for (const auto& entry : record->mapCameraSets)
        if (bCpNames(*entry.second->pUndistortedClip, clip) || bCpNames(*entry.second->pDistortedClip, clip))
            return true;
    // A layer's output clips are its parameters named "... Output Clip".
    for (const standin::LayerRecord& layer : record->vecLayers) {
        for (const Murn::ParameterSet* set :
            std::initializer_list<const Murn::ParameterSet*> {layer.pParameters.get(), layer.pTracking.get()}) {
            // A layer may lack either of its two sets.
            if (!set)
                continue;
            for (Murn::ParameterWithoutType* parameter : set->vecGetParameters()) {
                // Clip numbers are held in unsigned parameters; the cast gives null for other
                // types, which are passed over whatever their name.
                const auto* named = dynamic_cast<Murn::NumericParameter<unsigned int>*>(parameter);
                if (named && parameter->qstrGetName().endsWith(QLatin1String("Output Clip"), Qt::CaseInsensitive)
                    && bCpNames(*named, clip))
                    return true;
            }
        }
    }
    return false;
}

const char* acchGetLensInfo(CW_Instance project, CW_CLIP_ID clip)
{
    // Builds the text from the values at the project's current frame. The returned pointer refers
    // to a string kept in the record, so it holds until the next call for the same clip rewrites
    // that string.
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = pCpRecord(project);
    if (!record)
        return "";
    CW_CameraParameterSet* set = standin::pCameraSet(*record, clip, true);
    std::string& text = record->mapLensInfoTexts[clip];
    if (!set) {
        // A clip outside the project gets an empty text, and any earlier one for that number is
        // cleared.
        text.clear();
        return text.c_str();
    }
    const float frame = float(record->uiCurrentFrame);
    const CW_BaseClipInfo& base = record->mapClips[clip];
    const unsigned int model = set->pCameraModel->valueAt(frame);
    QString block = QStringLiteral("\t<Camera>\n");
    // Writes one indented line, with %1 used for both the opening and the closing tag. The values
    // are numbers or the fixed model names, which contain no characters that XML would need
    // escaped.
    auto element = [&block](const char* name, const QString& value) {
        block += QStringLiteral("\t\t<%1>%2</%1>\n").arg(QLatin1String(name), value);
    };
    element("CameraModel", QString::number(model));
    element("CameraModelName", QLatin1String(pcCpModelName(model)));
    element("FocalLength", qstrCpNumber(set->pFocalLength->valueAt(frame)));
    element("CentreX", qstrCpNumber(set->pCentreX->valueAt(frame)));
    element("CentreY", qstrCpNumber(set->pCentreY->valueAt(frame)));
    // The coefficients of all models are written each time, so a reader has to pick the ones that
    // count by CameraModel.
    element("K1", qstrCpNumber(set->pK1->valueAt(frame)));
    element("K2", qstrCpNumber(set->pK2->valueAt(frame)));
    element("Cxx", qstrCpNumber(set->pCxx->valueAt(frame)));
    element("Cxy", qstrCpNumber(set->pCxy->valueAt(frame)));
    element("Cyx", qstrCpNumber(set->pCyx->valueAt(frame)));
    element("Cyy", qstrCpNumber(set->pCyy->valueAt(frame)));
    element("DistortionEnabled", QString::number(set->pDistortionEnabled->valueAt(frame) ? 1 : 0));
    element("ImageWidth", QString::number(base.uiWidth));
    element("ImageHeight", QString::number(base.uiHeight));
    element("PixelAspectRatio", qstrCpNumber(base.dPixelAspectRatio));
    block += QStringLiteral("\t</Camera>");
    // Stored in the record before the pointer is taken, since the local block ends with this
    // function.
    text = block.toStdString();
    return text.c_str();
}

unsigned int uiGetPickSize(CW_Instance)
{
    // The same for each project; the argument is not used.
    return kuiPickSize;
}
