// Project data for the sibling product: the main clip's frames as the viewer renders them,
// written as PNG images numbered as the user numbers the frames, with each layer's data in
// the formats of the tracking and shape exports and a description file; or a node script
// that reads those frames and corner-pins each layer. docs/engine.md gives the layout.
#include "files/ClipFrames.h"
#include "files/DataExport.h"

#include "media/MovieReader.h"
#include "files/RenderedFrames.h"
#include "files/TestHooks.h"
#include "files/ViewerFrames.h"
#include "imaging/Image.h"
#include "imaging/ImageFile.h"
#include "velmor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmlStreamWriter>
#include <map>

const char* const CW_SORRELDATA_FORMAT_NAME[kiSorrelDataFormats]
    = {"Project Folder (Tracking XML)", "Project Folder (Corner Pin Text)", "Shake Script (.shk)"};

namespace {

// What the export needs of the project, copied under the lock so that the files are
// written without it.
struct SeLayer {
    int iID = 0;
    QString qstrName;
    QString qstrTrack;
    QString qstrShape;
    QString qstrNode;
};

struct SeJob {
    CW_BaseClipInfo base;
    CW_ClipInfo files;
    QString qstrProjectPath;
    QString qstrClipName;
    std::vector<SeLayer> vecLayers;
    QString qstrScriptHeader;
};

[[noreturn]] void vSeFail(const QString& text)
{
    throw CW_Exception(text.toStdString(), "vExportSorrelProject: " + text.toStdString());
}

// A layer's name as part of a file name: letters, digits, "-" and "_" kept, the rest "_";
// the layer's ID in front keeps names that clean to the same text apart.
QString qstrSeFileStem(int id, const QString& name)
{
    static const QRegularExpression kUnsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString clean = name.left(64);
    clean.replace(kUnsafe, QStringLiteral("_"));
    return QStringLiteral("%1_%2").arg(id).arg(clean);
}

// Frame numbers as the user knows them, at least four digits, so that the files sort.
QString qstrSeFrameName(long long shown)
{
    const QString digits = QStringLiteral("%1").arg(shown < 0 ? -shown : shown, 4, 10, QLatin1Char('0'));
    return QStringLiteral("frame.%1%2.png").arg(shown < 0 ? QStringLiteral("-") : QString(), digits);
}

SeJob jobSeCopy(CW_Instance project, _CW_SORRELDATA_FORMAT format)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        vSeFail(QStringLiteral("There is no project to export."));
    const auto clip = project->mapClips.find(1);
    const auto files = project->mapClipFiles.find(1);
    if (clip == project->mapClips.end() || files == project->mapClipFiles.end() || clip->second.uiCount == 0)
        vSeFail(QStringLiteral("The project has no main clip with frames to export."));
    SeJob job;
    job.base = clip->second;
    job.files = files->second;
    job.qstrProjectPath = project->qstrFilePath;
    const auto name = project->mapClipNames.find(1);
    job.qstrClipName = name == project->mapClipNames.end() ? QString() : name->second;
    job.qstrScriptHeader = standin::qstrNodeScriptHeader(job.base);
    for (const standin::LayerRecord& layer : project->vecLayers) {
        SeLayer out;
        out.iID = layer.iID;
        out.qstrName = layer.qstrName;
        if (format == CW_SORRELDATA_SHAKE_SCRIPT) {
            out.qstrNode = standin::qstrLayerCornerPinNode(layer, job.base, QStringLiteral("Frames"));
        } else {
            out.qstrTrack = format == CW_SORRELDATA_FOLDER_TRACKING_XML
                ? standin::qstrLayerTrackingXml(layer, job.base)
                : standin::qstrLayerCornerPinText(layer, job.base);
            out.qstrShape = standin::qstrLayerMaskPathText(layer, job.base);
        }
        job.vecLayers.push_back(std::move(out));
    }
    return job;
}

bool bSeWritable(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() && !standin::testing::bIsReadOnlyFolder(QDir::cleanPath(folder));
}

void vSeMakeFolder(const QString& folder)
{
    const std::string fault = standin::strReadyOutputFolder(folder, "The folder", true);
    if (!fault.empty())
        vSeFail(QString::fromStdString(fault));
}

