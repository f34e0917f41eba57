// Whole-layer operations: selection, copies, deletion, depth, names, locks and the colours
// the layers are drawn in. Depth is the layer's place in the project's layer list, the last
// one in front, so the project file keeps it.
#include "model/Keyframes.h"
#include "model/LayerGeometry.h"
#include "model/LayerSwitches.h"
#include "model/ProjectModel.h"
#include "Vosk.h"
#include "cwbase/MacroCommand.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

using standin::withProject;

namespace {

// These strings are the keys under which the switches sit in a layer's parameter set. Reading and
// creating code share them, so both always meet the same parameter.
const QString kqstrSwitchedOn = QStringLiteral("Switched On");
const QString kqstrHidden = QStringLiteral("Hidden");
const QString kqstrLocked = QStringLiteral("Locked");

// Finds the switch or makes it with the initial value, so the result is null only when there is no
// parameter set. A parameter of that name with another type fails the cast and also leads to a new
// one being added.
Murn::NumericParameter<bool>* pLoSwitch(CW_LayerParameterSet* parameters, const QString& name, bool initial)
{
    if (!parameters)
        return nullptr;
    // The lock is taken here because the pGetLayer... functions at the end reach this without
    // going through withProject.
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (auto* found = dynamic_cast<Murn::NumericParameter<bool>*>(parameters->pFind(name)))
        return found;
    return parameters->pAddNumeric<bool>(name, initial, false, true);
}

// Reads a switch without ever creating it, so asking about a const layer leaves its parameter set
// as it was. A missing set or switch reads as the initial value, which must therefore match the
// one given to pLoSwitch for the same name.
bool bLoSwitchAt(const standin::LayerRecord& layer, const QString& name, bool initial, unsigned int frame)
{
    if (!layer.pParameters)
        return initial;
    auto* parameter = dynamic_cast<Murn::NumericParameter<bool>*>(layer.pParameters->pFind(name));
    return parameter ? parameter->valueAt(float(frame)) : initial;
}

// Gives the layer's place in the list, or the list's size when the id is unknown; callers compare
// with the size before indexing. Undo steps keep ids and call this again, because places shift
// whenever layers are added, removed or swapped.
std::size_t uiLoIndex(const CW_ProjectRecord& r, int layer)
{
    for (std::size_t i = 0; i < r.vecLayers.size(); ++i)
        if (r.vecLayers[i].iID == layer)
            return i;
    return r.vecLayers.size();
}

// Copies one numeric parameter by name: its static value, its keys and its extrapolation on both
// sides. The limits are taken over only when the target has to be created; a member that already
// exists keeps its own.
template <typename T> void vLoCopyParameter(Murn::ParameterWithoutType* from, Murn::ParameterSet& to)
{
    auto* source = dynamic_cast<Murn::NumericParameter<T>*>(from);
    if (!source)
        return;
    // A set's own members (made by its constructor) are written in place: replacing them
    // would leave the set's pointers to them dangling.
    auto* copy = dynamic_cast<Murn::NumericParameter<T>*>(to.pFind(source->qstrGetName()));
    if (!copy)
        copy = to.pAddNumeric<T>(
            source->qstrGetName(), source->staticValue(), source->lowerLimit(), source->upperLimit());
    // Needed for a member found in place, which still has the value its constructor gave it. For
    // one just added it repeats the same value.
    copy->setStaticValue(source->staticValue());
    copy->vReplaceKeys(source->vecGetKeys(), source->extrapolationBeforeKind(), source->extrapolationAfterKind());
}

void vLoCopyParameters(const Murn::ParameterSet& from, Murn::ParameterSet& to)
{
    // The value type known at run time picks the template instance. A parameter of a type without
    // a case is passed over.
    for (Murn::ParameterWithoutType* parameter : from.vecGetParameters()) {
        switch (parameter->eGetValueType()) {
        case Murn::ValueType::Bool:
            vLoCopyParameter<bool>(parameter, to);
            break;
        case Murn::ValueType::UnsignedChar:
            vLoCopyParameter<unsigned char>(parameter, to);
            break;
        case Murn::ValueType::Int:
            vLoCopyParameter<int>(parameter, to);
            break;
        case Murn::ValueType::UnsignedInt:
            vLoCopyParameter<unsigned int>(parameter, to);
            break;
        case Murn::ValueType::Float:
            vLoCopyParameter<float>(parameter, to);
            break;
        case Murn::ValueType::Double:
            vLoCopyParameter<double>(parameter, to);
            break;
        case Murn::ValueType::String:
            // Text has only its static value copied. A missing one is first made empty, then
            // filled by the same line that serves an existing one.
            if (auto* text = dynamic_cast<Murn::StringParameter*>(parameter)) {
                auto* copy = dynamic_cast<Murn::StringParameter*>(to.pFind(text->qstrGetName()));
                if (!copy)
                    copy = to.pAddString(text->qstrGetName(), QString());
                copy->setStaticValue(text->staticValue());
            }
            break;
        }
    }
}

// A layer taken out of the project comes back at its place on undo.
std::shared_ptr<Vosk::CompositeCommand> pLoRemovalCommand(CW_ProjectRecord& r, int id, bool removeNow)
{
    // Builds two steps that undo each other by moving the whole layer between the project's list
    // and a parked record. Both hold a plain pointer to the project record, so that record must
    // stay where it is for as long as the command is kept.
    CW_ProjectRecord* project = &r;
    // Shared by both steps, so that what one moves in the other can take out. While the layer is
    // out of the project, the command is what keeps it alive.
    auto parked = std::make_shared<standin::LayerRecord>();
    auto place = std::make_shared<std::size_t>(uiLoIndex(r, id));
    auto command = std::make_shared<Vosk::CompositeCommand>();
    auto remove = [project, parked, place, id] {
        auto& layers = project->vecLayers;
        // The place is looked up at every run and noted for the restore, as the order may have
        // changed since the command was built.
        const std::size_t at = uiLoIndex(*project, id);
        // With the layer already gone nothing is touched, so a second run cannot overwrite the
        // parked copy.
        if (at == layers.size())
            return;
        *place = at;
        *parked = std::move(layers[at]);
        layers.erase(layers.begin() + std::ptrdiff_t(at));
        if (project->viewer.iCurrentLayer == id)
            standin::vSetCurrentLayer(*project, -1);
        // Corner and point selections are bare indices into the current layer's geometry and would
        // mean something else once it is gone.
        project->iSelectedCorner = -1;
        project->iSelectedShapePoint = -1;
        project->viewer.bSelectionsChanged = true;
    };
    auto restore = [project, parked, place, id] {
        // The parameter set tells a parked layer from the empty record left behind after a
        // restore, so restoring twice inserts nothing.
        if (!parked->pParameters)
            return;
        auto& layers = project->vecLayers;
        // Capped at the end of the list: a layer taken from place 3 returns at place 2 if only two
        // layers are left, which puts it in front.
        const std::size_t at = std::min(*place, layers.size());
        layers.insert(layers.begin() + std::ptrdiff_t(at), std::move(*parked));
        *parked = standin::LayerRecord();
        // The restored layer becomes the current one, even if another was current when it was
        // removed.
        standin::vSetCurrentLayer(*project, id);
        project->viewer.bSelectionsChanged = true;
    };
    // The flag only chooses which step runs on doing and which on undoing. With true the layer
    // leaves at do_it; with false doing would bring it back from the parked record.
    if (removeNow)
        command->vAddStep(remove, restore);
    else
        command->vAddStep(restore, remove);
    return command;
}

// Two neighbours in the layer list change places, as one undo step.
bool bLoSwap(CW_ProjectRecord& r, int layer, bool forwards)
{
    const std::size_t at = uiLoIndex(r, layer);
    if (at == r.vecLayers.size())
        return false;
    // The front layer cannot go forwards nor the back one backwards. With three layers, place 2
    // forwards gives 3 >= 3 and is refused, and no undo step is made.
    if (forwards ? at + 1 >= r.vecLayers.size() : at == 0)
        return false;
    CW_ProjectRecord* project = &r;
    auto swap = [project, layer, forwards] {
        // For an unknown layer i equals the list's size, and for i = 0 going backwards i - 1 wraps
        // round to the largest size_t. The range test below turns both into no change.
        const std::size_t i = uiLoIndex(*project, layer);
        const std::size_t j = forwards ? i + 1 : i - 1;
        if (i < project->vecLayers.size() && j < project->vecLayers.size())
            std::swap(project->vecLayers[i], project->vecLayers[j]);
    };
    auto back = [project, layer, forwards] {
        // After the swap the layer stands on the other side of its neighbour, so undo looks the
        // opposite way: moved forwards from 1 to 2, it finds i = 2 and j = 1 and swaps them back.
        const std::size_t i = uiLoIndex(*project, layer);
        const std::size_t j = forwards ? i - 1 : i + 1;
        if (i < project->vecLayers.size() && j < project->vecLayers.size())
            std::swap(project->vecLayers[i], project->vecLayers[j]);
    };
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep(swap, back);
    // The command is run here first and only then handed to the history, together with the frame
    // and the step's name.
    command->do_it(nullptr);
    standin::vPushUndoStep(r, {command, r.uiCurrentFrame, forwards ? "BringLayerForwards" : "SendLayerBackwards"});
    return true;
}

void vLoKeySwitch(standin::LayerRecord& layer, const QString& name, bool initial, bool value, unsigned int frame,
    Vosk::CompositeCommand& command)
{
    // Makes the switch when the layer has none, even if its value then turns out to be the wanted
    // one.
    Murn::NumericParameter<bool>* parameter = pLoSwitch(layer.pParameters.get(), name, initial);
    // An equal value adds nothing to the command. Callers rely on this: a command still empty
    // afterwards means there is nothing to do and no undo step to push.
    if (!parameter || parameter->valueAt(float(frame)) == value)
        return;
    // A switch without keys holds for the whole clip, as the user sees it.
    if (parameter->isAnimated())
        parameter->setValueAt(value, float(frame), &command);
    else
        parameter->setStaticValue(value, &command);
}


// Builds the copy completely outside the project, then inserts it through a command that can move
// it in and out again. The original is not changed.
bool bLoClone(CW_ProjectRecord& r)
{
    const standin::LayerRecord* source = standin::pCurrentLayer(r);
    if (!source)
        return false;
    auto copy = std::make_shared<standin::LayerRecord>();
    // The id is used up at once and is not handed back when the duplication is undone, so the copy
    // has the same id again on redo.
    copy->iID = r.iNextLayerID++;
    QStringList names;
    for (const standin::LayerRecord& layer : r.vecLayers)
        names << layer.qstrName;
    QString name = source->qstrName + QStringLiteral(" copy");
    // The first free name is taken: a layer "A" gives "A copy", then "A copy 2", then "A copy 3".
    // Duplicating "A copy" itself gives "A copy copy".
    for (int n = 2; names.contains(name); ++n)
        name = source->qstrName + QStringLiteral(" copy %1").arg(n);
    copy->qstrName = name;
    // A fresh set is constructed first, so that the members its constructor makes exist, and the
    // values are then written into them by name.
    copy->pParameters = std::make_unique<CW_LayerParameterSet>(name);
    if (source->pParameters)
        vLoCopyParameters(*source->pParameters, *copy->pParameters);
    copy->pTracking = std::make_unique<CW_TrackingParameterSet>(name);
    if (source->pTracking)
        vLoCopyParameters(*source->pTracking, *copy->pTracking);
    copy->geometry = source->geometry;
    copy->uiReferenceFrame = source->uiReferenceFrame;
    copy->setRenderModules = source->setRenderModules;
    // The id and the place are read before the command runs: the step empties the copy by moving
    // from it, and the insertion may reallocate the list that source points into.
    const int id = copy->iID;
    // One place further on is just in front of the original, since later layers lie in front: an
    // original at place 1 gives a copy at place 2.
    const std::size_t place = uiLoIndex(r, source->iID) + 1;
    // Parked as if removed from just in front of the original: doing it puts it there.
    CW_ProjectRecord* p = &r;
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep(
        [p, copy, place, id] {
            // An empty record here means the copy is already in the project, so it is not inserted
            // twice.
            if (!copy->pParameters)
                return;
            auto& layers = p->vecLayers;
            // Redo uses the place fixed at duplication, capped at the end in case the list has
            // become shorter.
            layers.insert(layers.begin() + std::ptrdiff_t(std::min(place, layers.size())), std::move(*copy));
            *copy = standin::LayerRecord();
            standin::vSetCurrentLayer(*p, id);
            p->viewer.bSelectionsChanged = true;
        },
        [p, copy, id] {
            // Undo moves the layer, as it is by then, back into the shared record, from which redo
            // takes it again.
            auto& layers = p->vecLayers;
            const std::size_t at = uiLoIndex(*p, id);
            if (at == layers.size())
                return;
            *copy = std::move(layers[at]);
            layers.erase(layers.begin() + std::ptrdiff_t(at));
            if (p->viewer.iCurrentLayer == id)
                standin::vSetCurrentLayer(*p, -1);
            p->viewer.bSelectionsChanged = true;
        });
    command->do_it(nullptr);
    standin::vPushUndoStep(r, {command, r.uiCurrentFrame, "DuplicateLayer"});
    return true;
}

// Clears every shape key of the current layer, not just the one at the current frame. The layer
// itself, its surface and its parameters stay.
bool bLoDeleteSpline(CW_ProjectRecord& r)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(r);
    if (!layer || layer->geometry.mapShapeKeys.empty())
        return false;
    CW_ProjectRecord* p = &r;
    const int id = layer->iID;
    // A copy of all the keys is kept for undo. It is copied back, not moved, so undo and redo can
    // alternate as often as wanted.
    auto keys
        = std::make_shared<std::map<unsigned int, std::vector<standin::ShapePoint>>>(layer->geometry.mapShapeKeys);
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep(
        [p, id] {
            // The layer is looked up by id at each run, since a pointer into the layer list does
            // not survive insertions and removals.
            if (standin::LayerRecord* l = standin::pFindLayer(*p, id))
                l->geometry.mapShapeKeys.clear();
            p->iSelectedShapePoint = -1;
        },
        [p, id, keys] {
            if (standin::LayerRecord* l = standin::pFindLayer(*p, id))
                l->geometry.mapShapeKeys = *keys;
        });
    command->do_it(nullptr);
    standin::vPushUndoStep(r, {command, r.uiCurrentFrame, "DeleteSpline"});
    return true;
}

