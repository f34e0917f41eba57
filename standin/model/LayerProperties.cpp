// A layer's properties (frame range, blend mode, matte, attached clips, track link, soft
// edge, motion blur) as parameters of its set, made on first use so that every layer has
// them and the project file keeps them; the project's proxies and its frame manager.
#include "model/LayerGeometry.h"
#include "model/ProjectModel.h"
#include "velmor.h"
#include "velmor/layerproperties.h"

#include <QMutexLocker>
#include <climits>

using standin::withProject;

namespace {

// Finds the set's parameter of this name and type, or adds it with the given start value and
// limits, so the getters below can be called repeatedly and yield the same parameter. The set owns
// the result. A null set gives null.
template <typename T>
Murn::NumericParameter<T>* pLpParameter(CW_LayerParameterSet* parameters, const QString& name, T initial, T lower,
    T upper)
{
    if (!parameters)
        return nullptr;
    // Held over both the search and the add: two threads asking for the same missing parameter
    // could otherwise each find nothing and each add one.
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    // The cast also checks the value type: a parameter of this name that holds another type counts
    // as not found, and one of the wanted type is added.
    if (auto* found = dynamic_cast<Murn::NumericParameter<T>*>(parameters->pFind(name)))
        return found;
    return parameters->pAddNumeric<T>(name, initial, lower, upper);
}

Murn::NumericParameter<unsigned int>* pLpMatteClip(CW_LayerParameterSet* parameters)
{
    return pLpParameter<unsigned int>(parameters, QStringLiteral("Matte Clip"), 0u, 0u, UINT_MAX);
}

Murn::NumericParameter<unsigned int>* pLpInsertClip(CW_LayerParameterSet* parameters)
{
    return pLpParameter<unsigned int>(parameters, QStringLiteral("Insert Clip"), 0u, 0u, UINT_MAX);
}

// Whether another layer than the given one still takes the clip as its matte.
bool bLpMatteUsedElsewhere(CW_ProjectRecord& r, CW_CLIP_ID clip, int except)
{
    // Looks with pFind and not through pLpMatteClip, so a layer is not given a "Matte Clip"
    // parameter just by being asked about it.
    for (standin::LayerRecord& layer : r.vecLayers) {
        if (layer.iID == except || !layer.pParameters)
            continue;
        if (auto* matte = dynamic_cast<Murn::NumericParameter<unsigned int>*>(
                layer.pParameters->pFind(QStringLiteral("Matte Clip"))))
            if (matte->staticValue() == clip)
                return true;
    }
    return false;
}

// Sets one proxy, or clears it with clip 0, and keeps the record's clip number and the viewer's
// files in step. Scale 1 is the half-resolution proxy; any other value counts as quarter
// resolution, for which the caller passes 2.
void vLpSetProxy(CW_Instance project, CW_CLIP_ID clip, int scale, const char* operation)
{
    withProject(project, operation, [&](CW_ProjectRecord& r) {
        // Both maps are checked before anything is written. An id without files would otherwise
        // make the mapClipFiles lookup below add an empty entry and hand it to the viewer.
        if (clip != 0 && (!r.mapClips.count(clip) || !r.mapClipFiles.count(clip)))
            throw CW_Exception("The proxy clip is not part of the project.", std::string(operation) + ": unknown clip");
        (scale == 1 ? r.eProxyHalfRes : r.eProxyQuarterRes) = clip;
        // The viewer draws the proxy's files in the main clip's place at that scale.
        if (clip == 0)
            r.viewer.mapProxyFiles.erase({CW_CLIP_ID(1), scale});
        else
            r.viewer.mapProxyFiles[{CW_CLIP_ID(1), scale}] = r.mapClipFiles[clip];
        r.bChanged = true;
    });
}

} // namespace

