#include "model/ProjectModel.h"
#include "model/CurveSets.h"

#include "imaging/Parallel.h"
#include "velmor.h"

namespace standin {

ProjectRegistry& ProjectRegistry::instance()
{
    static ProjectRegistry registry;
    return registry;
}

CW_Instance ProjectRegistry::pCreate()
{
    // Projects render frames.
    imaging::vKeepFreedFrameMemory();
    QMutexLocker lock(&m_mutex);
    // Each record gets memory of its own that is never handed out again, so a handle kept
    // after its project closed can never come back to life as another project's.
    m_vecStorage.emplace_back(new RecordStorage);
    CW_Instance handle = new (m_vecStorage.back()->bytes) CW_ProjectRecord();
    m_projects.insert(handle);
    return handle;
}

bool ProjectRegistry::bIsLive(CW_Instance project) const
{
    QMutexLocker lock(&m_mutex);
    return project && m_projects.count(project) != 0;
}

std::vector<CW_Instance> ProjectRegistry::vecLive() const
{
    QMutexLocker lock(&m_mutex);
    return std::vector<CW_Instance>(m_projects.begin(), m_projects.end());
}

void ProjectRegistry::vClose(CW_Instance project)
{
    QMutexLocker lock(&m_mutex);
    if (m_projects.count(project) == 0)
        return;
    // The curve editor lets go of the sets before they go.
    vReleaseCurveSets(*project);
    if (m_projects.erase(project) != 0)
        project->~CW_ProjectRecord();
}

void ProjectRegistry::vCloseAll()
{
    QMutexLocker lock(&m_mutex);
    while (!m_projects.empty())
        vClose(*m_projects.begin());
}

CW_ProjectRecord& stctOpenProject(CW_Instance project, const char* operation, const char* why)
{
    if (!ProjectRegistry::instance().bIsLive(project))
        throw CW_Exception("There is no open project.", std::string(operation) + ": " + why);
    return *project;
}

} // namespace standin

CW_BOOL bIsValidInstance(CW_Instance project)
{
    return standin::ProjectRegistry::instance().bIsLive(project);
}

void vCloseProject(CW_Instance project)
{
    standin::ProjectRegistry::instance().vClose(project);
}

unsigned int uiGetFrameNumber(CW_Instance project)
{
    return standin::withProject(project, "uiGetFrameNumber", [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
}