void vLoLockAll(CW_ProjectRecord& r, bool unselectedOnly, bool lock)
{
    // One command gathers the changes of all the layers, so a single undo takes them all back.
    Vosk::CompositeCommand command;
    for (standin::LayerRecord& layer : r.vecLayers) {
        if (unselectedOnly && layer.iID == r.viewer.iCurrentLayer)
            continue;
        // Layers already in the wanted state add nothing. With three layers of which one is
        // locked, locking all changes two.
        vLoKeySwitch(layer, kqstrLocked, false, lock, r.uiCurrentFrame, command);
    }
    // Reached empty when each layer was already as wanted, or when the only layer is the current
    // one and is left out. The history then gets no step.
    if (command.bIsEmpty())
        return;
    command.do_it(nullptr);
    standin::vPushUndoStep(r,
        {std::make_shared<Vosk::CompositeCommand>(command), r.uiCurrentFrame,
            lock ? "LockLayers" : "UnlockLayers"});
}

// One switch of the current layer set at the current frame, as one undo step.
bool bLoSetSwitch(CW_ProjectRecord& r, const QString& name, bool initial, bool value, const char* step)
{
    // The result tells whether there was a current layer, not whether the switch changed: setting
    // it to the value it already has returns true but pushes no undo step.
    standin::LayerRecord* layer = standin::pCurrentLayer(r);
    if (!layer)
        return false;
    Vosk::CompositeCommand command;
    vLoKeySwitch(*layer, name, initial, value, r.uiCurrentFrame, command);
    if (!command.bIsEmpty()) {
        command.do_it(nullptr);
        standin::vPushUndoStep(r, {std::make_shared<Vosk::CompositeCommand>(command), r.uiCurrentFrame, step});
    }
    r.viewer.bSelectionsChanged = true;
    return true;
}

