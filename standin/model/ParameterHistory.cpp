// A parameter's finished commands join the undo history of the project that holds it.
#include "Murn.h"
#include "model/ProjectModel.h"
#include "velmor.h"

#include <cmath>

namespace {

bool bPhSetHolds(const Murn::ParameterSet* set, const Murn::ParameterWithoutType* parameter)
{
    if (!set)
        return false;
    for (const Murn::ParameterWithoutType* held : set->vecGetParameters()) {
        if (held == parameter)
            return true;
    }
    return false;
}

bool bPhProjectHolds(const CW_ProjectRecord& record, const Murn::ParameterWithoutType* parameter)
{
    for (const standin::LayerRecord& layer : record.vecLayers) {
        if (bPhSetHolds(layer.pParameters.get(), parameter) || bPhSetHolds(layer.pTracking.get(), parameter)
            || bPhSetHolds(layer.pAdjustTrack.get(), parameter) || bPhSetHolds(layer.pStabilize.get(), parameter)
            || bPhSetHolds(layer.pInsertParameters.get(), parameter))
            return true;
    }
    for (const auto& entry : record.mapCameraSets) {
        if (bPhSetHolds(entry.second.get(), parameter))
            return true;
    }
    return false;
}

} // namespace

bool Murn::ParameterWithoutType::registerCompositeCommand(Vosk::CompositeCommand& command, float time)
{
    if (command.bIsEmpty())
        return false;
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    for (CW_Instance project : registry.vecLive()) {
        if (!bPhProjectHolds(*project, this))
            continue;
        // Parameter time counts frames (fields when interlaced, which the history does not
        // tell apart); the step is made at the frame of that time.
        const double frame = std::isfinite(time) ? std::floor(std::max(0.0f, time)) : 0.0;
        const unsigned int uiFrame = frame > 4.0e9 ? 0u : unsigned(frame);
        standin::vPushUndoStep(*project, {std::make_shared<Vosk::CompositeCommand>(command), uiFrame, std::string()});
        return true;
    }
    return false;
}