Murn::NumericParameter<int>* pGetLayerInPoint(CW_LayerParameterSet* parameters)
{
    // The start value is also the lower limit, one below frame 0, so an in point that was never
    // set reads as -1.
    return pLpParameter<int>(parameters, QStringLiteral("In Point"), -1, -1, INT_MAX);
}
Murn::NumericParameter<int>* pGetLayerOutPoint(CW_LayerParameterSet* parameters)
{
    return pLpParameter<int>(parameters, QStringLiteral("Out Point"), -1, -1, INT_MAX);
}
Murn::NumericParameter<bool>* pGetLayerLinkedToTrack(CW_LayerParameterSet* parameters)
{
    return pLpParameter<bool>(parameters, QStringLiteral("Linked To Track"), false, false, true);
}
Murn::NumericParameter<int>* pGetLayerLinkedLayer(CW_LayerParameterSet* parameters)
{
    return pLpParameter<int>(parameters, QStringLiteral("Linked Layer"), 0, -1, INT_MAX);
}
Murn::NumericParameter<bool>* pGetLayerLinkToAdjustedTrack(CW_LayerParameterSet* parameters)
{
    return pLpParameter<bool>(parameters, QStringLiteral("Link To Adjusted Track"), false, false, true);
}
Murn::NumericParameter<int>* pGetLayerBlendMode(CW_LayerParameterSet* parameters)
{
    return pLpParameter<int>(parameters, QStringLiteral("Blend Mode"), 0, 0, 1);
}
Murn::NumericParameter<bool>* pGetLayerInvertMatte(CW_LayerParameterSet* parameters)
{
    return pLpParameter<bool>(parameters, QStringLiteral("Invert Matte"), false, false, true);
}
Murn::NumericParameter<float>* pGetLayerEdgeWidth(CW_LayerParameterSet* parameters)
{
    return pLpParameter<float>(parameters, QStringLiteral("Edge Width"), 0.0f, -100.0f, 100.0f);
}
Murn::NumericParameter<unsigned char>* pGetLayerMotionBlur(CW_LayerParameterSet* parameters)
{
    // Not a bool, but stepped like one: setValueAt gives new keys of both types constant
    // interpolation, so a 1 holds until the next key.
    return pLpParameter<unsigned char>(parameters, QStringLiteral("Motion Blur"), 1, 0, 1);
}
Murn::NumericParameter<float>* pGetLayerShutterAngle(CW_LayerParameterSet* parameters)
{
    return pLpParameter<float>(parameters, QStringLiteral("Shutter Angle"), 180.0f, 0.0f, 360.0f);
}
Murn::NumericParameter<float>* pGetLayerShutterPhase(CW_LayerParameterSet* parameters)
{
    return pLpParameter<float>(parameters, QStringLiteral("Shutter Phase"), CW_LayerParameterSet::SHUTTER_PHASE_DEFAULT,
        CW_LayerParameterSet::SHUTTER_PHASE_MIN, CW_LayerParameterSet::SHUTTER_PHASE_MAX);
}
Murn::NumericParameter<float>* pGetLayerMotionBlurSamples(CW_LayerParameterSet* parameters)
{
    return pLpParameter<float>(parameters, QStringLiteral("Motion Blur Samples"),
        CW_LayerParameterSet::MOTION_BLUR_SAMPLES_DEFAULT, CW_LayerParameterSet::MOTION_BLUR_SAMPLES_MIN,
        CW_LayerParameterSet::MOTION_BLUR_SAMPLES_MAX);
}

// The insert set is made at the first call and kept in the layer's record, so later calls return
// the same object. Null for a project that is not live, an unknown layer or a layer without
// parameters.
CW_InsertParameterSet* pGetInsertParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record || !record->pParameters)
        return nullptr;
    if (!record->pInsertParameters)
        record->pInsertParameters
            = std::make_shared<CW_InsertParameterSet>(QStringLiteral("Insert"), *record->pParameters);
    return record->pInsertParameters.get();
}

// Reads the parameter at the current frame, so keys on it count, unlike the matte clip below. 0
// means no clip, no current layer or a layer without parameters.
CW_CLIP_ID getInsertClipIDForCurrentLayer(CW_Instance project)
{
    return withProject(project, "getInsertClipIDForCurrentLayer", [](CW_ProjectRecord& r) -> CW_CLIP_ID {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer || !layer->pParameters)
            return 0;
        return pLpInsertClip(layer->pParameters.get())->valueAt(float(r.uiCurrentFrame));
    });
}

// Reads the static value whatever the frame is, because setMatteClipIDForCurrentLayer writes that
// value and no keys. 0 means no matte or no current layer.
CW_CLIP_ID getMatteClipIDForCurrentLayer(CW_Instance project)
{
    return withProject(project, "getMatteClipIDForCurrentLayer", [](CW_ProjectRecord& r) -> CW_CLIP_ID {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer || !layer->pParameters)
            return 0;
        return pLpMatteClip(layer->pParameters.get())->staticValue();
    });
}

