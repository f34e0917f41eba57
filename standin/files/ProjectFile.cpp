/*
 * Turns a project record into checksummed text and back, and supplies the section code that layer
 * scripts share. Writing runs the writers of kPfCodecs into a list of Section objects, which
 * baWrite puts into text and closes with a SHA-1 line. Reading has two stages: bParse splits the
 * bytes into sections without judging their values, then vApplyToRecord checks version and
 * checksum before the readers run in table order and the references between clips are checked.
 * Damage found in the second stage is thrown through vPfDamaged, while the parsers report it by
 * return value and error text.
 */
#include "files/ProjectFile.h"

#include "media/ColourConversions.h"

#include "Vosk.h"
#include "velmor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStringTokenizer>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace standin::projectfile {

namespace {

const QByteArray kPfMagic = QByteArrayLiteral("PLINTRA PROJECT FILE");
// A line that starts with this ends the parse in bParse, so no section may use "checksum" as a
// key.
const QByteArray kPfChecksumKey = QByteArrayLiteral("checksum=");
// Clip numbers stay far from the end of their type: a clip added later takes the next one.
constexpr unsigned int kuiPfMaximumClipId = 1u << 30;

// Wraps the detail into the user's sentence and adds the full stop, so details are clauses without
// one. The "project file: " prefix of the developer message is also what readLayerFile removes
// when it words the error anew; the two texts must stay the same.
[[noreturn]] void vPfDamaged(const QString& detail)
{
    throw CW_BadFile(__FILE__, __LINE__, "project file: " + detail.toStdString(),
        ("The project file is damaged and cannot be opened: " + detail + ".").toStdString());
}

// Keeps a value on one line, since the file is split at line feeds before anything else is looked
// at. The backslash itself is doubled so that C:\new is written as C:\\new; otherwise its \n would
// come back as a line break.
QString qstrPfEscape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// The inverse of qstrPfEscape: the four characters a, \, n, b become a, a line feed and b. Returns
// false for a backslash at the end or before an unknown letter, leaving in out what was read up to
// there.
bool bPfUnescape(const QString& value, QString& out)
{
    out.clear();
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= value.size())
            return false;
        const QChar next = value.at(i);
        if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            return false;
    }
    return true;
}

// 17 significant digits are enough for any finite double to read back as exactly the same value.
QString qstrPfNumber(double value)
{
    return QString::number(value, 'g', 17);
}

// The reading side splits a title at its first space, so the kind must hold none, while the
// argument may.
QString qstrPfSectionTitle(const Section& section)
{
    return section.qstrArgument.isEmpty() ? QStringLiteral("[%1]").arg(section.qstrKind)
                                          : QStringLiteral("[%1 %2]").arg(section.qstrKind, section.qstrArgument);
}

// ---- Sections. To keep a new part of the model, add a writer and a reader here and one
// row to kPfCodecs; the reader gets every section of its kind, in file order.

void vPfWriteProject(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    Section section {QStringLiteral("project"), QString(), {}};
    section.vAdd(QStringLiteral("current_frame"), QString::number(project.uiCurrentFrame));
    section.vAdd(QStringLiteral("output_absolute"), QString::number(project.bOutputAbsolute ? 1 : 0));
    section.vAdd(QStringLiteral("output_directory"), project.qstrOutputDirectory);
    section.vAdd(QStringLiteral("second_text"), project.qstrSecondText);
    section.vAdd(QStringLiteral("notes"), project.qstrProjectNotes);
    section.vAdd(QStringLiteral("playbar_first"), QString::number(project.iPlaybarFirst));
    section.vAdd(QStringLiteral("playbar_last"), QString::number(project.iPlaybarLast));
    section.vAdd(QStringLiteral("in_point"), QString::number(project.uiPlaybackIn));
    section.vAdd(QStringLiteral("out_point"), QString::number(project.uiPlaybackOut));
    out.push_back(std::move(section));
}

// A key read without a fallback must be there, or the section's accessor throws. Keys that came
// later are guarded by bHas or a fallback, so that a file without them leaves the record's
// defaults in place; a new key needs the same care.
void vPfReadProject(const Section& section, CW_ProjectRecord& project)
{
    project.uiCurrentFrame = section.uiValue(QStringLiteral("current_frame"), 0, kuiMaximumFrames);
    project.bOutputAbsolute = section.bValue(QStringLiteral("output_absolute"));
    project.qstrOutputDirectory = section.qstrValue(QStringLiteral("output_directory"));
    project.qstrSecondText = section.qstrValue(QStringLiteral("second_text"), QString());
    // Files written before notes were kept have none.
    project.qstrProjectNotes = section.qstrValue(QStringLiteral("notes"), QString());
    // Older files show the whole clip (-1).
    const int maximumFrame = int(kuiMaximumFrames);
    // One of the two keys is enough to enter, and then both are required, because iValue throws
    // for a missing one.
    if (section.bHas(QStringLiteral("playbar_first")) || section.bHas(QStringLiteral("playbar_last"))) {
        project.iPlaybarFirst = section.iValue(QStringLiteral("playbar_first"), -1, maximumFrame);
        project.iPlaybarLast = section.iValue(QStringLiteral("playbar_last"), -1, maximumFrame);
        // The order is checked just when both ends are set, since -1 at either end is no frame to
        // compare.
        if (project.iPlaybarFirst >= 0 && project.iPlaybarLast >= 0 && project.iPlaybarFirst > project.iPlaybarLast)
            vPfDamaged(QStringLiteral("the play bar ends before it begins"));
    }
    // Older files play the whole clip; the out point at the largest number means the last frame.
    if (section.bHas(QStringLiteral("in_point")))
        project.uiPlaybackIn = section.uiValue(QStringLiteral("in_point"), 0, kuiMaximumFrames);
    if (section.bHas(QStringLiteral("out_point"))) {
        // The limit is first taken as the whole range of the type, 4294967295, because that value
        // is the mark for the last frame. Any other number must still keep to kuiMaximumFrames.
        const unsigned int whole = std::numeric_limits<unsigned int>::max();
        const unsigned int out = section.uiValue(QStringLiteral("out_point"), 0, whole);
        if (out != whole && out > kuiMaximumFrames)
            vPfDamaged(QStringLiteral("\"out_point\" in [project] is out of range"));
        project.uiPlaybackOut = out;
    }
    // Checked outside both conditions, so it also holds an in point from the file against a
    // default out point.
    if (project.uiPlaybackIn > project.uiPlaybackOut)
        vPfDamaged(QStringLiteral("the in point is after the out point"));
}