void vSeWriteText(const QString& path, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (standin::testing::bIsReadOnlyFolder(QFileInfo(path).absolutePath()))
        vSeFail(QStringLiteral("\"%1\" could not be written: its folder is read-only.")
                    .arg(QDir::toNativeSeparators(path)));
    const standin::imaging::Status written
        = standin::imaging::stWriteFileWhole(path.toStdString(), bytes.constData(), std::size_t(bytes.size()));
    if (!written.ok())
        vSeFail(QStringLiteral("\"%1\" could not be written: %2.")
                    .arg(QDir::toNativeSeparators(path), QString::fromStdString(written.error())));
}

// The export's own record of the frames it wrote, in their folder: a frame is kept only while
// its file is the one written and it was written from what this export would write it from.
const QString kSeIndexName = QStringLiteral(".frames-index");
const QByteArray kSeIndexHeader = QByteArrayLiteral("frames index 1");
// Far beyond the lines of the longest clip; a larger file is not read.
constexpr qint64 kiSeMostIndexBytes = 256LL << 20;
// Changed whenever frames are encoded differently, so that older ones are written again.
constexpr int kiSeFrameEncoding = 2;

struct SeWrittenFrame {
    QByteArray baKey;
    qint64 llSize = -1;
    qint64 llModified = 0;
};

std::map<QString, SeWrittenFrame> mapSeReadIndex(const QString& folder)
{
    std::map<QString, SeWrittenFrame> frames;
    QFile file(QDir(folder).filePath(kSeIndexName));
    if (file.size() > kiSeMostIndexBytes || !file.open(QIODevice::ReadOnly))
        return frames;
    const QList<QByteArray> lines = file.read(kiSeMostIndexBytes).split('\n');
    if (lines.isEmpty() || lines.first() != kSeIndexHeader)
        return frames;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split('\t');
        if (parts.size() != 4)
            continue;
        SeWrittenFrame frame;
        bool sized = false;
        bool dated = false;
        frame.baKey = parts[1];
        frame.llSize = parts[2].toLongLong(&sized);
        frame.llModified = parts[3].toLongLong(&dated);
        if (sized && dated && frame.llSize >= 0)
            frames[QString::fromUtf8(parts[0])] = frame;
    }
    return frames;
}

