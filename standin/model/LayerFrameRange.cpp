// The frames a layer covers and the number a clip's first frame is shown as, as the module
// pages ask for them.
#include "model/ProjectModel.h"
#include "velmor.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// The layer's in or out point at the current frame; -1 when unset.
int iLfPoint(const standin::LayerRecord& layer, const char* name, float frame)
{
    const auto* point = layer.pParameters
        ? dynamic_cast<const Murn::NumericParameter<int>*>(layer.pParameters->pFind(QLatin1String(name)))
        : nullptr;
    return point ? point->valueAt(frame) : -1;
}

// First and last frame of the current layer, within the main clip.
std::pair<unsigned int, unsigned int> pairLfRange(CW_Instance project, const char* operation)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, operation);
    const standin::LayerRecord* layer = standin::pCurrentLayer(*project);
    const auto main = project->mapClips.find(1);
    const unsigned int count = main == project->mapClips.end() ? 0u : main->second.uiCount;
    if (!layer || count == 0)
        return {0u, 0u};
    const float frame = float(project->uiCurrentFrame);
    const long long last = (long long)count - 1;
    const long long in = iLfPoint(*layer, "In Point", frame);
    const long long out = iLfPoint(*layer, "Out Point", frame);
    const long long first = in >= 0 ? std::min(in, last) : 0;
    const long long end = out >= 0 ? std::clamp(out, first, last) : last;
    return {unsigned(first), unsigned(end)};
}

} // namespace

unsigned int uiGetFirstFrameSelectionOccurs(CW_Instance project)
{
    return pairLfRange(project, "uiGetFirstFrameSelectionOccurs").first;
}

unsigned int uiGetLastFrameSelectionOccurs(CW_Instance project)
{
    return pairLfRange(project, "uiGetLastFrameSelectionOccurs").second;
}

int iGetClipFirstFrameOffset(CW_Instance project, CW_CLIP_ID clip)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return 0;
    const auto it = project->mapClips.find(clip);
    return it == project->mapClips.end() ? 0 : it->second.iFrameOffset;
}
