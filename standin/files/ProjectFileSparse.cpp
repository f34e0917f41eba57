// The project file's section that keeps the discrete frames of sparse clips:
//
//   [sparse 3]                   3: the clip's id
//   sparse=1
//   derived=0
//   all_frames=0
//   count=2
//   frame_0=12 /shots/a/plate.0013.png
//   frame_1=40 /shots/a/plate.0041.png
#include "files/ProjectFile.h"

#include "velmor.h"

#include <cstring>

namespace standin::projectfile {

// Writes a section only for clips that are sparse, derived as sparse or hold discrete frames; the
// other clips leave no trace here.
void vWriteSparseClips(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    for (const auto& [id, clip] : project.mapClipFiles) {
        if (!clip.bSparse && !clip.bSparseDerived && clip.vecDiscreteFrames.empty())
            continue;
        Section section {QStringLiteral("sparse"), QString::number(id), {}};
        section.vAdd(QStringLiteral("sparse"), QString::number(clip.bSparse ? 1 : 0));
        section.vAdd(QStringLiteral("derived"), QString::number(clip.bSparseDerived ? 1 : 0));
        section.vAdd(QStringLiteral("all_frames"), QString::number(clip.bAllFrames ? 1 : 0));
        section.vAdd(QStringLiteral("count"), QString::number(clip.vecDiscreteFrames.size()));
        for (size_t i = 0; i < clip.vecDiscreteFrames.size(); ++i) {
            const CW_DiscreteFrame& frame = clip.vecDiscreteFrames[i];
            // Keys count from frame_0 without gaps, as the reader requires. The path comes last
            // and may hold spaces, because the reader cuts the value at its first space only.
            section.vAdd(QStringLiteral("frame_%1").arg(i),
                QStringLiteral("%1 %2").arg(frame.iFrame).arg(QString::fromUtf8(frame.acPath)));
        }
        out.push_back(std::move(section));
    }
}

// The clip must already be in the record, so the project's clips have to be applied before this
// section is.
void vReadSparseClip(const Section& section, CW_ProjectRecord& project)
{
    bool ok = false;
    const CW_CLIP_ID id = section.qstrArgument.toUInt(&ok);
    if (!ok || !project.mapClipFiles.count(id))
        vThrowDamaged(QStringLiteral("a sparse clip names no clip of the project"));
    CW_ClipInfo& clip = project.mapClipFiles[id];
    clip.bSparse = section.bValue(QStringLiteral("sparse"));
    clip.bSparseDerived = section.bValue(QStringLiteral("derived"));
    clip.bAllFrames = section.bValue(QStringLiteral("all_frames"));
    const unsigned int count = section.uiValue(QStringLiteral("count"));
    // Checked before count sizes the vectors and the reservation below, so a damaged number cannot
    // ask for a huge block of memory.
    if (count > unsigned(kiMaximumDiscreteFrames))
        vThrowDamaged(QStringLiteral("a sparse clip has too many frames"));
    // Every clip's frames count towards one bound: each record takes a kilobyte.
    std::size_t total = count;
    // The clip's own earlier frames are left out since they are about to be replaced. With a count
    // of 5 and two other clips holding 10 and 20 frames, the total is 35.
    for (const auto& [other, files] : project.mapClipFiles)
        total += other == id ? 0 : files.vecDiscreteFrames.size();
    if (total > std::size_t(kiMaximumDiscreteFramesInProject))
        vThrowDamaged(
            QStringLiteral("its sparse clips hold more than %1 frames").arg(kiMaximumDiscreteFramesInProject));
    // One pass over the entries: frame_<i> for every i below the count, each once.
    std::vector<QString> values(count);
    // Kept apart from the values so that a missing entry can be told from one with empty text;
    // each has its own message.
    std::vector<bool> seen(count, false);
    const QLatin1String prefix("frame_");
    for (const auto& [key, value] : section.vecEntries) {
        if (!key.startsWith(prefix))
            continue;
        const unsigned int index = QStringView(key).sliced(prefix.size()).toUInt(&ok);
        // The range test must stand before seen[index]. Spellings such as frame_1 and frame_01
        // give the same index, so the second of them is refused as a repeat.
        if (!ok || index >= count || seen[index])
            vThrowDamaged(QStringLiteral("a chosen frame of a sparse clip cannot be read"));
        seen[index] = true;
        values[index] = value;
    }
    clip.vecDiscreteFrames.clear();
    clip.vecDiscreteFrames.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        if (!seen[i])
            vThrowDamaged(QStringLiteral("%1 lacks \"frame_%2\"").arg(section.qstrTitle()).arg(i));
        const QString& value = values[i];
        // For "12 /shots/a/plate.0013.png" the space is at 2, the frame is 12 and the path starts
        // at position 3.
        const int space = value.indexOf(QLatin1Char(' '));
        const int frame = space > 0 ? QStringView(value).left(space).toInt(&ok) : -1;
        const QByteArray path = value.mid(space + 1).toUtf8();
        // When there is no leading number, toInt is not run and ok keeps an older result, so the
        // test on space has to stand too. The path is measured in UTF-8 bytes, not characters, and
        // must be shorter than the buffer to leave room for a closing zero.
        if (space <= 0 || !ok || frame < 0 || frame >= int(kuiMaximumFrames) || path.isEmpty()
            || size_t(path.size()) >= CW_DiscreteFrame::kuiPathBytes)
            vThrowDamaged(QStringLiteral("a chosen frame of a sparse clip cannot be read"));
        CW_DiscreteFrame record;
        std::memcpy(record.acPath, path.constData(), size_t(path.size()));
        record.iFrame = frame;
        clip.vecDiscreteFrames.push_back(record);
    }
}

} // namespace standin::projectfile