// What the frame at the position is made from: the project, the source file as it is on the
// disk, the place in it, how the clip reads and the encoding.
QByteArray baSeFrameKey(const SeJob& job, unsigned int position)
{
    const standin::FramePlace place = standin::stctFramePlace(job.base.iFieldMode, position);
    // A movie's frames are known by their file and number.
    QString path = standin::qstrViewerFramePath(job.files, place.uiFrame);
    unsigned int movieFrame = 0;
    QString movie;
    if (standin::movies::bSplitMovieFrameAddress(path, movie, movieFrame))
        path = movie;
    const QFileInfo source(path);
    const CW_ColourspaceParameters& colour = job.files.colourspace;
    QString text;
    QTextStream(&text) << kiSeFrameEncoding << '\n'
                       << job.qstrProjectPath << '\n'
                       << source.absoluteFilePath() << '\n'
                       << source.size() << ' ' << source.lastModified().toMSecsSinceEpoch() << '\n'
                       << job.base.iFieldMode << ' ' << place.uiFrame << ' ' << movieFrame << ' ' << place.iFirstRow << '\n'
                       << job.files.iImageFormat << ' ' << job.files.iImageType << ' ' << job.files.iFileFormat << ' '
                       << job.files.bPulldown << ' ' << job.files.bStoreAsLinear << '\n'
                       << colour.iInputColourspace << ' ' << colour.iOutputColourspace << ' '
                       << colour.bConvertToFloat << ' ' << colour.bConvertTo8Bit << ' ' << colour.fGamma << ' '
                       << colour.fLogRefBlack << ' ' << colour.fLogRefWhite << ' ' << colour.fOffset << ' '
                       << colour.fSoftclip << '\n'
                       << job.files.qstrHeaderInfo;
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Writes every position's frame into the folder. Unless rerender is set, a frame the folder's
// index says this export wrote from the same source and settings, and which is still that
// file, is kept; every other file of the name is written again. The file names, position by
// position.
QStringList qslSeWriteFrames(const SeJob& job, const QString& folder, bool rerender)
{
    const QString indexPath = QDir(folder).filePath(kSeIndexName);
    const std::map<QString, SeWrittenFrame> previous = mapSeReadIndex(folder);
    const std::map<QString, SeWrittenFrame> before = rerender ? std::map<QString, SeWrittenFrame>() : previous;
    // An export that stops part way must leave no index vouching for frames it replaced.
    QFile::remove(indexPath);
    QByteArray index = kSeIndexHeader;
    QStringList names;
    for (unsigned int position = 0; position < job.base.uiCount; ++position) {
        const long long shown = (long long)position + job.base.iFrameOffset;
        const QString name = qstrSeFrameName(shown);
        names << name;
        const QString target = QDir(folder).filePath(name);
        const QByteArray key = baSeFrameKey(job, position);
        const QFileInfo exported(target);
        const auto known = before.find(name);
        const bool keep = known != before.end() && known->second.baKey == key && exported.isFile()
            && exported.size() == known->second.llSize
            && exported.lastModified().toMSecsSinceEpoch() == known->second.llModified;
        standin::imaging::Frame deep;
        if (!keep && standin::bDeepPositionFrame(job.base.iFieldMode, job.files, position, deep)) {
            // A deep plate's frame keeps its bits: 16-bit PNG.
            std::string error;
            if (standin::testing::bIsReadOnlyFolder(QDir::cleanPath(folder)))
                vSeFail(QStringLiteral("Frame %1 could not be written: the folder \"%2\" is read-only.")
                            .arg(shown)
                            .arg(QDir::toNativeSeparators(folder)));
            if (!standin::bWriteFrameFile(target, position, shown, deep, error))
                vSeFail(QString::fromStdString(error));
        } else if (!keep) {
            QImage image;
            standin::imaging::Image8 pixels;
            std::string error;
            if (!standin::bPositionPixels(job.base.iFieldMode, job.files, position, image, pixels, error))
                vSeFail(
                    QStringLiteral("Frame %1 could not be rendered: %2").arg(shown).arg(QString::fromStdString(error)));
            if (standin::testing::bIsReadOnlyFolder(QDir::cleanPath(folder)))
                vSeFail(QStringLiteral("Frame %1 could not be written: the folder \"%2\" is read-only.")
                            .arg(shown)
                            .arg(QDir::toNativeSeparators(folder)));
            if (!standin::bWriteFrameFile(target, position, shown, image, error))
                vSeFail(QString::fromStdString(error));
        }
        const QFileInfo written(target);
        index += '\n' + name.toUtf8() + '\t' + key + '\t' + QByteArray::number(written.size()) + '\t'
            + QByteArray::number(written.lastModified().toMSecsSinceEpoch());
    }
    // Without an index the next export writes every frame again; nothing is lost.
    if (!standin::testing::bIsReadOnlyFolder(QDir::cleanPath(folder)))
        (void)standin::imaging::stWriteFileWhole(indexPath.toStdString(), index.constData(), std::size_t(index.size()));
    // A former export's frames beyond this one's range go, so that the folder holds one clip;
    // only files still exactly as that export wrote them, never one changed or made since.
    for (const auto& [name, frame] : previous) {
        if (names.contains(name) || name.contains(QLatin1Char('/')) || !name.startsWith(QLatin1String("frame.")))
            continue;
        const QFileInfo former(QDir(folder).filePath(name));
        if (former.isFile() && !former.isSymLink() && former.size() == frame.llSize
            && former.lastModified().toMSecsSinceEpoch() == frame.llModified)
            QFile::remove(former.filePath());
    }
    return names;
}

QString qstrSeDescription(
    const SeJob& job, _CW_SORRELDATA_FORMAT format, const std::vector<std::pair<QString, QString>>& layerFiles)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("projectdata"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("format"), QString::fromLatin1(CW_SORRELDATA_FORMAT_NAME[format]));
    xml.writeAttribute(QStringLiteral("clip"), job.qstrClipName);
    xml.writeAttribute(QStringLiteral("width"), QString::number(job.base.uiWidth));
    xml.writeAttribute(QStringLiteral("height"), QString::number(job.base.uiHeight));
    xml.writeAttribute(QStringLiteral("pixelaspect"), QString::number(job.base.dPixelAspectRatio));
    xml.writeAttribute(QStringLiteral("fps"), QString::number(double(job.base.fFrameRate)));
    xml.writeAttribute(QStringLiteral("first"), QString::number(job.base.iFrameOffset));
    xml.writeAttribute(
        QStringLiteral("last"), QString::number((long long)job.base.iFrameOffset + job.base.uiCount - 1));
    xml.writeAttribute(QStringLiteral("frames"), QStringLiteral("frames/frame.####.png"));
    for (std::size_t i = 0; i < job.vecLayers.size(); ++i) {
        xml.writeStartElement(QStringLiteral("layer"));
        xml.writeAttribute(QStringLiteral("id"), QString::number(job.vecLayers[i].iID));
        xml.writeAttribute(QStringLiteral("name"), job.vecLayers[i].qstrName);
        xml.writeAttribute(QStringLiteral("track"), layerFiles[i].first);
        xml.writeAttribute(QStringLiteral("shape"), layerFiles[i].second);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

void vSeExportFolder(const SeJob& job, _CW_SORRELDATA_FORMAT format, const QString& destination, bool rerender)
{
    // A missing destination is made where the folder it goes in is there.
    const std::string fault = standin::strReadyOutputFolder(destination, "The folder", false);
    if (!fault.empty())
        vSeFail(QString::fromStdString(fault));
    const QDir root(destination);
    vSeMakeFolder(root.filePath(QStringLiteral("frames")));
    vSeMakeFolder(root.filePath(QStringLiteral("layers")));
    qslSeWriteFrames(job, root.filePath(QStringLiteral("frames")), rerender);
    const QString trackExtension
        = format == CW_SORRELDATA_FOLDER_TRACKING_XML ? QStringLiteral(".xml") : QStringLiteral("_track.txt");
    std::vector<std::pair<QString, QString>> layerFiles;
    for (const SeLayer& layer : job.vecLayers) {
        const QString stem = QStringLiteral("layers/") + qstrSeFileStem(layer.iID, layer.qstrName);
        layerFiles.emplace_back(stem + trackExtension, stem + QStringLiteral("_shape.txt"));
        vSeWriteText(root.filePath(layerFiles.back().first), layer.qstrTrack);
        vSeWriteText(root.filePath(layerFiles.back().second), layer.qstrShape);
    }
    // Last, so that a description names only files that were written.
    vSeWriteText(root.filePath(QStringLiteral("project.xml")), qstrSeDescription(job, format, layerFiles));
}

void vSeExportScript(const SeJob& job, const QString& destination, bool rerender, int saveSplinesAsSsf)
{
    const QFileInfo script(destination);
    if (destination.isEmpty() || destination.endsWith(QLatin1Char('/')) || script.isDir())
        vSeFail(QStringLiteral("\"%1\" is a folder: the script needs a file name.")
                    .arg(QDir::toNativeSeparators(destination)));
    if (saveSplinesAsSsf != 0)
        vSeFail(QStringLiteral("Splines cannot be saved as Shake v4 SSF files by this version; export the script "
                               "without that option."));
    const QString folder = script.absolutePath();
    if (!bSeWritable(folder) || (script.exists() && !script.isWritable()))
        vSeFail(QStringLiteral("The script \"%1\" cannot be written.").arg(QDir::toNativeSeparators(destination)));
    // The frames go beside the script, in a folder named after it.
    const QString frames = QDir(folder).filePath(script.completeBaseName() + QStringLiteral("_frames"));
    vSeMakeFolder(frames);
    qslSeWriteFrames(job, frames, rerender);
    QString text = job.qstrScriptHeader;
    text += QStringLiteral("node Read {\n  name \"Frames\"\n  file \"%1\"\n  first %2\n  last %3\n}\n")
                .arg(QDir(frames).filePath(QStringLiteral("frame.####.png")))
                .arg(job.base.iFrameOffset)
                .arg((long long)job.base.iFrameOffset + job.base.uiCount - 1);
    for (const SeLayer& layer : job.vecLayers)
        text += layer.qstrNode;
    vSeWriteText(script.absoluteFilePath(), text);
}

} // namespace

void vExportSorrelProject(
    CW_Instance project, _CW_SORRELDATA_FORMAT format, const char* destinationUtf8, bool rerender, int saveSplinesAsSsf)
{
    if (format < CW_SORRELDATA_FOLDER_TRACKING_XML || format > CW_SORRELDATA_SHAKE_SCRIPT)
        vSeFail(QStringLiteral("The project data format %1 is not known.").arg(int(format)));
    const QString destination = QString::fromUtf8(destinationUtf8 ? destinationUtf8 : "");
    if (destination.trimmed().isEmpty())
        vSeFail(QStringLiteral("A location to export must be selected."));
    const SeJob job = jobSeCopy(project, format);
    if (format == CW_SORRELDATA_SHAKE_SCRIPT)
        vSeExportScript(job, destination, rerender, saveSplinesAsSsf);
    else
        vSeExportFolder(job, format, destination, rerender);
}