// Gives the current layer a matte clip, or none with clip 0, and keeps setGarbageMatteClips in
// step. The change is made at once; a given command also receives it as an undoable step. Both
// checks throw before anything has changed.
void setMatteClipIDForCurrentLayer(CW_Instance project, CW_CLIP_ID clip, CW_MacroCommand* command)
{
    withProject(project, "setMatteClipIDForCurrentLayer", [&](CW_ProjectRecord& r) {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer || !layer->pParameters)
            throw CW_Exception("There is no current layer.", "setMatteClipIDForCurrentLayer: no layer");
        if (clip != 0 && !r.mapClips.count(clip))
            throw CW_Exception("The matte clip is not part of the project.", "setMatteClipIDForCurrentLayer: unknown clip");
        auto* parameter = pLpMatteClip(layer->pParameters.get());
        const CW_CLIP_ID previous = parameter->staticValue();
        CW_ProjectRecord* record = &r;
        const int id = layer->iID;
        // Both flags are taken before the change, as the set no longer shows this afterwards.
        // previousShared keeps the old clip marked while another layer uses it; wasMatte lets undo
        // restore a mark the new clip already had.
        const bool previousShared = previous != 0 && bLpMatteUsedElsewhere(r, previous, id);
        const bool wasMatte = clip != 0 && r.setGarbageMatteClips.count(clip) != 0;
        // Going from clip 5 to 7 while another layer also uses 5: forwards, 5 stays marked and 7
        // is marked; backwards, 7 is unmarked and 5 marked. The raw pointers to record and
        // parameter live on in the step, so it must not run once either is gone.
        auto apply = [record, parameter, previous, clip, previousShared](bool forwards) {
            parameter->setStaticValue(forwards ? clip : previous);
            const CW_CLIP_ID dropped = forwards ? previous : clip;
            const CW_CLIP_ID taken = forwards ? clip : previous;
            // Choosing the clip the layer already has drops nothing, since dropped and taken are
            // then equal.
            if (dropped != 0 && dropped != taken && !(forwards && previousShared))
                record->setGarbageMatteClips.erase(dropped);
            if (taken != 0)
                record->setGarbageMatteClips.insert(taken);
        };
        Vosk::CompositeCommand step;
        step.vAddStep([apply] { apply(true); },
            [apply, record, clip, wasMatte] {
                apply(false);
                // Has to follow apply(false), which has just unmarked this clip.
                if (wasMatte)
                    record->setGarbageMatteClips.insert(clip);
            });
        // Run before it is appended, since vLogCommand takes commands whose steps are already
        // done.
        step.do_it(nullptr);
        if (command)
            command->vAppend(step);
        r.bChanged = true;
    });
}

void vStorePreEventTooState(CW_Instance project)
{
    withProject(project, "vStorePreEventTooState", [](CW_ProjectRecord&) {});
}

void vStorePostEventTooState(CW_Instance project)
{
    withProject(project, "vStorePostEventTooState", [](CW_ProjectRecord&) {});
}

void vLogCommand(CW_Instance project, CW_MacroCommand* command)
{
    withProject(project, "vLogCommand", [&](CW_ProjectRecord& r) {
        // The command's steps are done already; the history keeps them as one step.
        if (!command || command->bIsEmpty())
            return;
        // The history gets its own copy, so the caller may change or destroy the command
        // afterwards.
        standin::vPushUndoStep(r, {std::make_shared<Vosk::CompositeCommand>(*command), r.uiCurrentFrame,
                                      command->qstrGetName().toStdString()});
    });
}

// Finds which frame of the given clip belongs to the project's current frame. 0xffffffff means
// that the clip or the main clip (id 1) is unknown, or that the clip has no such frame.
unsigned int uiGetFrameNumberWithinClip(CW_Instance project, CW_CLIP_ID clip)
{
    return withProject(project, "uiGetFrameNumberWithinClip", [&](CW_ProjectRecord& r) -> unsigned int {
        const auto base = r.mapClips.find(clip);
        const auto main = r.mapClips.find(1);
        if (base == r.mapClips.end() || main == r.mapClips.end())
            return 0xffffffffu;
        // Frames line up by their numbers: the main clip's current frame number, counted
        // from the clip's own first number.
        const long long number = (long long)main->second.iFirstIndex + r.uiCurrentFrame;
        // With a main clip starting at 1001 and current frame 10 the number is 1011; a clip
        // starting at 1005 gives 6, valid if it has at least 7 frames. The signed 64-bit type lets
        // a clip that starts later give a negative result instead of wrapping round.
        const long long within = number - base->second.iFirstIndex;
        if (within < 0 || within >= (long long)base->second.uiCount)
            return 0xffffffffu;
        return unsigned(within);
    });
}

CW_CLIP_ID getProxyHalfResClipID(CW_Instance project)
{
    return withProject(project, "getProxyHalfResClipID", [](CW_ProjectRecord& r) { return r.eProxyHalfRes; });
}
void setProxyHalfResClipID(CW_Instance project, CW_CLIP_ID clip)
{
    vLpSetProxy(project, clip, 1, "setProxyHalfResClipID");
}
CW_CLIP_ID getProxyQuarterResClipID(CW_Instance project)
{
    return withProject(project, "getProxyQuarterResClipID", [](CW_ProjectRecord& r) { return r.eProxyQuarterRes; });
}
void setProxyQuarterResClipID(CW_Instance project, CW_CLIP_ID clip)
{
    vLpSetProxy(project, clip, 2, "setProxyQuarterResClipID");
}

// Made at the first request and kept in the project's record, so managers of the same project
// share it and it does not end with this object. The method can be const because it writes the
// record, not its own members.
TOLV_FrameManager* TOLV_ProjectManager::pGetFrameManager() const
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(m_pProject))
        return nullptr;
    if (!m_pProject->pFrameManager)
        m_pProject->pFrameManager = std::make_shared<TOLV_FrameManager>();
    return m_pProject->pFrameManager.get();
}