// The popup's items, indexed as the viewer's menu table; the model keeps whole layers, their
// one spline and its points, not the points' kinds or switches, so those items are never
// offered.
enum LoMenuItem {
    // The same numbers index the array filled by bFillLayerMenu and come back as the index in
    // bApplyLayerMenuItem, so they must keep in step with the viewer's menu table. The array has
    // to reach at least index 26.
    kLoDeletePoints = 5,
    kLoLock = 12,
    kLoUnlock = 13,
    kLoDeactivate = 14,
    kLoActivate = 15,
    kLoHide = 18,
    kLoShow = 19,
    kLoDeleteLayer = 20,
    kLoDeleteSpline = 21,
    kLoDuplicate = 22,
    kLoLockUnselected = 23,
    kLoUnlockUnselected = 24,
    kLoLockAll = 25,
    kLoUnlockAll = 26,
    kLoMenuItems = 27
};

} // namespace

namespace standin {

bool bLayerHiddenAt(const LayerRecord& layer, unsigned int frame)
{
    return bLoSwitchAt(layer, kqstrHidden, false, frame);
}

bool bLayerDrawnAt(const LayerRecord& layer, unsigned int frame)
{
    // Hidden wins whatever the other switch says. A layer with neither switch is drawn, because
    // they default to not hidden and switched on.
    return !bLayerHiddenAt(layer, frame) && bLoSwitchAt(layer, kqstrSwitchedOn, true, frame);
}

bool bLayerLockedAt(const LayerRecord& layer, unsigned int frame)
{
    return bLoSwitchAt(layer, kqstrLocked, false, frame);
}

// Fills the menu and also moves the selection to what was pressed, because bApplyLayerMenuItem
// later acts on the current layer and knows nothing of the pointer. Several entries are only ever
// raised here, never lowered, so the caller should pass the array cleared.
bool bFillLayerMenu(CW_ProjectRecord& r, float x, float y, bool* items)
{
    if (!items || r.vecLayers.empty())
        return false;
    const unsigned int frame = r.uiCurrentFrame;
    const int under = iLayerUnderPointer(r, x, y);
    // The corner and point indices belong to the layer that was current before, so they are
    // dropped together with it.
    if (under > 0 && r.viewer.iCurrentLayer != under) {
        vSetCurrentLayer(r, under);
        r.iSelectedCorner = -1;
        r.iSelectedShapePoint = -1;
        r.viewer.bSelectionsChanged = true;
    }
    // With no layer under the pointer the entries for a single layer are left alone, and only
    // those for several layers below are filled.
    if (const LayerRecord* layer = under > 0 ? pFindLayer(r, under) : nullptr) {
        // A press on one of its shape points selects it and offers its deletion.
        const auto shape = optShapeAt(layer->geometry, frame);
        // Without a shape at this frame the condition fails at once and the loop does not run.
        for (std::size_t i = 0; shape && i < shape->size(); ++i) {
            // The first point within reach in list order is taken, even if a later one lies
            // nearer.
            if (std::hypot((*shape)[i].dX - x, (*shape)[i].dY - y) > dPickDistance(r))
                continue;
            r.iSelectedCorner = -1;
            r.iSelectedShapePoint = int(i);
            r.viewer.bSelectionsChanged = true;
            // A shape must keep three points, so deletion is offered from four points up and not
            // on a locked layer.
            items[kLoDeletePoints] = shape->size() > 3 && !bLayerLockedAt(*layer, frame);
            break;
        }
        // Of each pair exactly one entry is raised, the one that would change the layer's state at
        // this frame.
        items[bLayerLockedAt(*layer, frame) ? kLoUnlock : kLoLock] = true;
        items[bLoSwitchAt(*layer, kqstrSwitchedOn, true, frame) ? kLoDeactivate : kLoActivate] = true;
        items[bLayerHiddenAt(*layer, frame) ? kLoShow : kLoHide] = true;
        items[kLoDeleteLayer] = true;
        items[kLoDuplicate] = true;
        items[kLoDeleteSpline] = !layer->geometry.mapShapeKeys.empty();
    }
    // A mix of locked and unlocked layers raises both the lock and the unlock entry. The entries
    // for unselected layers skip the current one, so a project with only that layer offers neither
    // of them.
    for (const LayerRecord& layer : r.vecLayers) {
        const bool locked = bLayerLockedAt(layer, frame);
        items[locked ? kLoUnlockAll : kLoLockAll] = true;
        if (layer.iID != r.viewer.iCurrentLayer)
            items[locked ? kLoUnlockUnselected : kLoLockUnselected] = true;
    }
    return true;
}

bool bDeleteSelectedShapePoint(CW_ProjectRecord& r)
{
    LayerRecord* layer = pCurrentLayer(r);
    const int point = r.iSelectedShapePoint;
    // A selected corner takes precedence: while there is one, the point is not deleted, even if
    // its index is still set.
    if (!layer || point < 0 || r.iSelectedCorner >= 0 || bLayerLockedAt(*layer, r.uiCurrentFrame)
        || layer->geometry.mapShapeKeys.empty())
        return false;
    // Every key is checked before any is changed, since the point goes from all of them or from
    // none. Deleting point 3 from two keys of five points leaves four in each; a third key with
    // only three points would stop the whole deletion.
    for (const auto& key : layer->geometry.mapShapeKeys)
        if (key.second.size() <= 3 || std::size_t(point) >= key.second.size())
            return false;
    CW_ProjectRecord* p = &r;
    const int id = layer->iID;
    // The whole map is kept, because erasing shifts the later points of each key and the erased
    // positions differ from key to key.
    auto before = std::make_shared<std::map<unsigned int, std::vector<ShapePoint>>>(layer->geometry.mapShapeKeys);
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep(
        [p, id, point] {
            if (LayerRecord* l = pFindLayer(*p, id))
                for (auto& key : l->geometry.mapShapeKeys)
                    if (std::size_t(point) < key.second.size())
                        key.second.erase(key.second.begin() + point);
            // The points behind the erased one move down an index, so the old selection would now
            // name a different point.
            p->iSelectedShapePoint = -1;
        },
        [p, id, before] {
            if (LayerRecord* l = pFindLayer(*p, id))
                l->geometry.mapShapeKeys = *before;
        });
    command->do_it(nullptr);
    vPushUndoStep(r, {command, r.uiCurrentFrame, "DeletePoints"});
    return true;
}

bool bApplyLayerMenuItem(CW_ProjectRecord& r, int index)
{
    switch (index) {
    case kLoDeletePoints:
        return bDeleteSelectedShapePoint(r);
    case kLoLock:
    case kLoUnlock:
        // One case serves both directions: the index compared with the positive item gives both
        // the value to set and the name of the undo step.
        return bLoSetSwitch(r, kqstrLocked, false, index == kLoLock, index == kLoLock ? "LockLayer" : "UnlockLayer");
    case kLoDeactivate:
    case kLoActivate:
        return bLoSetSwitch(
            r, kqstrSwitchedOn, true, index == kLoActivate, index == kLoActivate ? "ActivateLayer" : "DeactivateLayer");
    case kLoHide:
    case kLoShow:
        return bLoSetSwitch(r, kqstrHidden, false, index == kLoHide, index == kLoHide ? "HideLayer" : "ShowLayer");
    case kLoDeleteLayer: {
        const LayerRecord* layer = pCurrentLayer(r);
        if (!layer)
            return false;
        // Only the id goes into the command. The layer pointer must not be used after do_it, which
        // erases the record from the list.
        auto command = pLoRemovalCommand(r, layer->iID, true);
        command->do_it(nullptr);
        vPushUndoStep(r, {command, r.uiCurrentFrame, "DeleteLayer"});
        return true;
    }
    case kLoDeleteSpline:
        return bLoDeleteSpline(r);
    case kLoDuplicate:
        return bLoClone(r);
    case kLoLockUnselected:
    case kLoUnlockUnselected:
    case kLoLockAll:
    case kLoUnlockAll:
        // The first flag leaves out the current layer, the second chooses lock or unlock: item 23
        // gives true and true, item 26 gives false and false.
        vLoLockAll(r, index == kLoLockUnselected || index == kLoUnlockUnselected,
            index == kLoLockUnselected || index == kLoLockAll);
        r.viewer.bSelectionsChanged = true;
        return true;
    default:
        return false;
    }
}

} // namespace standin

