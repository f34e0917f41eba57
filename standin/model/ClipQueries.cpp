/*
 * Reads and writes a project's time code flag under the registry lock; a project that is not live
 * reads as false and ignores the write.
 */
#include "model/ProjectModel.h"
#include "model/TestHooks.h"
#include "velmor.h"

CW_BOOL bGetUseTimeCode(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // The liveness test comes first, so a stale handle is not dereferenced.
    return registry.bIsLive(project) && project->bUseTimeCode;
}

namespace standin::testing {

void vSetUseTimeCode(CW_Instance project, bool useTimeCode)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (registry.bIsLive(project))
        ::vSetUseTimeCode(project, useTimeCode);
}

} // namespace standin::testing
