/*
 * Gives an output clip numbered image files of its own and writes single frames into them.
 * Preparation works out the folder, stem, extension and numbering on a copy of the clip's file
 * record, and stores that copy only once the folder proves writable and no other clip uses the
 * same files. Writing takes such a record, resolves the frame to a path and saves the image there.
 */
#include "RenderedFrames.h"

#include "ViewerFrames.h"
#include "testing.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

namespace {

// Takes the type with or without its dot and in either case: " TIFF" becomes ".tiff" when Qt can
// write that format, and ".png" otherwise.
QString qstrRfExtension(const std::string& wanted)
{
    QString extension = QString::fromStdString(wanted).trimmed().toLower();
    if (!extension.startsWith(QLatin1Char('.')))
        extension.prepend(QLatin1Char('.'));
    const QByteArray type = extension.mid(1).toLatin1();
    if (type.isEmpty() || !QImageWriter::supportedImageFormats().contains(type))
        return QStringLiteral(".png");
    return extension;
}

// A clip name as a file name: no folder separators.
QString qstrRfFileStem(QString name)
{
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    return name;
}

// Numbering is not compared, so two clips with the same folder, stem and extension clash even if
// their frame ranges do not overlap.
bool bRfSameFiles(const CW_ClipInfo& a, const CW_ClipInfo& b)
{
    return QDir::cleanPath(a.qstrFolder) == QDir::cleanPath(b.qstrFolder) && a.qstrFileName == b.qstrFileName
        && a.qstrThirdPart == b.qstrThirdPart;
}

} // namespace

bool standin::bPrepareRenderedFiles(CW_ProjectRecord& record, CW_CLIP_ID clip, std::string& error)
{
    auto base = record.mapClips.find(clip);
    if (base == record.mapClips.end()) {
        error = "The output clip is not part of the project.";
        return false;
    }
    // Makes the folder and its parents when they are absent, so true also means that the folder
    // now exists.
    const auto bWritableFolder = [&error](const QString& folder) {
        if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isWritable()
            || standin::testing::bIsReadOnlyFolder(folder)) {
            error = "The output folder \"" + folder.toStdString() + "\" cannot be written to.";
            return false;
        }
        return true;
    };
    CW_ClipInfo& files = record.mapClipFiles[clip];
    const QString stem = qstrRfFileStem(record.mapClipNames[clip]) + QLatin1Char('.');
    // Files given at registration name a folder that may not be there yet.
    if (!files.bSourceClip && !files.qstrFolder.isEmpty() && files.qstrFileName == stem && files.iThirdNumber > 0)
        return bWritableFolder(QDir::cleanPath(files.qstrFolder));

    // Clip 1 supplies the folder that a relative output directory starts from; asking count first
    // avoids adding an empty entry for it.
    const QString mainFolder = record.mapClipFiles.count(1) ? record.mapClipFiles[1].qstrFolder : QString();
    const QString folder = QDir::cleanPath(record.bOutputAbsolute
            ? record.qstrOutputDirectory
            : QDir(mainFolder).filePath(record.qstrOutputDirectory));
    if (!bWritableFolder(folder))
        return false;
    CW_ClipInfo rendered = files;
    rendered.qstrFolder = folder;
    rendered.qstrFileName = stem;
    rendered.qstrThirdPart = qstrRfExtension(record.strDefaultExtension);
    rendered.iFirstFileNumber = base->second.iFirstIndex;
    // The last number is inclusive, and an empty clip still gets one file: first index 10 with 5
    // frames ends at 14, with 0 frames at 10.
    rendered.iLastFileNumber = base->second.iFirstIndex + int(std::max(1u, base->second.uiCount)) - 1;
    // At least four, and more when the last number is longer: 250 gives 4, 12000 gives 5.
    rendered.iThirdNumber = std::max(4, int(QString::number(rendered.iLastFileNumber).size()));
    rendered.bMovie = false;
    rendered.bSparse = false;
    rendered.bAllFrames = false;
    rendered.vecDiscreteFrames.clear();
    rendered.bSourceClip = false;
    for (const auto& [other, otherFiles] : record.mapClipFiles) {
        if (other != clip && bRfSameFiles(otherFiles, rendered)) {
            error = "The files of the output clip would be those of the clip \""
                + record.mapClipNames[other].toStdString() + "\".";
            return false;
        }
    }
    files = rendered;
    return true;
}

bool standin::bWriteRenderedFrame(const CW_ClipInfo& files, unsigned int frame, const QImage& image, std::string& error)
{
    const QString path = standin::qstrViewerFramePath(files, frame);
    if (path.isEmpty() || !image.save(path)) {
        error = "The frame could not be written to \"" + path.toStdString() + "\".";
        return false;
    }
    standin::vForgetDecodedFrames();
    return true;
}