Murn::NumericParameter<bool>* pGetLayerSwitchedOn(CW_LayerParameterSet* parameters)
{
    // May add the switch to the set. The initial value has to agree with the one bLayerDrawnAt
    // assumes, or creating the switch would change how the layer is drawn.
    return pLoSwitch(parameters, kqstrSwitchedOn, true);
}

Murn::NumericParameter<bool>* pGetLayerHidden(CW_LayerParameterSet* parameters)
{
    return pLoSwitch(parameters, kqstrHidden, false);
}

Murn::NumericParameter<bool>* pGetLayerLocked(CW_LayerParameterSet* parameters)
{
    return pLoSwitch(parameters, kqstrLocked, false);
}

template <> CW_LayerParameterSet* pGetLayerParameterSet<CW_LayerParameterSet>(CW_Instance project, int layer)
{
    return pGetLayerParameters(project, layer);
}

CW_BOOL bSetCurrentSelection(CW_Instance project, int layer, bool)
{
    return withProject(project, "bSetCurrentSelection", [layer](CW_ProjectRecord& r) -> CW_BOOL {
        // An unknown id clears the selection, just as 0 does.
        const bool known = layer > 0 && standin::pFindLayer(r, layer);
        const int wanted = known ? layer : -1;
        // Selecting what is already current raises no flag and announces nothing.
        if (r.viewer.iCurrentLayer != wanted) {
            standin::vSetCurrentLayer(r, wanted);
            r.iSelectedCorner = -1;
            r.iSelectedShapePoint = -1;
            r.viewer.bSelectionsChanged = true;
            standin::vAnnounceProjectChange(r);
        }
        // Clearing with 0 counts as success. An unknown id, such as 99 in a project without it,
        // also clears the selection but returns false.
        return known || layer == 0;
    });
}

