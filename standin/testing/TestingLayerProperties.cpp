/*
 * Reads and edits fields of a project's record while holding the registry's lock, after checking
 * that the project is live.
 */
#include "testing/testing.h"

#include <QMutexLocker>

namespace standin::testing {

std::vector<CW_ProjectRecord::EdgeWidthCall> vecGetEdgeWidthCalls(CW_Instance project)
{
    // The returned list is copied before the lock is released; a project that is not live gives an
    // empty one.
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return ProjectRegistry::instance().bIsLive(project) ? project->vecEdgeWidthCalls
                                                        : std::vector<CW_ProjectRecord::EdgeWidthCall>();
}

void vSetSelectedShapePoint(CW_Instance project, int point)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    if (!ProjectRegistry::instance().bIsLive(project))
        return;
    project->iSelectedShapePoint = point;
    // None: no surface corner either.
    if (point < 0)
        project->iSelectedCorner = -1;
}

} // namespace standin::testing