// Writes one clip as one section, drawn from three maps: the base data handed in, the name and the
// file data. vReadClip requires most of these keys, so each is written even when its value is
// empty. A key added here for new data should be optional there, or existing files will no longer
// open.
void vPfWriteClip(const CW_ProjectRecord& project, CW_CLIP_ID id, const CW_BaseClipInfo& base, std::vector<Section>& out)
{
    {
        Section section {QStringLiteral("clip"), QString::number(id), {}};
        auto nameIt = project.mapClipNames.find(id);
        section.vAdd(QStringLiteral("name"), nameIt == project.mapClipNames.end() ? QString() : nameIt->second);
        section.vAdd(QStringLiteral("width"), QString::number(base.uiWidth));
        section.vAdd(QStringLiteral("height"), QString::number(base.uiHeight));
        section.vAdd(QStringLiteral("frame_rate"), qstrPfNumber(base.fFrameRate));
        section.vAdd(QStringLiteral("field_mode"), QString::number(base.iFieldMode));
        section.vAdd(QStringLiteral("film_type"), QString::fromStdString(base.filmType.strName));
        section.vAdd(QStringLiteral("film_width"), QString::number(base.filmType.uiWidth));
        section.vAdd(QStringLiteral("film_height"), QString::number(base.filmType.uiHeight));
        section.vAdd(QStringLiteral("frame_aspect"), qstrPfNumber(base.dFrameAspectRatio));
        section.vAdd(QStringLiteral("pixel_aspect"), qstrPfNumber(base.dPixelAspectRatio));
        // The order left, right, top, bottom is known just by position, and vReadClip takes the
        // numbers back by the same positions.
        section.vAdd(QStringLiteral("borders"),
            QStringLiteral("%1 %2 %3 %4")
                .arg(base.uiBorderLeft)
                .arg(base.uiBorderRight)
                .arg(base.uiBorderTop)
                .arg(base.uiBorderBottom));
        section.vAdd(QStringLiteral("colour"),
            QStringLiteral("%1 %2 %3")
                .arg(base.aucDisplayColour[0])
                .arg(base.aucDisplayColour[1])
                .arg(base.aucDisplayColour[2]));
        section.vAdd(QStringLiteral("parent"), QString::number(base.eParentClip));
        section.vAdd(QStringLiteral("first_index"), QString::number(base.iFirstIndex));
        section.vAdd(QStringLiteral("count"), QString::number(base.uiCount));
        section.vAdd(QStringLiteral("frame_offset"), QString::number(base.iFrameOffset));
        section.vAdd(QStringLiteral("timecode_offset"), QString::number(base.iTimecodeOffset));
        section.vAdd(QStringLiteral("proxy_level"), QString::number(base.iProxyLevel));
        section.vAdd(QStringLiteral("image_files"), QString::number(base.uiGetNumImageFilesInClip()));
        section.vAdd(QStringLiteral("clip_modes"), QStringLiteral("%1 %2").arg(base.iStartMode).arg(base.iEndMode));

        auto fileIt = project.mapClipFiles.find(id);
        // A clip without file data is written with the defaults of CW_ClipInfo, so its section has
        // the same keys as any other.
        const CW_ClipInfo clip = fileIt == project.mapClipFiles.end() ? CW_ClipInfo() : fileIt->second;
        section.vAdd(QStringLiteral("folder"), clip.qstrFolder);
        section.vAdd(QStringLiteral("prefix"), clip.qstrFileName);
        section.vAdd(QStringLiteral("postfix"), clip.qstrThirdPart);
        section.vAdd(QStringLiteral("first_file"), QString::number(clip.iFirstFileNumber));
        section.vAdd(QStringLiteral("last_file"), QString::number(clip.iLastFileNumber));
        section.vAdd(QStringLiteral("digits"), QString::number(clip.iThirdNumber));
        section.vAdd(QStringLiteral("movie"), QString::number(clip.bMovie ? 1 : 0));
        section.vAdd(QStringLiteral("image_format"), QString::number(clip.iImageFormat));
        section.vAdd(QStringLiteral("image_type"), QString::number(clip.iImageType));
        section.vAdd(QStringLiteral("file_format"), QString::number(clip.iFileFormat));
        section.vAdd(QStringLiteral("header_info"), clip.qstrHeaderInfo);
        section.vAdd(QStringLiteral("colourspace"),
            QStringLiteral("%1 %2").arg(clip.colourspace.iInputColourspace).arg(clip.colourspace.iOutputColourspace));
        // Flags are written as 0 or 1 rather than as bool text, because the reader parses them as
        // numbers and refuses anything above 1.
        section.vAdd(QStringLiteral("colour_conversion"),
            QStringLiteral("%1 %2")
                .arg(clip.colourspace.bConvertToFloat ? 1 : 0)
                .arg(clip.colourspace.bConvertTo8Bit ? 1 : 0));
        section.vAdd(QStringLiteral("gamma"), qstrPfNumber(clip.colourspace.fGamma));
        section.vAdd(QStringLiteral("log_black"), qstrPfNumber(clip.colourspace.fLogRefBlack));
        section.vAdd(QStringLiteral("log_white"), qstrPfNumber(clip.colourspace.fLogRefWhite));
        section.vAdd(QStringLiteral("log_offset"), qstrPfNumber(clip.colourspace.fOffset));
        section.vAdd(QStringLiteral("softclip"), qstrPfNumber(clip.colourspace.fSoftclip));
        section.vAdd(QStringLiteral("proxy_resolution"), QString::number(clip.iProxyResolution));
        section.vAdd(QStringLiteral("pulldown"), QString::number(clip.bPulldown ? 1 : 0));
        section.vAdd(QStringLiteral("source"), QString::number(clip.bSourceClip ? 1 : 0));
        section.vAdd(QStringLiteral("disposable"), QString::number(clip.bDisposable ? 1 : 0));
        section.vAdd(QStringLiteral("output_switches"),
            QStringLiteral("%1 %2").arg(clip.bStoreAsLinear ? 1 : 0).arg(clip.bMaintainPulldown ? 1 : 0));
        out.push_back(std::move(section));
    }
}

// The map gives the clips in rising number. As 0 is no valid number, the main clip, 1, comes first
// in the file when the project has it.
void vPfWriteClips(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    for (const auto& [id, base] : project.mapClips)
        vPfWriteClip(project, id, base, out);
}