CW_BOOL bCloneCurrentSelection(CW_Instance project)
{
    return withProject(project, "bCloneCurrentSelection", [](CW_ProjectRecord& r) -> CW_BOOL { return bLoClone(r); });
}

void deleteCurrentLayerInAllFrames(CW_Instance project)
{
    withProject(project, "deleteCurrentLayerInAllFrames", [](CW_ProjectRecord& r) {
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer)
            return;
        // The same removal command as the menu's delete item, so undo brings the layer back at its
        // place with its shape, surface and parameters.
        auto command = pLoRemovalCommand(r, layer->iID, true);
        command->do_it(nullptr);
        standin::vPushUndoStep(r, {command, r.uiCurrentFrame, "DeleteLayer"});
    });
}

void deleteCurrentSplineInAllFrames(CW_Instance project)
{
    withProject(project, "deleteCurrentSplineInAllFrames", [](CW_ProjectRecord& r) { bLoDeleteSpline(r); });
}

void vPushSurfaceToImageCorners(CW_Instance project)
{
    withProject(project, "vPushSurfaceToImageCorners", [](CW_ProjectRecord& r) {
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer)
            return;
        auto clip = r.mapClips.find(1);
        // Checked before the corners are made: a width or height of zero would collapse the
        // surface to a line or a point.
        if (clip == r.mapClips.end() || clip->second.uiWidth == 0 || clip->second.uiHeight == 0)
            throw CW_Exception("The surface cannot be aligned: the project's clip has no size.",
                "vPushSurfaceToImageCorners: no clip 1");
        const double w = clip->second.uiWidth;
        const double h = clip->second.uiHeight;
        // The corners go round the image in order; a clip of 1920 x 1080 gives (0, 0), (1920, 0),
        // (1920, 1080) and (0, 1080).
        const standin::SurfaceCorners corners {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};
        standin::vCommitGeometryKey(r, layer->iID, r.uiCurrentFrame, std::nullopt, corners, "AlignSurface");
    });
}

