// Keyframes of layer shapes, of the Track module (layer surfaces) and of parameters; the
// keyframe clipboard; the keying switches; and the change notices of a project.
#include "model/Keyframes.h"
#include "model/CurveSets.h"

#include "model/LayerGeometry.h"
#include "model/ProjectModel.h"
#include "model/TestHooks.h"
#include "model/WarperMesh.h"
#include "velmor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <type_traits>

using standin::withProject;

namespace {

// Adds, deletes and reports keys of layer shapes, layer surfaces and single parameters, and sends
// out the project's change notices. Shapes and surfaces share one set of templates driven by a
// KfKeys descriptor; an edit copies the current layer's key map, alters the copy and hands it to
// vKfCommit, which makes one undo step of it. Parameter edits gather their steps in a command,
// through bKfVisit, and pass it to bMakeParameterChange. Layer keys are edited at the record's
// current frame, while most parameter functions are given a frame. Frame counts are those of clip
// 1, or 0 without that clip.
unsigned int uiKfFrameCount(const CW_ProjectRecord& record)
{
    auto it = record.mapClips.find(1);
    return it == record.mapClips.end() ? 0 : it->second.uiCount;
}

// One kind of layer keys: the shape's or the surface's, and the value between keys.
template <class V> struct KfKeys {
    // The map is keyed by frame number and therefore sorted by it, which the search for
    // neighbouring keys and the list of key times rely on.
    std::map<unsigned int, V> standin::LayerGeometry::*pMember;
    // Empty when the layer has no value of this kind at the frame; the callers then add nothing.
    std::optional<V> (*pfnAt)(const standin::LayerGeometry&, unsigned int);
};
const KfKeys<std::vector<standin::ShapePoint>> kShapeKeys {&standin::LayerGeometry::mapShapeKeys, &standin::optShapeAt};
const KfKeys<standin::SurfaceCorners> kSurfaceKeys {&standin::LayerGeometry::mapSurfaceKeys, &standin::optSurfaceAt};

// The Track module's own keys are the layer's surface keys; no other module keeps any.
bool bKfModuleHasKeys(CW_MODULE module)
{
    return module == CW_MODULE_TRACK;
}

void vKfRequireModuleKeys(CW_MODULE module, const char* operation)
{
    // Edits throw for a page without keys, whereas the queries simply report that there are none.
    if (!bKfModuleHasKeys(module))
        throw CW_Exception("This page keeps no keyframes of its own.",
            std::string(operation) + ": module " + std::to_string(int(module)));
}

template <class V> const std::map<unsigned int, V>* pKfMap(CW_ProjectRecord& record, const KfKeys<V>& kind)
{
    // Points into the live layer, or is null without a current layer. Callers copy the map before
    // altering it, so that vKfCommit can still compare old with new.
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    return layer ? &(layer->geometry.*kind.pMember) : nullptr;
}

// The current layer's keys of one kind replaced as one undo step.
template <class V>
void vKfCommit(CW_ProjectRecord& record, const KfKeys<V>& kind, std::map<unsigned int, V> after, const char* label)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    // An edit that changes nothing leaves no undo step and clears no redo list.
    if (!layer || layer->geometry.*kind.pMember == after)
        return;
    const std::map<unsigned int, V> before = layer->geometry.*kind.pMember;
    CW_ProjectRecord* project = &record;
    const int id = layer->iID;
    // The layer is looked up again by its ID on each run, because a pointer to it might not
    // outlive this call while the command stays in the history. If the layer is gone, the step
    // does nothing.
    auto apply = [project, id, kind](const std::map<unsigned int, V>& keys) {
        if (standin::LayerRecord* l = standin::pFindLayer(*project, id))
            l->geometry.*kind.pMember = keys;
    };
    auto command = std::make_shared<Vosk::CompositeCommand>();
    // Both directions put back a whole key map, so undo restores the exact former keys whatever
    // the edit was.
    command->vAddStep([apply, after] { apply(after); }, [apply, before] { apply(before); });
    // The command must be run here, as vPushUndoStep only records it and announces the change.
    command->do_it(nullptr);
    standin::vPushUndoStep(record, {command, record.uiCurrentFrame, label});
}