// Takes the clip's number from the section's argument and everything else from vReadClip, which
// throws before the record is changed if a value is bad.
void vPfReadClipSection(const Section& section, CW_ProjectRecord& project)
{
    bool ok = false;
    const CW_CLIP_ID id = section.qstrArgument.toUInt(&ok);
    // 0 is refused because a parent of 0 means that a clip has none, so a clip with that number
    // could not be told from no clip.
    if (!ok || id == 0 || id > kuiPfMaximumClipId)
        vPfDamaged(QStringLiteral("a clip has no valid number"));
    if (project.mapClips.count(id))
        vPfDamaged(QStringLiteral("clip %1 is recorded twice").arg(id));
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    QString name;
    vReadClip(section, base, clip, name);
    // The three maps are filled together under one number, so a clip read from a file has an entry
    // in each. bReadHeader builds its parallel lists from two of them.
    project.mapClips[id] = base;
    project.mapClipFiles[id] = clip;
    project.mapClipNames[id] = name;
    standin::vSetClipConversion(clip);
}

// One kind of section with its writer and reader. The writer is called once for the project and
// may add any number of sections, none included; the reader is called once for each section of the
// kind. A required kind must occur at least once in a file.
struct PfCodec {
    const char* kind;
    void (*write)(const CW_ProjectRecord&, std::vector<Section>&);
    void (*read)(const Section&, CW_ProjectRecord&);
    bool required;
};

// The order of the rows is the order of writing and also of reading, wherever the sections stand
// in the file. Clips are thus in the record before the listing and layers are read, and layers
// before their parameters. A row placed earlier cannot count on data that a later row reads.
const PfCodec kPfCodecs[] = {
    {"project", &vPfWriteProject, &vPfReadProject, true},
    {"clip", &vPfWriteClips, &vPfReadClipSection, true},
    {"listing", &vWriteListing, &vReadListing, false},
    {"layer", &vWriteLayers, &vReadLayer, false},
    {"parameter", &vWriteLayerParameters, &vReadLayerParameter, false},
    {"tracking", &vWriteTrackingParameters, &vReadTrackingParameter, false},
    {"stabilize", &vWriteStabilizeParameters, &vReadStabilizeParameter, false},
    {"remove", &vWriteRemoveParameters, &vReadRemoveParameter, false},
    {"conceal", &vWriteConcealParameters, &vReadConcealParameter, false},
    {"matte", &vWriteMatteParameters, &vReadMatteParameter, false},
    {"markup", &vWriteMarkUps, &vReadMarkUp, false},
    {"geometry", &vWriteLayerGeometry, &vReadLayerGeometry, false},
    {"refpoints", &vWriteReferencePoints, &vReadReferencePoints, false},
    {"sparse", &vWriteSparseClips, &vReadSparseClip, false},
    {"clipuses", &vWriteClipUses, &vReadClipUses, false},
    {"lens", &vWriteLensData, &vReadLensData, false},
    {"samples", &vWriteColourSamples, &vReadColourSamples, false},
};

// A clip that every clip it descends from exists, and that descends from none of them twice.
// Each chain is walked once: a clip whose ancestry was seen whole is not walked again.
void vPfCheckDescent(
    const std::map<CW_CLIP_ID, CW_CLIP_ID>& parents, const CW_ProjectRecord& project, const char* relation)
{
    // The direct faults are found first, so that the walk below follows just links whose target
    // exists and the messages name the clip at fault.
    for (const auto& [clip, parent] : parents) {
        if (parent == clip)
            vPfDamaged(QStringLiteral("clip %1 is its own %2").arg(clip).arg(QLatin1String(relation)));
        if (parent != 0 && !project.mapClips.count(parent))
            vPfDamaged(
                QStringLiteral("the %1 of clip %2 is no clip of the project").arg(QLatin1String(relation)).arg(clip));
    }
    // Holds the clips whose chain is known to end. With parents 1 to 0, 2 to 1 and 3 to 2, the
    // walk from 3 stops at once at 2, so a long chain costs one visit per clip rather than one
    // walk per clip.
    std::set<CW_CLIP_ID> whole;
    for (const auto& entry : parents) {
        const CW_CLIP_ID clip = entry.first;
        std::set<CW_CLIP_ID> path;
        for (CW_CLIP_ID step = clip; step != 0 && !whole.count(step);) {
            // A clip met twice on one path closes a loop. With 2 below 3 and 3 below 2, the walk
            // from 2 inserts 2 and 3, comes back to 2 and the insert fails.
            if (!path.insert(step).second)
                vPfDamaged(QStringLiteral("the %1 clips of clip %2 go round in a loop")
                               .arg(QLatin1String(relation))
                               .arg(clip));
            auto next = parents.find(step);
            // A clip without an entry ends the chain. This happens with base clips, where the map
            // holds derived clips alone.
            step = next == parents.end() ? 0 : next->second;
        }
        whole.insert(path.begin(), path.end());
    }
}

// What one section cannot tell: the clips that others name exist.
void vPfCheckReferences(const CW_ProjectRecord& project)
{
    // The parents are copied out of the clips into a plain map so that the same check serves them
    // and the base clips.
    std::map<CW_CLIP_ID, CW_CLIP_ID> parents;
    for (const auto& [id, base] : project.mapClips)
        parents[id] = base.eParentClip;
    vPfCheckDescent(parents, project, "parent");
    // vPfCheckDescent looks up the clips that are pointed to, not the ones that point. For parents
    // the latter come from mapClips itself; for base clips they come from the listing and have to
    // be checked here.
    for (const auto& [derived, base] : project.mapBaseClips) {
        if (!project.mapClips.count(derived))
            vPfDamaged(
                QStringLiteral("[listing] gives a base clip to clip %1, which is no clip of the project").arg(derived));
    }
    vPfCheckDescent(project.mapBaseClips, project, "base");
    for (const CW_CLIP_ID clip : project.setGarbageMatteClips) {
        if (!project.mapClips.count(clip))
            vPfDamaged(
                QStringLiteral("[listing] names clip %1 a garbage matte, which is no clip of the project").arg(clip));
    }
    // at(1) would throw an exception of another kind if clip 1 were missing, so vPfApplyBody
    // checks for it before it calls this.
    const CW_BaseClipInfo& main = project.mapClips.at(1);
    // vReadClip lets any clip have no size and no frames; for the main clip both are refused here.
    if (main.uiWidth == 0 || main.uiHeight == 0)
        vPfDamaged(QStringLiteral("the main clip has no picture"));
    if (main.uiCount == 0)
        vPfDamaged(QStringLiteral("the main clip has no frames"));
}

