// Caching the original clip after a project is opened or created: its frames decoded into the
// frame memory on a worker, so that playing and tracking start from memory.
#include "velmor/clipcaching.h"
#include "model/ProjectModel.h"
#include "files/ViewerFrames.h"
#include "brandor.h"
#include "velmor.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>

namespace {

// Whether a file's extension is one of the formats listed (any, for an empty list).
bool bCcFormatListed(const QString& path, const std::string& formats)
{
    const QStringList listed = QString::fromStdString(formats).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (listed.isEmpty())
        return true;
    const QString suffix = QFileInfo(path).suffix();
    for (const QString& format : listed) {
        QString bare = format;
        while (bare.startsWith(QLatin1Char('*')) || bare.startsWith(QLatin1Char('.')))
            bare.remove(0, 1);
        if (bare.compare(suffix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CW_BOOL bCcCacheOriginalImages(CW_Instance project, bool forced)
{
    CW_ClipInfo files;
    std::string formats;
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return false;
        const auto clip = project->mapClipFiles.find(1);
        if (clip == project->mapClipFiles.end())
            return true;
        files = clip->second;
        formats = project->strCacheReadFormats;
    }
    if ((!forced && !pGetMemoryManager(0)->bGetCacheOriginalClip()) || files.bSparse || files.bMovie
        || files.iThirdNumber < 0)
        return true;
    std::vector<QString> paths;
    const int count = std::max(0, files.iLastFileNumber - files.iFirstFileNumber + 1);
    for (int frame = 0; frame < count; ++frame) {
        const QString path = standin::qstrFrameFilePath(files, unsigned(frame));
        if (bCcFormatListed(path, formats))
            paths.push_back(path);
    }
    standin::uiCacheFrames(paths);
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (registry.bIsLive(project))
        project->iOriginalCacheRun = forced ? 2 : 1;
    return true;
}

} // namespace

CW_BOOL bOptionalCacheOriginalImages(CW_Instance project)
{
    return bCcCacheOriginalImages(project, false);
}

CW_BOOL bForcedCacheOriginalImages(CW_Instance project)
{
    return bCcCacheOriginalImages(project, true);
}