// Whether a key holds every value it has: a shape key may key some of its points only.
bool bKfWhole(const standin::SurfaceCorners&)
{
    // Surface corners carry no flags of their own, so a surface key is whole whenever it exists.
    return true;
}

bool bKfWhole(const std::vector<standin::ShapePoint>& key)
{
    // A key with no points counts as whole, because all_of is true for an empty range.
    return std::all_of(key.begin(), key.end(), [](const standin::ShapePoint& p) { return p.bKeyed; });
}

template <class V> void vKfAdd(CW_ProjectRecord& record, const KfKeys<V>& kind)
{
    const std::map<unsigned int, V>* keys = pKfMap(record, kind);
    const unsigned int frame = record.uiCurrentFrame;
    if (!keys)
        return;
    // A shape key that keys only some points does not end the call: it goes on and is replaced by
    // the full shape at this frame.
    if (auto key = keys->find(frame); key != keys->end() && bKfWhole(key->second))
        return;
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    const std::optional<V> value = kind.pfnAt(layer->geometry, frame);
    if (!value)
        return;
    std::map<unsigned int, V> after = *keys;
    // Replaces a partial key or inserts a new one, with the value the layer already has at this
    // frame.
    after[frame] = *value;
    vKfCommit(record, kind, std::move(after), "AddKeyframe");
}

template <class V> void vKfDelete(CW_ProjectRecord& record, const KfKeys<V>& kind)
{
    const std::map<unsigned int, V>* keys = pKfMap(record, kind);
    // The last key is what the layer has; it stays.
    if (!keys || keys->size() < 2 || !keys->count(record.uiCurrentFrame))
        return;
    std::map<unsigned int, V> after = *keys;
    after.erase(record.uiCurrentFrame);
    vKfCommit(record, kind, std::move(after), "DeleteKeyframe");
}

template <class V> void vKfDeleteAll(CW_ProjectRecord& record, const KfKeys<V>& kind)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return;
    const std::optional<V> value = kind.pfnAt(layer->geometry, record.uiCurrentFrame);
    if (!value)
        return;
    // One key at the current frame replaces them all: with keys at 0, 10 and 30 and the current
    // frame 12, a single key at 12 remains. If that is already the only key, with the same value,
    // vKfCommit drops the edit.
    vKfCommit(record, kind, std::map<unsigned int, V> {{record.uiCurrentFrame, *value}}, "DeleteAllKeyframes");
}

template <class V> std::vector<float> vecKfTimes(CW_ProjectRecord& record, const KfKeys<V>& kind)
{
    std::vector<float> times;
    if (const std::map<unsigned int, V>* keys = pKfMap(record, kind))
        for (const auto& entry : *keys)
            times.push_back(float(entry.first));
    return times;
}

template <class V> void vKfFlags(CW_ProjectRecord& record, const KfKeys<V>& kind, CW_KEYFRAME_TYPE* flags)
{
    if (!flags)
        return;
    const unsigned int count = uiKfFrameCount(record);
    // The caller's array must hold one entry for each frame of clip 1. Keys past the end are
    // skipped: with 100 frames, a key at 120 would fall outside the array.
    std::fill(flags, flags + count, 0);
    if (const std::map<unsigned int, V>* keys = pKfMap(record, kind))
        for (const auto& entry : *keys)
            if (entry.first < count)
                flags[entry.first] = 1;
}

template <class V> void vKfPreviousAndNext(CW_ProjectRecord& record, const KfKeys<V>& kind, int& previous, int& next)
{
    previous = -1;
    next = -1;
    const std::map<unsigned int, V>* keys = pKfMap(record, kind);
    if (!keys)
        return;
    const unsigned int frame = record.uiCurrentFrame;
    // upper_bound finds the first key after the frame and lower_bound the first at or after it, so
    // a key on the frame itself is neither answer. With keys at 0, 10 and 20, frame 10 gives
    // previous 0 and next 20; frame 0 gives previous -1 and next 10.
    auto after = keys->upper_bound(frame);
    if (after != keys->end())
        next = int(after->first);
    auto before = keys->lower_bound(frame);
    if (before != keys->begin())
        previous = int(std::prev(before)->first);
}

