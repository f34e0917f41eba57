// What a track keys, as the undo history keeps it: the steps of a run as one undo step, and
// the undoing of a track at the current frame or over a range of frames, which leaves the
// keys the user gave the shape alone.
#include "model/Keyframes.h"
#include "model/LayerGeometry.h"
#include "model/ProjectModel.h"
#include "Vosk.h"
#include "velmor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using standin::withProject;

namespace {

using standin::LayerRecord;
using standin::ShapePoint;
using standin::SurfaceCorners;

// A frame's shape and surface keys; empty where the frame has none.
struct ThKeys {
    std::optional<std::vector<ShapePoint>> optShape;
    std::optional<SurfaceCorners> optSurface;
};

ThKeys stctThKeysAt(const standin::LayerGeometry& geometry, unsigned int frame)
{
    ThKeys keys;
    if (auto it = geometry.mapShapeKeys.find(frame); it != geometry.mapShapeKeys.end())
        keys.optShape = it->second;
    if (auto it = geometry.mapSurfaceKeys.find(frame); it != geometry.mapSurfaceKeys.end())
        keys.optSurface = it->second;
    return keys;
}

using ThFrameKeys = std::map<unsigned int, ThKeys>;

// A step that puts the layer's keys at some frames to one state and back to another; the
// layer is found by its id each time, so the step outlives a deletion and restoration of it.
void vThAddGeometryStep(
    Vosk::CompositeCommand& command, CW_ProjectRecord& record, int layer, ThFrameKeys before, ThFrameKeys after)
{
    CW_ProjectRecord* project = &record;
    auto apply = [project, layer](const ThFrameKeys& state) {
        LayerRecord* l = standin::pFindLayer(*project, layer);
        if (!l)
            return;
        for (const auto& [frame, keys] : state) {
            if (keys.optShape)
                l->geometry.mapShapeKeys[frame] = *keys.optShape;
            else
                l->geometry.mapShapeKeys.erase(frame);
            if (keys.optSurface)
                l->geometry.mapSurfaceKeys[frame] = *keys.optSurface;
            else
                l->geometry.mapSurfaceKeys.erase(frame);
        }
        project->viewer.bSelectionsChanged = true;
    };
    command.vAddStep([apply, after] { apply(after); }, [apply, before] { apply(before); });
}

Murn::NumericParameter<bool>* pThTrackedFlag(LayerRecord& layer, bool make)
{
    if (!layer.pParameters)
        return nullptr;
    Murn::NumericParameter<bool>* flag = layer.pParameters->pGetTrackedFlag();
    if (!flag && make)
        flag = layer.pParameters->pAddNumeric<bool>(QStringLiteral("Tracked"), false, false, true);
    return flag;
}

unsigned int uiThClipFrames(const CW_ProjectRecord& record)
{
    auto it = record.mapClips.find(1);
    return it == record.mapClips.end() ? 0u : it->second.uiCount;
}

// Takes the track away at the frames of the range where the current layer's tracked flag
// has a key that is set. The frames read untracked afterwards; the layer keeps a shape.
bool bThUndoTrack(CW_ProjectRecord& record, unsigned int first, unsigned int count)
{
    LayerRecord* layer = standin::pCurrentLayer(record);
    Murn::NumericParameter<bool>* flag = layer ? pThTrackedFlag(*layer, false) : nullptr;
    if (!flag)
        return false;
    const unsigned long long end
        = std::min<unsigned long long>((unsigned long long)first + count, uiThClipFrames(record));
    std::vector<unsigned int> frames;
    for (const auto& key : flag->vecGetKeys()) {
        const float time = key.fTime;
        if (key.value && time >= float(first) && double(time) < double(end) && std::floor(time) == time)
            frames.push_back(unsigned(time));
    }
    if (frames.empty())
        return false;

    // The keys at those frames go. A frame's flag key goes too, unless the key before it would
    // then hold it set; it is cleared then instead. Worked out on a copy of the flag, in frame
    // order, so that the command does the same.
    Murn::NumericParameter<bool> copy(flag->qstrGetName(), flag->staticValue(), false, true);
    for (const auto& key : flag->vecGetKeys()) {
        copy.setValueAt(key.value, key.fTime);
        copy.setInterpolationAt(key.eInterpolation, key.fTime);
    }
    auto command = std::make_shared<Vosk::CompositeCommand>();
    for (const unsigned int frame : frames) {
        copy.removeKeyAt(float(frame));
        if (copy.valueAt(float(frame))) {
            copy.setValueAt(false, float(frame));
            flag->setValueAt(false, float(frame), command.get());
        } else {
            flag->removeKeyAt(float(frame), command.get());
        }
    }
    const std::vector<Murn::NumericParameter<bool>::Key> left = copy.vecGetKeys();
    if (!left.empty() && !copy.staticValue()
        && std::none_of(left.begin(), left.end(), [](const auto& key) { return key.value; }))
        flag->vClearKeys(command.get());

    ThFrameKeys before;
    ThFrameKeys after;
    for (const unsigned int frame : frames) {
        before[frame] = stctThKeysAt(layer->geometry, frame);
        after[frame] = ThKeys();
    }
    // A layer whose every key was tracked keeps the shape it has where its track starts.
    auto allGo = [&frames](const auto& keys) {
        return std::all_of(keys.begin(), keys.end(),
            [&frames](const auto& key) { return std::binary_search(frames.begin(), frames.end(), key.first); });
    };
    const standin::LayerGeometry& g = layer->geometry;
    if ((!g.mapShapeKeys.empty() && allGo(g.mapShapeKeys)) || (!g.mapSurfaceKeys.empty() && allGo(g.mapSurfaceKeys))) {
        const unsigned int kept
            = layer->uiReferenceFrame < uiThClipFrames(record) ? layer->uiReferenceFrame : frames.front();
        ThKeys keys = stctThKeysAt(g, kept);
        if (allGo(g.mapShapeKeys))
            keys.optShape = standin::optShapeAt(g, kept);
        if (allGo(g.mapSurfaceKeys))
            keys.optSurface = standin::optSurfaceAt(g, kept);
        if (before.count(kept) == 0)
            before[kept] = stctThKeysAt(g, kept);
        after[kept] = keys;
    }
    vThAddGeometryStep(*command, record, layer->iID, before, after);
    command->do_it(nullptr);
    // A run that goes on after this is another change.
    record.openTrackRun = standin::TrackRunStep();
    standin::vPushUndoStep(record, {command, record.uiCurrentFrame, "UndoTrack"});
    return true;
}

} // namespace

