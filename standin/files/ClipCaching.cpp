// Caching the original clip after a project is opened or created: its frames decoded into the
// frame memory on a worker, so that playing and tracking start from memory.
#include "velmor/clipcaching.h"
#include "model/ProjectModel.h"
#include "files/ViewerFrames.h"
#include "brandor.h"
#include "velmor.h"

#include <QMutexLocker>

CW_BOOL bOptionalCacheOriginalImages(CW_Instance project)
{
    CW_ClipInfo files;
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return false;
        const auto clip = project->mapClipFiles.find(1);
        if (clip == project->mapClipFiles.end())
            return true;
        files = clip->second;
    }
    if (!pGetMemoryManager(0)->bGetCacheOriginalClip() || files.bSparse || files.bMovie || files.iThirdNumber < 0)
        return true;
    std::vector<QString> paths;
    const int count = std::max(0, files.iLastFileNumber - files.iFirstFileNumber + 1);
    for (int frame = 0; frame < count; ++frame)
        paths.push_back(standin::qstrViewerFramePath(files, unsigned(frame)));
    standin::uiCacheFrames(paths);
    return true;
}