template <class V> void vKfKeyframeable(CW_ProjectRecord& record, const KfKeys<V>& kind, bool& canAdd, bool& canDelete)
{
    canAdd = false;
    canDelete = false;
    // A planted answer wins over the real keys, and even over the lack of a current layer.
    if (record.optPlantedKeyframeable) {
        canAdd = record.optPlantedKeyframeable->first;
        canDelete = record.optPlantedKeyframeable->second;
        return;
    }
    const std::map<unsigned int, V>* keys = pKfMap(record, kind);
    if (!keys)
        return;
    const unsigned int frame = record.uiCurrentFrame;
    const auto key = keys->find(frame);
    const bool here = key != keys->end();
    // Follows vKfDelete, which keeps the last key.
    canDelete = here && keys->size() > 1;
    // The current layer can be followed without a test here, since keys is non-null only when
    // there is one. A partly keyed shape can still be added to, as in vKfAdd.
    canAdd
        = !(here && bKfWhole(key->second)) && kind.pfnAt(standin::pCurrentLayer(record)->geometry, frame).has_value();
}

// With "Points" keyframing the shape point the user selected is keyed on its own: its index,
// or -1 when keys are set for the whole spline.
int iKfSinglePoint(const CW_ProjectRecord& record)
{
    // A negative selection also means no single point, so the callers test for 0 or more and
    // otherwise treat the whole shape.
    return record.bUnifiedSplineKeyframing ? -1 : record.iSelectedShapePoint;
}

// Whether a shape key keys the point, and the frames other than one where the point is keyed.
bool bKfKeysPoint(const std::vector<standin::ShapePoint>& key, std::size_t point)
{
    // The index is checked first because a key may hold fewer points than the index asks for.
    return point < key.size() && key[point].bKeyed;
}

bool bKfPointKeyedElsewhere(const standin::LayerGeometry& geometry, std::size_t point, unsigned int frame)
{
    return std::any_of(geometry.mapShapeKeys.begin(), geometry.mapShapeKeys.end(),
        [&](const auto& key) { return key.first != frame && bKfKeysPoint(key.second, point); });
}

// The point keyed at the current frame with the value it has there; a frame without a shape
// key gets one that keys that point alone.
void vKfAddPoint(CW_ProjectRecord& record, std::size_t point)
{
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    const unsigned int frame = record.uiCurrentFrame;
    const auto shape = layer ? standin::optShapeAt(layer->geometry, frame) : std::nullopt;
    if (!shape || point >= shape->size())
        return;
    std::map<unsigned int, std::vector<standin::ShapePoint>> after = layer->geometry.mapShapeKeys;
    auto key = after.find(frame);
    if (key == after.end()) {
        std::vector<standin::ShapePoint> points = *shape;
        // The new key holds the position of every point but keys none yet; the chosen one is set
        // below. For a shape of four points and point 2, only the third flag can end up set.
        for (standin::ShapePoint& p : points)
            p.bKeyed = false;
        key = after.emplace(frame, std::move(points)).first;
    } else if (point >= key->second.size() || key->second[point].bKeyed) {
        // Nothing is left to do when the point is already keyed here, and nothing can be done when
        // this key lacks it.
        return;
    }
    // The whole point is copied, bKeyed included, so the key takes effect only if optShapeAt gives
    // the point with that flag set.
    key->second[point] = (*shape)[point];
    vKfCommit(record, kShapeKeys, std::move(after), "AddKeyframe");
}