CW_BOOL allLayersLocked(CW_Instance project, bool unselectedOnly, bool)
{
    return withProject(project, "allLayersLocked", [unselectedOnly](CW_ProjectRecord& r) -> CW_BOOL {
        // Stays false when no layer was looked at, so an empty project, or one whose only layer is
        // the current one and is left out, does not count as locked.
        bool any = false;
        for (const standin::LayerRecord& layer : r.vecLayers) {
            if (unselectedOnly && layer.iID == r.viewer.iCurrentLayer)
                continue;
            any = true;
            if (!standin::bLayerLockedAt(layer, r.uiCurrentFrame))
                return false;
        }
        return any;
    });
}

void lockAllLayers(CW_Instance project, bool unselectedOnly, bool lock, bool)
{
    withProject(
        project, "lockAllLayers", [unselectedOnly, lock](CW_ProjectRecord& r) { vLoLockAll(r, unselectedOnly, lock); });
}

void vSetRenderLayer(CW_Instance project, CW_MODULE module, int layer, bool render, CW_MacroCommand* macro)
{
    withProject(project, "vSetRenderLayer", [module, layer, render, macro](CW_ProjectRecord& r) {
        standin::LayerRecord* record = standin::pFindLayer(r, layer);
        if (!record)
            return;
        // The former state is kept so that undoing restores it and does not simply invert the
        // request.
        const bool before = record->setRenderModules.count(module) > 0;
        CW_ProjectRecord* p = &r;
        // Holds the project pointer, module and id by value, since the macro may run it long after
        // this call has returned. A layer deleted by then is passed over.
        auto apply = [p, module, layer](bool on) {
            standin::LayerRecord* l = standin::pFindLayer(*p, layer);
            if (!l)
                return;
            if (on)
                l->setRenderModules.insert(module);
            else
                l->setRenderModules.erase(module);
        };
        apply(render);
        // Within a macro the change is undone with it; alone it is outside the history.
        if (macro && before != render)
            macro->vAddStep([apply, render] { apply(render); }, [apply, before] { apply(before); });
        // No undo step is pushed on this path, so the project is marked as changed directly.
        r.bChanged = true;
    });
}

