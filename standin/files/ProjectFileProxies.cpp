// The project file's section that keeps what the project uses its clips for: its proxies of
// the main clip, and the format the files of a clip read in another one had:
//
//   [clipuses]
//   proxy_half=4                 0: none
//   proxy_quarter=0
//   source_format_5=2            clip 5 is read as grey; its files are RGB
#include "files/ProjectFile.h"

#include "velmor.h"

#include <limits>
#include <set>

namespace standin::projectfile {

void vWriteClipUses(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    Section section {QStringLiteral("clipuses"), QString(), {}};
    section.vAdd(QStringLiteral("proxy_half"), QString::number(project.eProxyHalfRes));
    section.vAdd(QStringLiteral("proxy_quarter"), QString::number(project.eProxyQuarterRes));
    for (const auto& [id, clip] : project.mapClipFiles)
        if (clip.iSourceFormat >= 0)
            section.vAdd(QStringLiteral("source_format_%1").arg(id), QString::number(clip.iSourceFormat));
    out.push_back(std::move(section));
}

void vReadClipUses(const Section& section, CW_ProjectRecord& project)
{
    auto proxy = [&](const QString& key, int scale) -> CW_CLIP_ID {
        const CW_CLIP_ID id = section.uiValue(key, 0, std::numeric_limits<unsigned int>::max());
        if (id == 0)
            return 0;
        if (!project.mapClipFiles.count(id))
            vThrowDamaged(QStringLiteral("a proxy names no clip of the project"));
        project.viewer.mapProxyFiles[{CW_CLIP_ID(1), scale}] = project.mapClipFiles[id];
        return id;
    };
    project.eProxyHalfRes = proxy(QStringLiteral("proxy_half"), 1);
    project.eProxyQuarterRes = proxy(QStringLiteral("proxy_quarter"), 2);
    // One pass over the entries; the first entry of a clip counts, one of no clip is ignored.
    const QLatin1String prefix("source_format_");
    std::set<CW_CLIP_ID> given;
    for (const auto& [key, value] : section.vecEntries) {
        if (!key.startsWith(prefix))
            continue;
        bool ok = false;
        const CW_CLIP_ID id = QStringView(key).sliced(prefix.size()).toUInt(&ok);
        auto clip = ok ? project.mapClipFiles.find(id) : project.mapClipFiles.end();
        if (clip == project.mapClipFiles.end() || key != prefix + QString::number(id) || !given.insert(id).second)
            continue;
        // Grey, grey and alpha, RGB or RGBA.
        const int format = value.toInt(&ok);
        if (!ok)
            vThrowDamaged(QStringLiteral("\"%1\" in %2 is not a number").arg(key, section.qstrTitle()));
        if (format < 0 || format > 3)
            vThrowDamaged(QStringLiteral("\"%1\" in %2 is out of range").arg(key, section.qstrTitle()));
        clip->second.iSourceFormat = format;
    }
}

} // namespace standin::projectfile