// The point's key at the current frame taken away, unless it is the point's only one; a key
// left keying no point goes.
void vKfDeletePoint(CW_ProjectRecord& record, std::size_t point)
{
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    const unsigned int frame = record.uiCurrentFrame;
    if (!layer)
        return;
    std::map<unsigned int, std::vector<standin::ShapePoint>> after = layer->geometry.mapShapeKeys;
    auto key = after.find(frame);
    // The same conditions decide canDelete in vKfPointKeyframeable; keep the two in step.
    if (key == after.end() || !bKfKeysPoint(key->second, point)
        || !bKfPointKeyedElsewhere(layer->geometry, point, frame))
        return;
    // Only the flag is cleared, and the position stays in the key. The key itself goes once its
    // last flag is cleared, so no key is left that keys nothing.
    key->second[point].bKeyed = false;
    if (std::none_of(key->second.begin(), key->second.end(), [](const auto& p) { return p.bKeyed; }))
        after.erase(key);
    vKfCommit(record, kShapeKeys, std::move(after), "DeleteKeyframe");
}

void vKfPointKeyframeable(CW_ProjectRecord& record, std::size_t point, bool& canAdd, bool& canDelete)
{
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    canAdd = false;
    canDelete = false;
    if (!layer)
        return;
    const unsigned int frame = record.uiCurrentFrame;
    const auto key = layer->geometry.mapShapeKeys.find(frame);
    const bool here = key != layer->geometry.mapShapeKeys.end() && bKfKeysPoint(key->second, point);
    const auto shape = standin::optShapeAt(layer->geometry, frame);
    canAdd = !here && shape && point < shape->size();
    canDelete = here && bKfPointKeyedElsewhere(layer->geometry, point, frame);
}

// Runs fn on the parameter as the numeric parameter of its value type; false for another kind.
template <class Fn> bool bKfVisit(Murn::ParameterWithoutType* parameter, Fn fn)
{
    // A null parameter fails each cast and gives false like an unlisted type, and fn is not
    // called. As fn is compiled for all six value types, it has to be generic.
    if (auto* p = dynamic_cast<Murn::NumericParameter<bool>*>(parameter))
        fn(*p);
    else if (auto* p = dynamic_cast<Murn::NumericParameter<unsigned char>*>(parameter))
        fn(*p);
    else if (auto* p = dynamic_cast<Murn::NumericParameter<int>*>(parameter))
        fn(*p);
    else if (auto* p = dynamic_cast<Murn::NumericParameter<unsigned int>*>(parameter))
        fn(*p);
    else if (auto* p = dynamic_cast<Murn::NumericParameter<float>*>(parameter))
        fn(*p);
    else if (auto* p = dynamic_cast<Murn::NumericParameter<double>*>(parameter))
        fn(*p);
    else
        return false;
    return true;
}

// A command's steps committed as the user's change: an undo step, or a part of the macro.
void vKfCommitParameterChange(
    CW_Instance project, Vosk::CompositeCommand& command, Vosk::CompositeCommand* macro, unsigned int frame)
{
    // Empty commands stop here, since bMakeParameterChange would mark the project changed even for
    // a command without steps.
    if (!command.bIsEmpty())
        bMakeParameterChange(project, command, macro, float(frame), true);
}

// A change of the parameter's keys made by edit (the parameter as its own type, and the
// command its steps go into), committed when it made any.
template <class Fn>
void vKfEditParameter(CW_Instance project, const char* operation, Murn::ParameterWithoutType* parameter,
    unsigned int frame, Vosk::CompositeCommand* macro, Fn edit)
{
    withProject(project, operation, [&](CW_ProjectRecord&) {
        Vosk::CompositeCommand command;
        bKfVisit(parameter, [&](auto& p) { edit(p, command); });
        // bMakeParameterChange enters withProject again while this call is still inside it, so
        // withProject has to allow nesting on one thread.
        vKfCommitParameterChange(project, command, macro, frame);
    });
}