// Reads exactly count unsigned numbers divided by spaces, so the callers may index the result
// without a check of their own. "0 0 12 12" with a count of 4 passes; "0 0 12", "0 0 -1 12" and "0
// 0 x 12" throw. Upper limits are left to the caller.
std::vector<unsigned int> vecPfNumbers(const QString& text, int count)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != count)
        vPfDamaged(QStringLiteral("a value list has the wrong length"));
    std::vector<unsigned int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        numbers.push_back(part.toUInt(&ok));
        if (!ok)
            vPfDamaged(QStringLiteral("a value list holds no number"));
    }
    return numbers;
}

} // namespace

// Lets readers outside this file report damage in the same words and with the same prefix, as
// vPfDamaged itself is local here.
void vThrowDamaged(const QString& detail)
{
    vPfDamaged(detail);
}

// Works on the parsed text alone, before any reader runs, so a file with too many parts is refused
// before a record is built from it. Both project files and layer scripts pass through it.
void vCheckCounts(const std::vector<Section>& sections)
{
    int clips = 0, layers = 0, parameters = 0, points = 0;
    std::map<QString, int> parametersOfLayer;
    for (const Section& section : sections) {
        if (section.qstrKind == QLatin1String("clip")) {
            ++clips;
        } else if (section.qstrKind == QLatin1String("layer")) {
            ++layers;
        } else if (section.qstrKind == QLatin1String("parameter")) {
            ++parameters;
            // Counted by the argument, the layer's number, whether or not that layer exists. The
            // increment comes before the comparison, so a layer may have exactly the maximum and
            // the next parameter throws.
            if (++parametersOfLayer[section.qstrArgument] > kiMaximumParametersPerLayer)
                vPfDamaged(QStringLiteral("layer %1 has more than %2 parameters")
                               .arg(section.qstrArgument)
                               .arg(kiMaximumParametersPerLayer));
        } else if (section.qstrKind == QLatin1String("refpoints")) {
            // One refpoints section holds many points under the repeated key "point", so its
            // entries are counted and not the section.
            for (const auto& entry : section.vecEntries)
                points += entry.first == QLatin1String("point") ? 1 : 0;
        }
    }
    // Each bound pairs with the name at the same index below, and the loop runs to 4; a new limit
    // needs all three changed.
    const std::pair<int, int> bounds[] = {{clips, kiMaximumClips}, {layers, kiMaximumLayers},
        {parameters, kiMaximumParametersInProject}, {points, kiMaximumReferencePointsInProject}};
    const char* const names[] = {"clips", "layers", "layer parameters", "reference points"};
    for (int i = 0; i < 4; ++i) {
        if (bounds[i].first > bounds[i].second)
            vPfDamaged(QStringLiteral("it holds more than %1 %2").arg(bounds[i].second).arg(QLatin1String(names[i])));
    }
}

// The parts are views into the text, which has to outlive them. The caller's vector is cleared and
// filled again, so reading many lines can reuse its storage.
void vSplitParts(QStringView text, std::vector<QStringView>& parts)
{
    parts.clear();
    for (QStringView part : qTokenize(text, u' ', Qt::SkipEmptyParts))
        parts.push_back(part);
}