namespace standin {

void vStartTrackRun(CW_ProjectRecord& record)
{
    record.openTrackRun = TrackRunStep();
}

void vKeyTrackedFrames(
    CW_ProjectRecord& record, int layer, unsigned int from, bool forwards, const std::vector<TrackedKey>& keys)
{
    LayerRecord* target = pFindLayer(record, layer);
    if (!target || keys.empty())
        return;
    ThFrameKeys before;
    ThFrameKeys after;
    for (const TrackedKey& key : keys) {
        before[key.uiFrame] = stctThKeysAt(target->geometry, key.uiFrame);
        after[key.uiFrame] = ThKeys {key.vecShape, key.surface};
    }
    Vosk::CompositeCommand command;
    vThAddGeometryStep(command, record, layer, before, after);
    if (Murn::NumericParameter<bool>* flag = pThTrackedFlag(*target, true))
        for (const TrackedKey& key : keys)
            flag->setValueAt(true, float(key.uiFrame), &command);
    command.do_it(nullptr);

    TrackRunStep& run = record.openTrackRun;
    const bool joins = run.uiSerial != 0 && !record.vecUndo.empty() && record.vecUndo.back().uiSerial == run.uiSerial
        && run.iLayer == layer && run.bForwards == forwards && run.uiReached == from;
    if (joins) {
        record.vecUndo.back().pCommand->vAppend(command);
        vAnnounceProjectChange(record);
    } else {
        vPushUndoStep(record, {std::make_shared<Vosk::CompositeCommand>(command), from, "Track"});
        run.uiSerial = record.vecUndo.empty() ? 0 : record.vecUndo.back().uiSerial;
        run.iLayer = layer;
        run.bForwards = forwards;
    }
    run.uiReached = keys.back().uiFrame;
}

} // namespace standin

CW_BOOL bUndoTrackSelectionCurrentFrame(CW_Instance project)
{
    return withProject(project, "bUndoTrackSelectionCurrentFrame",
        [](CW_ProjectRecord& r) -> CW_BOOL { return bThUndoTrack(r, r.uiCurrentFrame, 1); });
}

CW_BOOL bUndoTrackSelectionInRange(CW_Instance project, unsigned int first, unsigned int count)
{
    return withProject(project, "bUndoTrackSelectionInRange",
        [first, count](CW_ProjectRecord& r) -> CW_BOOL { return bThUndoTrack(r, first, count); });
}