template <typename T> T tKfFromDouble(double value)
{
    // bool is an integral type too, so it must be tested first: by rounding, -1 would turn into
    // true, while here it gives false. For the other integral types 2.5 becomes 3, as llround
    // rounds halves away from zero.
    if constexpr (std::is_same<T, bool>::value)
        return value >= 0.5;
    else if constexpr (std::is_integral<T>::value)
        return T(std::llround(value));
    else
        return T(value);
}

// A keying switch set, and its listeners told.
void vKfSetSwitch(CW_Instance project, const char* operation, bool CW_ProjectRecord::*member, bool on)
{
    withProject(project, operation, [member, on](CW_ProjectRecord& r) {
        // Set directly rather than through a command, so undo does not reach the switches. The
        // notice goes out even when the value stays the same.
        r.*member = on;
        standin::vAnnounceProjectChange(r);
    });
}

} // namespace

namespace standin {

void vAnnounceProjectChange(CW_ProjectRecord& record)
{
    // Layers added, renamed, deleted or brought back reach the curve editor's sets.
    vSyncCurveSets(record);
    if (record.pManager)
        emit record.pManager->projectChanged();
    if (record.pProjectObject)
        emit record.pProjectObject->projectChanged();
}

void vInternalPreviousAndNext(CW_ProjectRecord& record, CW_MODULE module, int& previous, int& next)
{
    // A module without keys of its own, and one with no neighbouring key, both leave -1 in place.
    previous = -1;
    next = -1;
    if (module == CW_MODULE_WARPER) {
        vWarperPreviousAndNext(record, previous, next);
        return;
    }
    if (bKfModuleHasKeys(module))
        vKfPreviousAndNext(record, kSurfaceKeys, previous, next);
}

} // namespace standin

CW_ProjectObject* pGetProjectObject(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // A project that is not live gives null. Otherwise the first call creates the object and later
    // calls return the same one; the record owns it, so callers must not delete it.
    if (!registry.bIsLive(project))
        return nullptr;
    if (!project->pProjectObject)
        project->pProjectObject = std::make_unique<CW_ProjectObject>();
    return project->pProjectObject.get();
}

void vAddLayerShapeKeyframe(CW_Instance project)
{
    withProject(project, "vAddLayerShapeKeyframe", [](CW_ProjectRecord& r) {
        // With a single point chosen only that point is keyed; otherwise the whole shape is.
        if (const int point = iKfSinglePoint(r); point >= 0)
            vKfAddPoint(r, std::size_t(point));
        else
            vKfAdd(r, kShapeKeys);
    });
}

void vDeleteLayerShapeKeyframe(CW_Instance project)
{
    withProject(project, "vDeleteLayerShapeKeyframe", [](CW_ProjectRecord& r) {
        if (const int point = iKfSinglePoint(r); point >= 0)
            vKfDeletePoint(r, std::size_t(point));
        else
            vKfDelete(r, kShapeKeys);
    });
}

void vDeleteAllLayerShapeKeyframes(CW_Instance project)
{
    // The selected point plays no part here: the keys of all points are reduced to one, even with
    // "Points" keyframing.
    withProject(project, "vDeleteAllLayerShapeKeyframes", [](CW_ProjectRecord& r) { vKfDeleteAll(r, kShapeKeys); });
}

void vGetLayerShapeKeyframeArray(CW_Instance project, CW_KEYFRAME_TYPE* flags)
{
    withProject(
        project, "vGetLayerShapeKeyframeArray", [flags](CW_ProjectRecord& r) { vKfFlags(r, kShapeKeys, flags); });
}

std::vector<float> getLayerShapeKeyframeArray(CW_Instance project)
{
    return withProject(
        project, "getLayerShapeKeyframeArray", [](CW_ProjectRecord& r) { return vecKfTimes(r, kShapeKeys); });
}

void getLayerShapePreviousAndNextKeyframes(CW_Instance project, int& previous, int& next)
{
    withProject(project, "getLayerShapePreviousAndNextKeyframes",
        [&](CW_ProjectRecord& r) { vKfPreviousAndNext(r, kShapeKeys, previous, next); });
}