// Returns true with the number in value. On false the value is whatever Qt's failed conversion
// gave and is not to be used.
bool bReadDouble(QStringView text, double& value)
{
    // The plain forms the writer gives go through from_chars; anything else (a sign, a
    // number beyond double's range) takes Qt's reading, so the two never disagree.
    char ascii[40];
    const qsizetype size = text.size();
    // The buffer has 40 places and plain text takes at most 39, more than the sign, 17 digits,
    // point and exponent of qstrPfNumber need. A leading plus is kept out because from_chars does
    // not accept one.
    bool plain = size > 0 && size < qsizetype(sizeof ascii) && text.front() != u'+';
    for (qsizetype i = 0; plain && i < size; ++i) {
        const char16_t c = text[i].unicode();
        plain = c < 128;
        ascii[i] = char(c);
    }
    if (plain) {
        const auto [end, error] = std::from_chars(ascii, ascii + size, value);
        // The whole text must be used up: for "1.5x" from_chars stops after 1.5 and reports no
        // error, so the end is compared before the value counts.
        if (error == std::errc() && end == ascii + size && std::isfinite(value))
            return true;
    }
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

// Looks through the entries in order, so the first of several equal keys wins. A missing key is
// damage and throws, which makes this the accessor for keys that each file must have; the number
// accessors are built on it.
QString Section::qstrValue(const QString& key) const
{
    for (const auto& [k, v] : vecEntries) {
        if (k == key)
            return v;
    }
    vPfDamaged(QStringLiteral("%1 lacks \"%2\"").arg(qstrPfSectionTitle(*this), key));
}

// For keys that may be missing. The fallback stands in for a missing key alone: a key that is
// there with an empty value gives the empty value.
QString Section::qstrValue(const QString& key, const QString& fallback) const
{
    for (const auto& [k, v] : vecEntries) {
        if (k == key)
            return v;
    }
    return fallback;
}

// Tells a missing key from an empty one, so a reader can leave the record's default alone instead
// of naming it again as a fallback.
bool Section::bHas(const QString& key) const
{
    for (const auto& entry : vecEntries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

QString Section::qstrTitle() const
{
    return qstrPfSectionTitle(*this);
}

// Both ends are allowed values. The one-argument form has already refused text that is no int, so
// an overflowing number is reported as not a number and not as out of range.
int Section::iValue(const QString& key, int lowest, int highest) const
{
    const int value = iValue(key);
    if (value < lowest || value > highest)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is out of range").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

unsigned int Section::uiValue(const QString& key, unsigned int lowest, unsigned int highest) const
{
    const unsigned int value = uiValue(key);
    if (value < lowest || value > highest)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is out of range").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

// The test for a finite value comes first because a NaN fails both comparisons and would otherwise
// pass as being within the range.
double Section::dFinite(const QString& key, double lowest, double highest) const
{
    const double value = dValue(key);
    if (!std::isfinite(value) || value < lowest || value > highest)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is out of range").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

// Like dFinite but with 0 left out, for values such as a frame rate or a pixel aspect where 0 has
// no meaning.
double Section::dPositive(const QString& key, double highest) const
{
    const double value = dValue(key);
    if (!std::isfinite(value) || !(value > 0.0) || value > highest)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is out of range").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

int Section::iValue(const QString& key) const
{
    bool ok = false;
    const int value = qstrValue(key).toInt(&ok);
    if (!ok)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is not a number").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

// A negative number is no unsigned one for Qt and is reported as not a number, rather than
// wrapping to a large value.
unsigned int Section::uiValue(const QString& key) const
{
    bool ok = false;
    const unsigned int value = qstrValue(key).toUInt(&ok);
    if (!ok)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is not a number").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

double Section::dValue(const QString& key) const
{
    bool ok = false;
    const double value = qstrValue(key).toDouble(&ok);
    if (!ok)
        vPfDamaged(QStringLiteral("\"%1\" in %2 is not a number").arg(key, qstrPfSectionTitle(*this)));
    return value;
}

// Just 0 and 1 are taken; a 2 is damage rather than true.
bool Section::bValue(const QString& key) const
{
    return iValue(key, 0, 1) != 0;
}

// Fills the three outputs from one section and throws at the first bad value, so they may be half
// filled when it throws; the caller stores them afterwards. It judges the clip by itself. Whether
// the clips it names exist is left to vPfCheckReferences.
void vReadClip(const Section& section, CW_BaseClipInfo& base, CW_ClipInfo& clip, QString& name)
{
    const int maximumFrames = int(kuiMaximumFrames);
    name = section.qstrValue(QStringLiteral("name"));
    // No size yet is 0: a clip registered before its images were read, a built-in picture
    // the program lacks. The main clip has one (checked with the whole file).
    base.uiWidth = section.uiValue(QStringLiteral("width"), 0, kuiMaximumImageSide);
    base.uiHeight = section.uiValue(QStringLiteral("height"), 0, kuiMaximumImageSide);
    base.fFrameRate = float(section.dPositive(QStringLiteral("frame_rate"), kdMaximumFrameRate));
    // Progressive, one field first, or one field first with one of five pulldown phases.
    base.iFieldMode = section.iValue(QStringLiteral("field_mode"));
    if (base.iFieldMode < 0 || base.iFieldMode > 12)
        vPfDamaged(QStringLiteral("a clip has an unknown field mode"));
    base.filmType.strName = section.qstrValue(QStringLiteral("film_type")).toStdString();
    // The two film numbers are stored unsigned but held to the range of int, 2147483647.
    const unsigned int maximumAspectNumber = unsigned(std::numeric_limits<int>::max());
    base.filmType.uiWidth = section.uiValue(QStringLiteral("film_width"), 0, maximumAspectNumber);
    base.filmType.uiHeight = section.uiValue(QStringLiteral("film_height"), 0, maximumAspectNumber);
    const double largest = std::numeric_limits<double>::max();
    // 0 when not known, as a clip registered before its size was read holds it.
    base.dFrameAspectRatio = section.dFinite(QStringLiteral("frame_aspect"), 0.0, largest);
    base.dPixelAspectRatio = section.dPositive(QStringLiteral("pixel_aspect"), largest);
    const auto borders = vecPfNumbers(section.qstrValue(QStringLiteral("borders")), 4);
    // Vertical margins count lines of the whole frame, both fields of a clip of separated fields.
    const quint64 lines = base.iFieldMode == 1 || base.iFieldMode == 2 ? 2 * quint64(base.uiHeight) : base.uiHeight;
    // The sums are made in 64 bits: in 32 bits, 4294967295 + 1 would wrap to 0 and pass. With
    // separated fields of 243 lines the vertical limit is 486, so 240 and 240 are accepted there
    // and refused for a progressive clip of height 243.
    if (quint64(borders[0]) + borders[1] > base.uiWidth || quint64(borders[2]) + borders[3] > lines)
        vPfDamaged(QStringLiteral("the borders of %1 are wider than its frame").arg(section.qstrTitle()));
    base.uiBorderLeft = borders[0];
    base.uiBorderRight = borders[1];
    base.uiBorderTop = borders[2];
    base.uiBorderBottom = borders[3];
    const auto colour = vecPfNumbers(section.qstrValue(QStringLiteral("colour")), 3);
    for (int i = 0; i < 3; ++i) {
        // Checked before the narrowing cast, which would turn 256 into 0.
        if (colour[i] > 255)
            vPfDamaged(QStringLiteral("a clip colour is out of range"));
        base.aucDisplayColour[i] = static_cast<unsigned char>(colour[i]);
    }
    // The number is just held to its range here, as the parent may stand later in the file and not
    // be read yet.
    base.eParentClip = section.uiValue(QStringLiteral("parent"), 0, kuiPfMaximumClipId);
    base.iFirstIndex = section.iValue(QStringLiteral("first_index"), 0, kiMaximumFileNumber);
    base.uiCount = section.uiValue(QStringLiteral("count"), 0, kuiMaximumFrames);
    base.iFrameOffset = section.iValue(QStringLiteral("frame_offset"), -kiMaximumFrameOffset, kiMaximumFrameOffset);
    base.iTimecodeOffset
        = section.iValue(QStringLiteral("timecode_offset"), -kiMaximumFrameOffset, kiMaximumFrameOffset);
    // Full size, half or quarter.
    base.iProxyLevel = section.iValue(QStringLiteral("proxy_level"), 0, 2);
    base.setNumImageFilesInClip(section.uiValue(QStringLiteral("image_files"), 0, kuiMaximumFrames));
    // Files written before clips had start and end modes show black either side.
    if (section.bHas(QStringLiteral("clip_modes"))) {
        const auto modes = vecPfNumbers(section.qstrValue(QStringLiteral("clip_modes")), 2);
        // The numbers are unsigned, so comparing them with the count of modes covers the whole
        // check.
        if (modes[0] >= unsigned(kiClipModeCount) || modes[1] >= unsigned(kiClipModeCount))
            vPfDamaged(QStringLiteral("%1 has an unknown start or end mode").arg(section.qstrTitle()));
        base.iStartMode = int(modes[0]);
        base.iEndMode = int(modes[1]);
    }

    clip.qstrFolder = section.qstrValue(QStringLiteral("folder"));
    clip.qstrFileName = section.qstrValue(QStringLiteral("prefix"));
    clip.qstrThirdPart = section.qstrValue(QStringLiteral("postfix"));
    clip.iFirstFileNumber = section.iValue(QStringLiteral("first_file"), 0, kiMaximumFileNumber);
    clip.iLastFileNumber = section.iValue(QStringLiteral("last_file"), 0, kiMaximumFileNumber);
    if (clip.iLastFileNumber < clip.iFirstFileNumber)
        vPfDamaged(QStringLiteral("a clip ends before it begins"));
    // The count of files is the difference plus one: 1 to 100 is a difference of 99 and 100 files.
    // Refusing a difference equal to the maximum therefore allows exactly the maximum number of
    // files. Both numbers are at least 0 and in order by now, so the subtraction cannot overflow.
    if (clip.iLastFileNumber - clip.iFirstFileNumber >= maximumFrames)
        vPfDamaged(QStringLiteral("%1 holds more files than a clip can").arg(section.qstrTitle()));
    // The width of the zero-padded file number; 0 unpadded, -1 a single file without one.
    clip.iThirdNumber = section.iValue(QStringLiteral("digits"), -1, kiMaximumDigits);
    clip.bMovie = section.bValue(QStringLiteral("movie"));
    // Codes of the image library: format 1 to 10 by file suffix, pixel type up to 12, file
    // format 1 to 10 by suffix and 11 to 13 for DPX, Cineon and OpenEXR; 0 unset.
    clip.iImageFormat = section.iValue(QStringLiteral("image_format"), 0, 10);
    clip.iImageType = section.iValue(QStringLiteral("image_type"), 0, 12);
    clip.iFileFormat = section.iValue(QStringLiteral("file_format"), 0, 13);
    clip.qstrHeaderInfo = section.qstrValue(QStringLiteral("header_info"));
    const auto colourspace = vecPfNumbers(section.qstrValue(QStringLiteral("colourspace")), 2);
    // Linear, logarithmic or video.
    if (colourspace[0] > 2 || colourspace[1] > 2)
        vPfDamaged(QStringLiteral("\"colourspace\" in %1 is out of range").arg(section.qstrTitle()));
    clip.colourspace.iInputColourspace = int(colourspace[0]);
    clip.colourspace.iOutputColourspace = int(colourspace[1]);
    // Files written before the colour values were kept read with the defaults.
    if (section.bHas(QStringLiteral("colour_conversion"))) {
        const auto conversion = vecPfNumbers(section.qstrValue(QStringLiteral("colour_conversion")), 2);
        // Each flag is 0 or 1, and the two conversions exclude each other: "0 0", "1 0" and "0 1"
        // pass, "1 1" is damage.
        if (conversion[0] > 1 || conversion[1] > 1 || (conversion[0] == 1 && conversion[1] == 1))
            vPfDamaged(QStringLiteral("\"colour_conversion\" in %1 is out of range").arg(section.qstrTitle()));
        clip.colourspace.bConvertToFloat = conversion[0] == 1;
        clip.colourspace.bConvertTo8Bit = conversion[1] == 1;
    }
    const std::pair<const char*, std::pair<double, double>> colourRanges[]
        = {{"gamma", {0.0, 10.0}}, {"log_black", {0.0, 1024.0}}, {"log_white", {0.0, 1024.0}},
            {"log_offset", {-1024.0, 1024.0}}, {"softclip", {0.0, 200.0}}};
    // Targets for the ranges above, matched by index, so the two lists must keep the same order
    // and length.
    float* const colourValues[] = {&clip.colourspace.fGamma, &clip.colourspace.fLogRefBlack,
        &clip.colourspace.fLogRefWhite, &clip.colourspace.fOffset, &clip.colourspace.fSoftclip};
    for (std::size_t i = 0; i < std::size(colourRanges); ++i) {
        const QString key = QString::fromLatin1(colourRanges[i].first);
        // The range is checked as a double before narrowing to float. A key that is missing leaves
        // the default that the clip was made with.
        if (section.bHas(key))
            *colourValues[i] = float(section.dFinite(key, colourRanges[i].second.first, colourRanges[i].second.second));
    }
    clip.iProxyResolution = section.iValue(QStringLiteral("proxy_resolution"), 0, 2);
    clip.bPulldown = section.bValue(QStringLiteral("pulldown"));
    clip.bSourceClip = section.bValue(QStringLiteral("source"));
    clip.bDisposable = section.bValue(QStringLiteral("disposable"));
    if (section.bHas(QStringLiteral("output_switches"))) {
        const auto switches = vecPfNumbers(section.qstrValue(QStringLiteral("output_switches")), 2);
        if (switches[0] > 1 || switches[1] > 1)
            vPfDamaged(QStringLiteral("\"output_switches\" in %1 is out of range").arg(section.qstrTitle()));
        clip.bStoreAsLinear = switches[0] == 1;
        clip.bMaintainPulldown = switches[1] == 1;
    }
}

// Gives the complete file in memory: three header lines, the sections in table order and the
// checksum. bParse expects the header lines in this order, each with its word and one space before
// the value.
QByteArray baWrite(const CW_ProjectRecord& project, unsigned int version)
{
    std::vector<Section> sections;
    for (const PfCodec& codec : kPfCodecs)
        codec.write(project, sections);

    QString text;
    text += QString::fromLatin1(kPfMagic) + QLatin1Char('\n');
    text += QStringLiteral("version %1\n").arg(version);
    text += QStringLiteral("product %1\n").arg(qstrGetProduct());
    for (const Section& section : sections) {
        text += qstrPfSectionTitle(section) + QLatin1Char('\n');
        for (const auto& [key, value] : section.vecEntries)
            text += key + QLatin1Char('=') + qstrPfEscape(value) + QLatin1Char('\n');
    }
    // The digest is taken over the UTF-8 bytes and not over the text, since the reader hashes the
    // bytes as they stand in the file. Nothing may be added between here and the checksum line.
    QByteArray bytes = text.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    // The line feed at the end is part of the format: bParse takes a last line without one as a
    // file cut short.
    bytes += kPfChecksumKey + digest + '\n';
    return bytes;
}

// Returns false when one of the three header lines is wrong, as the file is then not recognised at
// all. Trouble further down still returns true, with error set and the sections completed before
// it in parsed. Callers must therefore look at bIntact before relying on the body.
bool bParse(const QByteArray& bytes, ParsedFile& parsed, QString& error)
{
    parsed = ParsedFile();
    qsizetype lineStart = 0;
    // Views into the bytes: a file holds millions of lines, none of them copied twice.
    auto nextLine = [&](QByteArrayView& line) {
        // Returns false both at the end of the bytes and for a last line without a line feed; in
        // the second case the line is still set to the rest.
        if (lineStart >= bytes.size())
            return false;
        qsizetype end = bytes.indexOf('\n', lineStart);
        const bool complete = end >= 0;
        if (!complete)
            end = bytes.size();
        line = QByteArrayView(bytes).sliced(lineStart, end - lineStart);
        lineStart = end + 1;
        return complete;
    };

    QByteArrayView line;
    if (!nextLine(line) || line != kPfMagic) {
        error = QStringLiteral("not a project file");
        return false;
    }
    if (!nextLine(line) || !line.startsWith("version ")) {
        error = QStringLiteral("the version is missing");
        return false;
    }
    bool ok = false;
    // "version " is 8 characters long, and so is "product " below, hence the same offset.
    parsed.uiVersion = line.sliced(8).toByteArray().toUInt(&ok);
    if (!ok) {
        error = QStringLiteral("the version is not a number");
        return false;
    }
    if (!nextLine(line) || !line.startsWith("product ")) {
        error = QStringLiteral("the product is missing");
        return false;
    }
    parsed.qstrProduct = QString::fromUtf8(line.sliced(8));

    // Sections follow. In a file cut short, a line cut in two is dropped; a section cut
    // short lacks keys, which its reader reports.
    std::vector<Section> sections;
    Section current;
    bool inSection = false;
    // Lines of one kind follow each other ("key=" after "key="): they share one key text.
    QByteArrayView lastKeyBytes;
    // Equal keys in a row share the data of one QString instead of each being decoded again. The
    // view beside it points into bytes, which does not change during the call.
    QString lastKey;
    while (true) {
        const qsizetype thisLineStart = lineStart;
        const bool complete = nextLine(line);
        if (!complete) {
            if (inSection)
                sections.push_back(std::move(current));
            error = QStringLiteral("the file ends early");
            break;
        }
        if (line.startsWith(kPfChecksumKey)) {
            if (inSection)
                sections.push_back(std::move(current));
            // The hash covers everything before the start of this line, the three header lines
            // included, so a change to the version or the product is noticed too.
            const QByteArray expected
                = QCryptographicHash::hash(QByteArrayView(bytes).first(thisLineStart), QCryptographicHash::Sha1)
                      .toHex();
            // The comparison is exact, with lower-case digits as toHex writes them. The second
            // condition demands that nothing follows: after the checksum's line feed, lineStart
            // equals the size of the file.
            parsed.bIntact = line.sliced(kPfChecksumKey.size()) == expected && lineStart >= bytes.size();
            if (!parsed.bIntact)
                error = QStringLiteral("its checksum does not match its contents");
            break;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) {
                error = QStringLiteral("a section title is broken");
                break;
            }
            // A section is stored when the next title, the checksum or the end of the file shows
            // that it is over.
            if (inSection)
                sections.push_back(std::move(current));
            const QString title = QString::fromUtf8(line.sliced(1, line.size() - 2));
            const qsizetype space = title.indexOf(QLatin1Char(' '));
            // "[layer 3]" gives the title "layer 3", then the kind "layer" and the argument "3".
            // "[project]" has no space and gets an empty argument.
            current = Section {space < 0 ? title : title.left(space), space < 0 ? QString() : title.mid(space + 1), {}};
            inSection = true;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        QString value;
        const QByteArrayView text = equals > 0 ? line.sliced(equals + 1) : QByteArrayView();
        // Most of the work of unescaping is avoided for a value without a backslash, which is
        // decoded straight from the bytes.
        if (text.contains('\\')) {
            if (!bPfUnescape(QString::fromUtf8(text), value)) {
                error = QStringLiteral("a line cannot be read");
                break;
            }
        } else {
            value = QString::fromUtf8(text);
        }
        // An entry needs a section before it and at least one character before the equals sign.
        // The first equals sign divides, so a value may hold more of them. An empty line fails
        // here as well, unlike in bParseSections.
        if (!inSection || equals <= 0) {
            error = QStringLiteral("a line cannot be read");
            break;
        }
        const QByteArrayView key = line.first(equals);
        if (key != lastKeyBytes) {
            lastKeyBytes = key;
            lastKey = QString::fromUtf8(key);
        }
        current.vAdd(lastKey, value);
    }
    parsed.vecSections = std::move(sections);
    return true;
}

namespace {

// Reads every section into the record; the file is intact and of this version.
void vPfApplyBody(const ParsedFile& parsed, CW_ProjectRecord& project)
{
    const QStringList loadable = qstrGetLoadableProjects(qstrGetProduct()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!loadable.contains(parsed.qstrProduct))
        vPfDamaged(QStringLiteral("it belongs to a product whose projects this program cannot open"));
    // The readers are picked by going through the table, so a section of an unknown kind would be
    // passed over in silence and lost at the next save. It is refused before anything is read.
    for (const Section& section : parsed.vecSections) {
        bool known = false;
        for (const PfCodec& codec : kPfCodecs)
            known = known || section.qstrKind == QLatin1String(codec.kind);
        if (!known)
            vPfDamaged(QStringLiteral("it holds an unknown section [%1]").arg(section.qstrKind));
    }
    vCheckCounts(parsed.vecSections);
    // A part recorded twice would be read twice, the later one silently winning; the readers
    // of the other kinds tell such a repeat themselves.
    std::set<std::tuple<QString, QString, QString>> once;
    for (const Section& section : parsed.vecSections) {
        const bool named
            = section.qstrKind == QLatin1String("tracking") || section.qstrKind == QLatin1String("stabilize");
        const bool single = named || section.qstrKind == QLatin1String("project")
            || section.qstrKind == QLatin1String("listing") || section.qstrKind == QLatin1String("clipuses")
            || section.qstrKind == QLatin1String("sparse");
        if (!single)
            continue;
        // Tracking and stabilize sections may repeat for one argument as long as their names
        // differ, so the name is part of what must be unique. For the other single kinds it stays
        // empty, and kind and argument decide.
        const QString name = named ? section.qstrValue(QStringLiteral("name"), QString()) : QString();
        // One without a name is told by its reader.
        if (named && name.isEmpty())
            continue;
        if (!once.emplace(section.qstrKind, section.qstrArgument, name).second)
            vPfDamaged(named ? QStringLiteral("\"%1\" in %2 is recorded twice").arg(name, section.qstrTitle())
                             : QStringLiteral("%1 is recorded twice").arg(section.qstrTitle()));
    }
    // The outer loop goes over the table and the inner one over the file: all sections of one kind
    // are read in file order before the next kind begins.
    for (const PfCodec& codec : kPfCodecs) {
        bool seen = false;
        for (const Section& section : parsed.vecSections) {
            if (section.qstrKind == QLatin1String(codec.kind)) {
                codec.read(section, project);
                seen = true;
            }
        }
        if (codec.required && !seen)
            vPfDamaged(QStringLiteral("it has no [%1] section").arg(QLatin1String(codec.kind)));
    }
    // The required clip row is satisfied by any clip; that one of them is number 1 has to be asked
    // separately.
    if (!project.mapClips.count(1))
        vPfDamaged(QStringLiteral("it has no main clip"));
    vPfCheckReferences(project);
}

[[noreturn]] void vPfNewerVersion(unsigned int version)
{
    throw CW_BadFile(__FILE__, __LINE__, "project file version " + std::to_string(version),
        "The project was written by a newer version of the program and cannot be opened.");
}

} // namespace

// Fills the record from a parsed file of exactly the current version. The record should come
// without clips, since a number already in it counts as recorded twice, and it may be partly
// filled when this throws. The notes tell what was adjusted or left out and may be null when
// nobody wants them.
void vApplyToRecord(const ParsedFile& parsed, CW_ProjectRecord& project, QStringList* notes)
{
    // The versions are compared before the checksum, so a file of another version is reported as
    // such even when its body could not be parsed here.
    if (parsed.uiVersion > kuiProjectFileVersion)
        vPfNewerVersion(parsed.uiVersion);
    if (parsed.uiVersion < kuiProjectFileVersion)
        throw CW_BadFile(__FILE__, __LINE__, "project file version " + std::to_string(parsed.uiVersion),
            "The project file is of an old format that cannot be opened.");
    if (!parsed.bIntact)
        vPfDamaged(QStringLiteral("it is incomplete or has been altered"));
    vPfApplyBody(parsed, project);
    QStringList fitted = qslFitFramesToClip(project);
    if (project.bColourSamplesLeftOut)
        fitted << QStringLiteral("the colour samples could not be read and were left out");
    if (notes)
        *notes = fitted;
}

// Returns false when bParse does not recognise the file and throws for a newer version. For the
// current version the whole file is read into a scratch record with all checks, so a damaged one
// throws here as it would on opening.
bool bReadHeader(const QByteArray& bytes, HeaderContents& header)
{
    header = HeaderContents();
    ParsedFile parsed;
    QString error;
    if (!bParse(bytes, parsed, error))
        return false;
    header.uiVersion = parsed.uiVersion;
    header.qstrProduct = parsed.qstrProduct;
    if (parsed.uiVersion > kuiProjectFileVersion)
        vPfNewerVersion(parsed.uiVersion);
    CW_ProjectRecord scratch;
    if (parsed.uiVersion < kuiProjectFileVersion) {
        // The opener refuses the version; it may still show what the file records.
        if (!parsed.bIntact)
            return true;
        // For an older version the body is tried and a failure is no error: the caller still gets
        // true with the version and the product, and the remaining fields stay at their defaults.
        try {
            vPfApplyBody(parsed, scratch);
        } catch (const CW_Exception&) {
            return true;
        }
    } else {
        vApplyToRecord(parsed, scratch);
    }
    header.bAbsoluteOutput = scratch.bOutputAbsolute;
    header.qstrOutputDirectory = scratch.qstrOutputDirectory;
    header.qstrSecondText = scratch.qstrSecondText;
    // The main clip leads the lists; the map keeps the rest in order.
    for (const auto& [id, base] : scratch.mapClips) {
        // The three lists are filled in step, so one index means the same clip in each. Clip 1
        // must exist and 0 is refused, so the lowest number in the map is the main clip.
        header.vecIds.push_back(id);
        header.vecBases.push_back(base);
        header.vecClips.push_back(scratch.mapClipFiles[id]);
    }
    return true;
}

// Joins folder, prefix, number and postfix into the path of one image. For a movie the number is
// ignored, so each frame gives the same path.
QString qstrClipFilePath(const CW_ClipInfo& clip, int number)
{
    QString index;
    // A movie's frames are all in its one file.
    if (clip.bMovie)
        return QDir(clip.qstrFolder).filePath(clip.qstrFileName + clip.qstrThirdPart);
    // With 4 digits, 7 becomes 0007 and 12345 stays 12345, as the width is a minimum. With 0
    // digits, 7 stays 7, and with -1 the index is left empty.
    if (clip.iThirdNumber > 0)
        index = QStringLiteral("%1").arg(number, clip.iThirdNumber, 10, QLatin1Char('0'));
    else if (clip.iThirdNumber == 0)
        index = QString::number(number);
    return QDir(clip.qstrFolder).filePath(clip.qstrFileName + index + clip.qstrThirdPart);
}

// Uses the project file's own writer, so the text is the clip's section exactly as a save would
// hold it. A number that is no clip of the project gives an empty string.
QString qstrClipAsWritten(const CW_ProjectRecord& project, CW_CLIP_ID clip)
{
    const auto it = project.mapClips.find(clip);
    if (it == project.mapClips.end())
        return QString();
    std::vector<Section> sections;
    vPfWriteClip(project, clip, it->second, sections);
    return qstrSectionsText(sections);
}

// The body without header lines or checksum, in the same form that baWrite gives. A caller that
// needs a header puts its own in front, as the layer script does.
QString qstrSectionsText(const std::vector<Section>& sections)
{
    QString text;
    for (const Section& section : sections) {
        text += qstrPfSectionTitle(section) + QLatin1Char('\n');
        for (const auto& [key, value] : section.vecEntries)
            text += key + QLatin1Char('=') + qstrPfEscape(value) + QLatin1Char('\n');
    }
    return text;
}

// The reader for text that has no checksum, used after the caller has taken off its own header. On
// false, error holds the reason and sections may hold what was read before the bad line, so the
// list is not to be used.
bool bParseSections(const QStringList& lines, std::vector<Section>& sections, QString& error)
{
    sections.clear();
    for (const QString& line : lines) {
        // Lets the text end in a line feed, which leaves an empty string after a split, and lets
        // sections be set apart by blank lines.
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                error = QStringLiteral("a section title is broken");
                return false;
            }
            const QString title = line.mid(1, line.size() - 2);
            const int space = title.indexOf(QLatin1Char(' '));
            sections.push_back(
                Section {space < 0 ? title : title.left(space), space < 0 ? QString() : title.mid(space + 1), {}});
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        QString value;
        // The test for a section comes first because back() below needs one. "name=a=b" is split
        // at the first equals sign into "name" and "a=b".
        if (sections.empty() || equals <= 0 || !bPfUnescape(line.mid(equals + 1), value)) {
            error = QStringLiteral("a line cannot be read");
            return false;
        }
        sections.back().vAdd(line.left(equals), value);
    }
    return true;
}

} // namespace standin::projectfile