void vSetSelectionName(CW_Instance project, const QString& name, int layer)
{
    const QString trimmed = name.trimmed();
    // A name made only of spaces is empty after trimming and is refused before the project is
    // touched.
    if (trimmed.isEmpty())
        throw CW_Exception("A layer needs a name.", "vSetSelectionName: empty name");
    withProject(project, "vSetSelectionName", [&trimmed, layer](CW_ProjectRecord& r) {
        standin::LayerRecord* record = standin::pFindLayer(r, layer);
        // Giving a layer the name it already has makes no undo step. Names are not made unique
        // here; layers are told apart by id.
        if (!record || record->qstrName == trimmed)
            return;
        CW_ProjectRecord* p = &r;
        const QString before = record->qstrName;
        auto command = std::make_shared<Vosk::CompositeCommand>();
        // The steps take the name by value, because the surrounding lambda only refers to a local
        // of this call while the history keeps the steps.
        command->vAddStep(
            [p, layer, trimmed] {
                if (standin::LayerRecord* l = standin::pFindLayer(*p, layer))
                    l->qstrName = trimmed;
            },
            [p, layer, before] {
                if (standin::LayerRecord* l = standin::pFindLayer(*p, layer))
                    l->qstrName = before;
            });
        command->do_it(nullptr);
        standin::vPushUndoStep(r, {command, r.uiCurrentFrame, "RenameLayer"});
    });
}