void vGetLayerShapeKeyframeable(CW_Instance project, bool& canAdd, bool& canDelete)
{
    withProject(project, "vGetLayerShapeKeyframeable", [&](CW_ProjectRecord& r) {
        const int point = iKfSinglePoint(r);
        // Only vKfKeyframeable looks at a planted answer, so one that is set must go that way even
        // when a single point is selected.
        if (point >= 0 && !r.optPlantedKeyframeable)
            vKfPointKeyframeable(r, std::size_t(point), canAdd, canDelete);
        else
            vKfKeyframeable(r, kShapeKeys, canAdd, canDelete);
    });
}

void addInternalKeyframe(CW_Instance project, CW_MODULE module)
{
    withProject(project, "addInternalKeyframe", [module](CW_ProjectRecord& r) {
        vKfRequireModuleKeys(module, "addInternalKeyframe");
        vKfAdd(r, kSurfaceKeys);
    });
}

void deleteInternalKeyframe(CW_Instance project, CW_MODULE module)
{
    withProject(project, "deleteInternalKeyframe", [module](CW_ProjectRecord& r) {
        vKfRequireModuleKeys(module, "deleteInternalKeyframe");
        vKfDelete(r, kSurfaceKeys);
    });
}

void deleteAllInternalKeyframes(CW_Instance project, CW_MODULE module)
{
    withProject(project, "deleteAllInternalKeyframes", [module](CW_ProjectRecord& r) {
        vKfRequireModuleKeys(module, "deleteAllInternalKeyframes");
        vKfDeleteAll(r, kSurfaceKeys);
    });
}

void getInternalKeyframeArray(CW_Instance project, CW_MODULE module, CW_KEYFRAME_TYPE* flags)
{
    withProject(project, "getInternalKeyframeArray", [module, flags](CW_ProjectRecord& r) {
        if (bKfModuleHasKeys(module))
            vKfFlags(r, kSurfaceKeys, flags);
        else if (flags)
            std::fill(flags, flags + uiKfFrameCount(r), 0);
    });
}

std::vector<float> getInternalKeyframeArray(CW_Instance project, CW_MODULE module)
{
    return withProject(project, "getInternalKeyframeArray", [module](CW_ProjectRecord& r) {
        return bKfModuleHasKeys(module) ? vecKfTimes(r, kSurfaceKeys) : std::vector<float>();
    });
}

void getInternalKeyframeable(CW_Instance project, CW_MODULE module, bool& canAdd, bool& canDelete)
{
    // Set before withProject is entered, so both answers are defined even if the lambda does not
    // run.
    canAdd = false;
    canDelete = false;
    withProject(project, "getInternalKeyframeable", [&](CW_ProjectRecord& r) {
        if (bKfModuleHasKeys(module))
            vKfKeyframeable(r, kSurfaceKeys, canAdd, canDelete);
    });
}

void vAddKeyframe(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::CompositeCommand* macro)
{
    vKfEditParameter(
        project, "vAddKeyframe", parameter, frame, macro, [frame](auto& p, Vosk::CompositeCommand& command) {
            const float time = float(frame);
            // An existing key is left alone, and the command then stays empty, so no undo step
            // appears. Otherwise the value already in effect at the frame is keyed.
            if (!p.bHasKeyAt(time))
                p.setValueAt(p.valueAt(time), time, &command);
        });
}

void vDeleteKeyframe(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::CompositeCommand* macro)
{
    vKfEditParameter(
        project, "vDeleteKeyframe", parameter, frame, macro, [frame](auto& p, Vosk::CompositeCommand& command) {
            // Unlike vKfDelete, this also removes a parameter's last key.
            if (p.bHasKeyAt(float(frame)))
                p.removeKeyAt(float(frame), &command);
        });
}

