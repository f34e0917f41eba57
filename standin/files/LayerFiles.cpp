// Layer scripts: layers with their parameters and keys as text, in the sections of the
// project file behind a header of their own:
//
//   CORVANE LAYER SCRIPT
//   version 1
//   [layer 3]
//   name=Foreground
//   ...
//
// Reading adds the layers to a project under new numbers.
#include "files/ProjectFile.h"

#include "files/TestHooks.h"
#include "media/ImageFile.h"
#include "velmor.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

const char* const CW_LayerDataFormatExtension[] = {".layer"};

namespace {

using standin::projectfile::Section;

// readLayerFile compares both header lines whole, so changing a character here makes it refuse the
// scripts written before the change.
const QString kLfMagic = QStringLiteral("CORVANE LAYER SCRIPT");
const QString kLfVersion = QStringLiteral("version 1");
// 64 MiB is 67108864 bytes. The size is checked before readAll, so a larger file is refused before
// its contents are taken into memory.
constexpr qint64 kLfMaximumFileSize = 64LL * 1024 * 1024;

void vLfCheckFormat(_CW_LayerDataFormat format)
{
    if (format != CW_LAYER_DATA_SCRIPT)
        throw CW_Exception("This layer data format cannot be written.", "layer data: unknown format");
}

// Builds the script by letting the project file's writers produce the sections of all layers and
// then keeping the ones asked for. The registry's mutex is held until the text is complete. A
// number that no layer has adds nothing, and an empty list gives just the two header lines.
QString qstrLfScript(CW_Instance project, const QList<uint>& layers)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        throw CW_Exception("There is no project to export layers from.", "layer data: invalid handle");

    std::vector<Section> all;
    standin::projectfile::vWriteLayers(*project, all);
    standin::projectfile::vWriteLayerParameters(*project, all);
    // Layer sections first, each layer's parameters after them, in the project's order.
    std::vector<Section> chosen;
    // A parameter section carries the number of its layer as its argument, so one test picks both
    // kinds. Asked for layer 3, it keeps [layer 3] and every [parameter 3].
    for (const Section& section : all) {
        bool ok = false;
        const uint id = section.qstrArgument.toUInt(&ok);
        if (ok && layers.contains(id))
            chosen.push_back(section);
    }
    return kLfMagic + QLatin1Char('\n') + kLfVersion + QLatin1Char('\n')
        + standin::projectfile::qstrSectionsText(chosen);
}

// The detail ends the user's sentence after a colon, so it is passed as a clause without a capital
// or a full stop.
[[noreturn]] void vLfDamaged(const QString& path, const QString& detail)
{
    throw CW_BadFile(__FILE__, __LINE__, ("layer file: " + detail).toStdString(),
        QStringLiteral("The layer file \"%1\" is damaged and cannot be imported: %2.").arg(path, detail).toStdString());
}

} // namespace

QString getLayerInfo(CW_Instance project, _CW_LayerDataFormat format, _CW_LayerDataScope, const QList<uint>& layers)
{
    vLfCheckFormat(format);
    return qstrLfScript(project, layers);
}

void vSaveLayerInfo(CW_Instance project, _CW_LayerDataFormat format, _CW_LayerDataScope, const char* fileNameUtf8,
    const QList<uint>& layers)
{
    vLfCheckFormat(format);
    const QString path = QString::fromUtf8(fileNameUtf8 ? fileNameUtf8 : "");
    // The text is made before the path is looked at, so a project that is no longer live throws
    // here and no file is touched.
    const QByteArray bytes = qstrLfScript(project, layers).toUtf8();
    // Whole or not at all, and a full disk is seen: a small file's failed write shows only
    // when it is flushed.
    std::string reason;
    if (path.isEmpty())
        reason = "there is no file name";
    else if (standin::testing::bIsReadOnlyFolder(QFileInfo(path).absolutePath()))
        reason = "Permission denied";
    else if (const auto written
             = standin::imaging::stWriteFileWhole(path.toStdString(), bytes.constData(), std::size_t(bytes.size()));
             !written)
        reason = written.error();
    if (!reason.empty())
        throw CW_Exception(QStringLiteral("The layer data could not be written to \"%1\": %2")
                               .arg(path, QString::fromStdString(reason))
                               .toStdString(),
            "vSaveLayerInfo failed");
}

// Returns false when the project is not valid or the script holds no layer, and throws when the
// file cannot be opened or is damaged. The work goes from text to sections to a scratch record,
// and the project is changed in the last step.
bool readLayerFile(CW_Instance project, const char* pathUtf8)
{
    const QString path = QString::fromUtf8(pathUtf8 ? pathUtf8 : "");
    if (!bIsValidInstance(project))
        return false;

    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw CW_Exception(
            QStringLiteral("The layer file \"%1\" cannot be read: %2").arg(path, file.errorString()).toStdString(),
            "readLayerFile: cannot open");
    if (file.size() > kLfMaximumFileSize)
        vLfDamaged(path, QStringLiteral("it is too large for a layer file"));
    // A script ends in a line feed, so the split leaves an empty last entry, which bParseSections
    // skips.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2 || lines[0] != kLfMagic)
        vLfDamaged(path, QStringLiteral("it is not a layer file"));
    if (lines[1] != kLfVersion)
        vLfDamaged(path, QStringLiteral("it is of a version this program cannot read"));
    lines.erase(lines.begin(), lines.begin() + 2);

    std::vector<Section> sections;
    QString error;
    if (!standin::projectfile::bParseSections(lines, sections, error))
        vLfDamaged(path, error);

    // Everything is read into a scratch record first, so a damaged file adds nothing.
    CW_ProjectRecord scratch;
    // Sections are read here in the order of the file, whereas vPfApplyBody reads a project file
    // in the order of its table.
    try {
        standin::projectfile::vCheckCounts(sections);
        for (const Section& section : sections) {
            if (section.qstrKind == QLatin1String("layer"))
                standin::projectfile::vReadLayer(section, scratch);
            else if (section.qstrKind == QLatin1String("parameter"))
                standin::projectfile::vReadLayerParameter(section, scratch);
            else
                vLfDamaged(path, QStringLiteral("it holds an unknown section [%1]").arg(section.qstrKind));
        }
    } catch (const CW_BadFile& e) {
        // An exception thrown by vLfDamaged above already names the file and passes through. One
        // from the shared readers speaks of a project file, so its detail is taken out of the
        // developer message, stripped of the prefix and wrapped again.
        if (QString::fromStdString(e.strUserMessage()).startsWith(QStringLiteral("The layer file")))
            throw;
        QString detail = QString::fromStdString(e.strDeveloperMessage());
        detail.remove(QStringLiteral("project file: "));
        vLfDamaged(path, detail);
    }
    if (scratch.vecLayers.empty())
        return false;

    auto& registry = standin::ProjectRegistry::instance();
    // The file was read without the lock, and the project may have been closed meanwhile, so it is
    // checked again under the mutex before it is changed.
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return false;
    for (standin::LayerRecord& layer : scratch.vecLayers) {
        // The numbers in the script are replaced. With iNextLayerID at 7, two layers saved as 3
        // and 4 become 7 and 8, so a script can be imported repeatedly without clashing numbers.
        layer.iID = project->iNextLayerID++;
        project->vecLayers.push_back(std::move(layer));
    }
    project->bChanged = true;
    return true;
}