int iGetLayerDepth(CW_Instance project, int layer)
{
    return withProject(project, "iGetLayerDepth", [layer](CW_ProjectRecord& r) {
        const std::size_t at = uiLoIndex(r, layer);
        // 0 is the layer furthest back, and -1 stands for an unknown layer.
        return at == r.vecLayers.size() ? -1 : int(at);
    });
}

CW_BOOL bBringLayerForwards(CW_Instance project, int layer)
{
    return withProject(
        project, "bBringLayerForwards", [layer](CW_ProjectRecord& r) -> CW_BOOL { return bLoSwap(r, layer, true); });
}

CW_BOOL bSendLayerBackwards(CW_Instance project, int layer)
{
    return withProject(
        project, "bSendLayerBackwards", [layer](CW_ProjectRecord& r) -> CW_BOOL { return bLoSwap(r, layer, false); });
}

CW_BOOL bGetSelectionCurrentStateColor(CW_Instance project, CW_MODULE module, int layer, CW_Color* colour)
{
    return withProject(project, "bGetSelectionCurrentStateColor", [=](CW_ProjectRecord& r) -> CW_BOOL {
        const standin::LayerRecord* record = standin::pFindLayer(r, layer);
        if (!record || !colour)
            return false;
        // The current layer's colour comes before the rendered one: a layer that is both current
        // and rendered by the module is shown as selected.
        int component = CW_SELECTION_UNSELECTED_LAYER;
        if (layer == r.viewer.iCurrentLayer)
            component = CW_SELECTION_SELECTED_LAYER;
        else if (record->setRenderModules.count(module))
            component = CW_SELECTION_RENDERED_LAYER;
        *colour = r.aSelectionColours[component];
        return true;
    });
}

CW_Color stctGetSelectionColor(CW_Instance project, int component)
{
    // The component indexes the colour array directly, so only 0 to 4 may pass.
    if (component < 0 || component > 4)
        throw CW_Exception("Unknown overlay colour.", "stctGetSelectionColor: " + std::to_string(component));
    return withProject(
        project, "stctGetSelectionColor", [component](CW_ProjectRecord& r) { return r.aSelectionColours[component]; });
}

void vSetRGBAMultipliers(CW_Instance project, float red, float green, float blue, float alpha)
{
    const float values[4] = {red, green, blue, alpha};
    // All four values are checked before any is stored, so a bad one leaves the old multipliers
    // whole. The finiteness test is needed for NaN, which would pass both comparisons.
    for (float v : values)
        if (!std::isfinite(v) || v < 0.0f || v > 100.0f)
            throw CW_Exception("The brightness multiplier is out of range.", "vSetRGBAMultipliers");
    withProject(project, "vSetRGBAMultipliers", [&values](CW_ProjectRecord& r) {
        std::copy(std::begin(values), std::end(values), r.viewer.afRGBAMultipliers);
    });
}

void vSetQuickStabilise(CW_Instance project, bool stabilise)
{
    // Only the viewer's state is set here; no undo step is pushed.
    withProject(
        project, "vSetQuickStabilise", [stabilise](CW_ProjectRecord& r) { r.viewer.bQuickStabilise = stabilise; });
}