void vDeleteAllKeyframes(CW_Instance project, Murn::ParameterWithoutType* parameter, Vosk::CompositeCommand* macro)
{
    // There is no frame argument, so the project's current frame decides which value is kept.
    const unsigned int frame = uiGetFrameNumber(project);
    vKfEditParameter(
        project, "vDeleteAllKeyframes", parameter, frame, macro, [frame](auto& p, Vosk::CompositeCommand& command) {
            // Without keys the static value is already in effect, and the empty command makes no
            // undo step.
            if (p.uiGetKeyCount() == 0)
                return;
            // What the user sees now stays: the value here becomes the static one.
            p.setStaticValue(p.valueAt(float(frame)), &command);
            // The keys may go only after valueAt has been read above, since the value to keep
            // comes from them. Both steps share one command, so a single undo brings everything
            // back.
            p.vClearKeys(&command);
        });
}

CW_BOOL bCopyToClipboard(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::AbstractData* clipboard)
{
    return withProject(project, "bCopyToClipboard", [&](CW_ProjectRecord&) -> CW_BOOL {
        auto* numeric = dynamic_cast<Murn::NumericParameterWithoutType*>(parameter);
        if (!numeric || !clipboard)
            return false;
        // The value travels as a double together with its type, which bPasteFromClipboard uses to
        // refuse a parameter of another type.
        clipboard->vSetValue(int(numeric->eGetValueType()), numeric->dGetValueAt(float(frame)));
        return true;
    });
}

CW_BOOL bPasteFromClipboard(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::AbstractData* clipboard)
{
    return withProject(project, "bPasteFromClipboard", [&](CW_ProjectRecord&) -> CW_BOOL {
        int type = 0;
        double value = 0.0;
        // The null tests come before the pointers are used. The types must match exactly: a value
        // copied from a float parameter is not pasted into an int one.
        if (!parameter || !clipboard || !clipboard->bGetValue(type, value) || type != int(parameter->eGetValueType()))
            return false;
        Vosk::CompositeCommand command;
        // False when bKfVisit does not handle the parameter's type; the command is then empty and
        // the commit below does nothing.
        const bool pasted = bKfVisit(parameter, [&](auto& p) {
            using T = std::decay_t<decltype(p.valueAt(0.0f))>;
            p.setValueAt(tKfFromDouble<T>(value), float(frame), &command);
        });
        vKfCommitParameterChange(project, command, nullptr, frame);
        return pasted;
    });
}

void setAnimationState(CW_Instance project, bool autoKey)
{
    vKfSetSwitch(project, "setAnimationState", &CW_ProjectRecord::bAnimationState, autoKey);
}

void setUberAnimationState(CW_Instance project, bool uberKey)
{
    vKfSetSwitch(project, "setUberAnimationState", &CW_ProjectRecord::bUberAnimationState, uberKey);
}

void setUnifiedSplineKeyframing(CW_Instance project, bool unified)
{
    // This switch decides, through iKfSinglePoint, whether the shape functions key the whole
    // spline or just the selected point.
    vKfSetSwitch(project, "setUnifiedSplineKeyframing", &CW_ProjectRecord::bUnifiedSplineKeyframing, unified);
}

CW_BOOL unifiedSplineKeyframing(CW_Instance project)
{
    return withProject(
        project, "unifiedSplineKeyframing", [](CW_ProjectRecord& r) -> CW_BOOL { return r.bUnifiedSplineKeyframing; });
}

namespace standin::testing {

void vPlantKeyframeable(CW_Instance project, bool canAdd, bool canDelete)
{
    // Both the shape and the surface questions answer with this pair while it is set. It changes
    // the answers only, not what adding or deleting a key does.
    withProject(project, "vPlantKeyframeable",
        [&](CW_ProjectRecord& r) { r.optPlantedKeyframeable = std::make_pair(canAdd, canDelete); });
}

KeyingSwitches stctGetKeyingSwitches(CW_Instance project)
{
    return withProject(project, "stctGetKeyingSwitches", [](CW_ProjectRecord& r) {
        return KeyingSwitches {r.bAnimationState, r.bUberAnimationState, r.bUnifiedSplineKeyframing};
    });
}

} // namespace standin::testing
