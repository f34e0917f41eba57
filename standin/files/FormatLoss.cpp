// What files of a chosen format lose of a clip's frames, asked before a run writes any.
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "media/FrameFile.h"
#include "media/ImageIO.h"
#include "model/ProjectModel.h"
#include "velmor/project.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>

using namespace standin;

QString qstrFormatLoss(CW_Instance project, CW_CLIP_ID clip, const QString& format)
{
    QString suffix;
    CW_ClipInfo files;
    unsigned int count = 0;
    unsigned int current = 0;
    {
        QMutexLocker lock(&ProjectRegistry::instance().mutex());
        const CW_ProjectRecord& record = stctOpenProject(project, "qstrFormatLoss");
        suffix = format.trimmed().isEmpty() ? qstrResultSuffix(record) : format.trimmed();
        const auto info = record.mapClipFiles.find(clip);
        const auto base = record.mapClips.find(clip);
        if (info == record.mapClipFiles.end() || base == record.mapClips.end())
            return QString();
        // Movies and clips of fields are rendered on the 8-bit path: nothing deeper to lose.
        if (info->second.bMovie || bSeparatedFields(base->second.iFieldMode))
            return QString();
        files = info->second;
        count = std::max(1u, base->second.uiCount);
        current = std::min(record.uiCurrentFrame, count - 1);
    }
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    // The clip's frames as the renders read them: the first frame with a file tells, the one
    // a run starts at first.
    for (unsigned int k = 0; k < count; ++k) {
        const unsigned int frame = k == 0 ? current : (k <= current ? k - 1 : k);
        const QString path = qstrFrameFilePath(files, frame);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        imaging::FrameReadOptions options;
        options.bConverted = true;
        const imaging::Result<imaging::SampleDepth> depth = imaging::depthOfFile(path.toStdString(), options);
        if (!depth)
            return QString();
        const std::string loss = imaging::strDepthLoss("frame." + suffix.toLower().toStdString(), *depth);
        if (loss.empty())
            return QString();
        return QStringLiteral("%1 files cannot hold all of this clip's values: %2.")
            .arg(suffix.toUpper(), QString::fromStdString(loss));
    }
    return QString();
}
