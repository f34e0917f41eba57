// Project file sections for the clip listing, the layers and each layer's parameters:
//
//   [listing]
//   use_timecode=0
//   next_layer=3
//   base_clips=2:1 3:1          derived clip:base clip, space separated
//   garbage_mattes=4
//   [layer 1]
//   name=Foreground
//   parameter_set=Foreground
//   [parameter 1]                one section per parameter of layer 1, in the set's order
//   name=Opacity
//   type=float                   bool, uchar, int, uint, float or double
//   static=0.75
//   lower=0
//   upper=1
//   key=10 0.5 linear            time value interpolation, one line per key, in time order
//
// Floating-point numbers are written with 17 significant digits, so they read back to the
// same bits; integers are written whole.
#include "files/ProjectFile.h"

#include "velmor.h"
#include "velmor/conceal.h"
#include "velmor/markup.h"
#include "velmor/matte.h"
#include "velmor/remove.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace standin::projectfile {

namespace {

// Names a section in error messages as it stands in the file: "[listing]" without an argument,
// "[parameter 1]" with one.
QString qstrPflTitle(const Section& section)
{
    return section.qstrArgument.isEmpty() ? QStringLiteral("[%1]").arg(section.qstrKind)
                                          : QStringLiteral("[%1 %2]").arg(section.qstrKind, section.qstrArgument);
}

// Shared by values, key times and tangents, so all of them keep their sign and bits in the same
// way.
QString qstrPflFloating(double value)
{
    // Qt prints a negative zero as "0".
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    return QString::number(value, 'g', 17);
}

// The writer stores this name and the readers compare against it, so changing one makes existing
// files unreadable. A type not tested for falls through to "double", so a new value type needs a
// branch of its own.
template <typename T> const char* pszPflTypeName()
{
    if constexpr (std::is_same<T, bool>::value)
        return "bool";
    else if constexpr (std::is_same<T, unsigned char>::value)
        return "uchar";
    else if constexpr (std::is_same<T, int>::value)
        return "int";
    else if constexpr (std::is_same<T, unsigned int>::value)
        return "uint";
    else if constexpr (std::is_same<T, float>::value)
        return "float";
    else
        return "double";
}

// A float is widened to double first. That is exact, so the 17 digits bring the same float back
// when bPflParseValue narrows it again.
template <typename T> QString qstrPflValue(T value)
{
    if constexpr (std::is_same<T, bool>::value)
        return value ? QStringLiteral("1") : QStringLiteral("0");
    else if constexpr (std::is_floating_point<T>::value)
        return qstrPflFloating(double(value));
    else
        return QString::number(value);
}

// Turns text into a value and tells whether it was valid. The value is assigned even on failure,
// so callers must test the result before they use it.
template <typename T> bool bPflParseValue(QStringView text, T& value)
{
    bool ok = false;
    if constexpr (std::is_same<T, bool>::value) {
        // Just the two texts qstrPflValue writes for a bool are taken; "true" or "2" is an error.
        ok = text == QLatin1String("0") || text == QLatin1String("1");
        value = text == QLatin1String("1");
    } else if constexpr (std::is_same<T, unsigned char>::value) {
        const unsigned int number = text.toUInt(&ok);
        // Parsed wide and then checked, since a plain cast would wrap: 300 would become 44 instead
        // of being refused.
        ok = ok && number <= std::numeric_limits<unsigned char>::max();
        value = static_cast<unsigned char>(number);
    } else if constexpr (std::is_same<T, int>::value) {
        value = text.toInt(&ok);
    } else if constexpr (std::is_same<T, unsigned int>::value) {
        value = text.toUInt(&ok);
    } else {
        double number = 0.0;
        ok = bReadDouble(text, number);
        // For a double this changes nothing, so the finiteness test below can fail for a float
        // only: 1e39 is finite as a double but not as a float. An infinity that was read as such
        // passes.
        value = T(number);
        // A finite number beyond a float's range would come back as infinity; no value
        // compares with "not a number", so no limit or key can be one.
        ok = ok && !std::isnan(number) && (std::isfinite(value) || !std::isfinite(number));
    }
    return ok;
}

// Reads one required value of a section. Callers use the result unchecked, which relies on
// vThrowDamaged not returning.
template <typename T> T tPflRead(const Section& section, const QString& key)
{
    T value {};
    if (!bPflParseValue(section.qstrValue(key), value))
        vThrowDamaged(QStringLiteral("\"%1\" in %2 is not a valid %3 value")
                          .arg(key, qstrPflTitle(section), pszPflTypeName<T>()));
    return value;
}

// Layer numbers stay far from the end of their type: a layer added later takes the next one.
constexpr int kiPflMaximumLayer = 1 << 30;

// Reads a clip number from 1 to 1073741824. Zero and anything that is not a plain unsigned number
// count as damage.
CW_CLIP_ID ePflClip(const QString& text)
{
    bool ok = false;
    const CW_CLIP_ID id = text.toUInt(&ok);
    if (!ok || id == 0 || id > (1u << 30))
        vThrowDamaged(QStringLiteral("[listing] names a clip without a valid number"));
    return id;
}

// These words must match the ones vecPflKeys compares with. A kind that is neither constant nor
// Bezier is written as linear.
const char* pszPflInterpolationName(Murn::Interpolation kind)
{
    switch (kind) {
    case Murn::Interpolation::Constant:
        return "constant";
    case Murn::Interpolation::Bezier:
        return "bezier";
    default:
        return "linear";
    }
}

// Writes the parameter as one section if its values are of type T, and tells whether it did.
// Callers chain the calls with || over the types they support. A false result leaves the list
// untouched, so the next type can be tried.
template <typename T>
bool bPflWriteNumeric(const Murn::ParameterWithoutType* parameter, int layer, std::vector<Section>& out,
    const QString& kind = QStringLiteral("parameter"))
{
    // The cast is the type test: a parameter of another value type gives null here, also for types
    // as close as int and unsigned int.
    const auto* numeric = dynamic_cast<const Murn::NumericParameter<T>*>(parameter);
    if (!numeric)
        return false;
    Section section {kind, QString::number(layer), {}};
    section.vAdd(QStringLiteral("name"), numeric->qstrGetName());
    section.vAdd(QStringLiteral("type"), QString::fromLatin1(pszPflTypeName<T>()));
    section.vAdd(QStringLiteral("static"), qstrPflValue(numeric->staticValue()));
    section.vAdd(QStringLiteral("lower"), qstrPflValue(numeric->lowerLimit()));
    section.vAdd(QStringLiteral("upper"), qstrPflValue(numeric->upperLimit()));
    // The keys go out in the order the parameter holds them. vecPflKeys refuses times that do not
    // rise, so that order has to be by time.
    for (const auto& key : numeric->vecGetKeys()) {
        QString text = QStringLiteral("%1 %2 %3")
                           .arg(qstrPflFloating(double(key.fTime)), qstrPflValue(key.value),
                               QString::fromLatin1(pszPflInterpolationName(key.eInterpolation)));
        // Tangents only where a key has them, so files without Bezier spans read as before.
        if (key.dInTime != 0.0 || key.dInValue != 0.0 || key.dOutTime != 0.0 || key.dOutValue != 0.0)
            text += QStringLiteral(" %1 %2 %3 %4")
                        .arg(qstrPflFloating(key.dInTime), qstrPflFloating(key.dInValue), qstrPflFloating(key.dOutTime),
                            qstrPflFloating(key.dOutValue));
        // A line has three parts without tangents and seven with them. One tangent number that is
        // not zero brings in all four, since the reader knows them by position.
        section.vAdd(QStringLiteral("key"), text);
    }
    // Left out when both sides are constant, which is what pairPflExtrapolation assumes for a
    // missing entry. If only one side differs, both are written.
    if (numeric->extrapolationBeforeKind() != Murn::Extrapolation::Constant
        || numeric->extrapolationAfterKind() != Murn::Extrapolation::Constant)
        section.vAdd(QStringLiteral("extrapolation"),
            QStringLiteral("%1 %2")
                .arg(int(numeric->extrapolationBeforeKind()))
                .arg(int(numeric->extrapolationAfterKind())));
    out.push_back(std::move(section));
    return true;
}

// One key as read from the file, held here until the whole section has been checked. The tangents
// stay zero for a line of three parts.
template <typename T> struct PflKey {
    float fTime;
    T value;
    Murn::Interpolation eInterpolation;
    // In time, in value, out time, out value.
    double adTangents[4] = {0.0, 0.0, 0.0, 0.0};
};

// The extrapolation kinds before and after the keys; both constant when the entry is absent.
std::pair<Murn::Extrapolation, Murn::Extrapolation> pairPflExtrapolation(const Section& section, const QString& name)
{
    std::pair<Murn::Extrapolation, Murn::Extrapolation> kinds {
        Murn::Extrapolation::Constant, Murn::Extrapolation::Constant};
    // The empty default makes a missing entry differ from a damaged one: missing means constant on
    // both sides, while unreadable text is an error.
    const QString text = section.qstrValue(QStringLiteral("extrapolation"), QString());
    if (text.isEmpty())
        return kinds;
    std::vector<QStringView> parts;
    vSplitParts(text, parts);
    double before = 0.0;
    double after = 0.0;
    // Only exactly 1 and 2 pass, so the casts below lose nothing: "1 2" is accepted, while "1.5
    // 2", "0 1" or a single number is damage.
    if (parts.size() != 2 || !bReadDouble(parts[0], before) || !bReadDouble(parts[1], after)
        || (before != 1.0 && before != 2.0) || (after != 1.0 && after != 2.0))
        vThrowDamaged(
            QStringLiteral("the extrapolation of \"%1\" in %2 cannot be read").arg(name, qstrPflTitle(section)));
    kinds.first = Murn::Extrapolation(int(before));
    kinds.second = Murn::Extrapolation(int(after));
    return kinds;
}

// The keys of a parameter's section, each checked against the limits and the order.
template <typename T>
std::vector<PflKey<T>> vecPflKeys(const Section& section, const QString& name, T lower, T upper)
{
    // The list is built apart from any parameter, so a bad line throws before anything in the
    // project has changed. The result may be empty and its times strictly rise.
    std::vector<PflKey<T>> keys;
    std::vector<QStringView> parts;
    for (const auto& [entryKey, text] : section.vecEntries) {
        if (entryKey != QLatin1String("key"))
            continue;
        // Tested before the line is parsed, so a section may hold exactly the maximum, and a
        // longer one stops at the first key too many.
        if (keys.size() >= std::size_t(kiMaximumKeysPerParameter))
            vThrowDamaged(QStringLiteral("\"%1\" in %2 has more than %3 keys")
                              .arg(name, qstrPflTitle(section))
                              .arg(kiMaximumKeysPerParameter));
        // The vector is reused for each line. Its views point into the section's own text, so they
        // must not outlive the section.
        vSplitParts(text, parts);
        PflKey<T> key {};
        double time = 0.0;
        // The part count is tested first, which guards the access to parts[0] here and, through
        // the throw below, to parts[1] and parts[2].
        const bool timeOk = (parts.size() == 3 || parts.size() == 7) && bReadDouble(parts[0], time);
        // Narrowed before the check, so a time that is finite as a double but too large for a
        // float is refused as unreadable.
        key.fTime = float(time);
        if (!timeOk || !std::isfinite(key.fTime) || !bPflParseValue(parts[1], key.value))
            vThrowDamaged(QStringLiteral("a key of \"%1\" in %2 cannot be read").arg(name, qstrPflTitle(section)));
        // The comparison is exact, including case. The fourth branch throws, so no key goes on
        // with an interpolation that was not read.
        if (parts[2] == QLatin1String("linear"))
            key.eInterpolation = Murn::Interpolation::Linear;
        else if (parts[2] == QLatin1String("constant"))
            key.eInterpolation = Murn::Interpolation::Constant;
        else if (parts[2] == QLatin1String("bezier"))
            key.eInterpolation = Murn::Interpolation::Bezier;
        else
            vThrowDamaged(QStringLiteral("a key of \"%1\" in %2 has an unknown interpolation \"%3\"")
                              .arg(name, qstrPflTitle(section), parts[2].toString()));
        // Key times are frames; none lies beyond the longest clip. Told of the number written,
        // which the float it is kept in may round down onto the bound.
        if (std::fabs(time) > double(kuiMaximumFrames))
            vThrowDamaged(QStringLiteral("a key of \"%1\" in %2 is out of range").arg(name, qstrPflTitle(section)));
        // A value equal to a limit is allowed. The parser has already refused "not a number",
        // which would slip through both comparisons.
        if (key.value < lower || key.value > upper)
            vThrowDamaged(
                QStringLiteral("a key of \"%1\" in %2 is outside its limits").arg(name, qstrPflTitle(section)));
        // Tangents reach no further than the longest clip in time; their values are finite.
        for (std::size_t i = 3; i < parts.size(); ++i) {
            // Parts 3 to 6 become tangents 0 to 3. Odd parts, 3 and 5, are times and have the
            // frame bound; even parts, 4 and 6, are values and need only be finite.
            double& tangent = key.adTangents[i - 3];
            if (!bReadDouble(parts[i], tangent) || !std::isfinite(tangent)
                || (i % 2 == 1 && std::fabs(tangent) > double(kuiMaximumFrames)))
                vThrowDamaged(
                    QStringLiteral("a key tangent of \"%1\" in %2 cannot be read").arg(name, qstrPflTitle(section)));
        }
        // Compared as floats, the form in which the keys are kept: 10 and 10.00000001 both become
        // 10, so the second is refused like a repeated time. The negated form would also refuse a
        // time that does not compare.
        if (!keys.empty() && !(key.fTime > keys.back().fTime))
            vThrowDamaged(QStringLiteral("the keys of \"%1\" in %2 are out of order").arg(name, qstrPflTitle(section)));
        keys.push_back(key);
    }
    return keys;
}

// Hands checked keys to a parameter and replaces whatever keys it had. An empty list is passed on
// too, so the extrapolation is set even for a parameter without keys. Nothing is checked here; the
// list must come from vecPflKeys.
template <typename T>
void vPflApplyKeys(Murn::NumericParameter<T>& parameter, const std::vector<PflKey<T>>& keys,
    std::pair<Murn::Extrapolation, Murn::Extrapolation> extrapolation)
{
    // The keys were checked in order: they go in as one list, in one pass over them.
    std::vector<typename Murn::NumericParameter<T>::Key> list;
    list.reserve(keys.size());
    for (const PflKey<T>& key : keys)
        list.push_back({key.fTime, key.value, key.eInterpolation, key.adTangents[0], key.adTangents[1],
            key.adTangents[2], key.adTangents[3]});
    parameter.vReplaceKeys(std::move(list), extrapolation.first, extrapolation.second);
}

// Builds a new parameter of a layer's main set from its section, limits included. bPflApplyNumeric
// is the counterpart for sets whose parameters already exist.
template <typename T>
void vPflReadNumeric(const Section& section, const QString& name, CW_LayerParameterSet& parameters)
{
    // All three entries have to be readable as T before they are compared with each other.
    const T staticValue = tPflRead<T>(section, QStringLiteral("static"));
    const T lower = tPflRead<T>(section, QStringLiteral("lower"));
    const T upper = tPflRead<T>(section, QStringLiteral("upper"));
    // A parameter keeps its values within its limits; the file holds them so.
    if (lower > upper)
        vThrowDamaged(QStringLiteral("the lower limit of \"%1\" in %2 is above its upper limit")
                          .arg(name, qstrPflTitle(section)));
    // Both ends are included: with limits 0 and 1, the values 0, 0.75 and 1 pass and 1.5 is
    // refused.
    if (staticValue < lower || staticValue > upper)
        vThrowDamaged(
            QStringLiteral("the value of \"%1\" in %2 is outside its limits").arg(name, qstrPflTitle(section)));

    // Every key is checked before the parameter joins the set.
    const std::vector<PflKey<T>> keys = vecPflKeys<T>(section, name, lower, upper);
    // Read before the parameter is added, so a damaged entry here leaves the set without a
    // half-filled parameter.
    const auto extrapolation = pairPflExtrapolation(section, name);
    // The set keeps the parameter; the pointer is used only to put the keys in.
    auto* parameter = parameters.pAddNumeric<T>(name, staticValue, lower, upper);
    vPflApplyKeys(*parameter, keys, extrapolation);
}

// A tracking parameter exists with the layer; the file gives its values, within the
// parameter's own limits.
template <typename T> bool bPflApplyNumeric(const Section& section, const QString& name, Murn::ParameterWithoutType* p)
{
    // A false result means that the parameter holds another type and the caller should try the
    // next one. Damage in the section is thrown instead, so the two cases stay apart.
    auto* parameter = dynamic_cast<Murn::NumericParameter<T>*>(p);
    if (!parameter)
        return false;
    // The file must name the parameter's own type. A section marked "int" is refused for a float
    // parameter, not converted, even if its numbers would fit.
    if (section.qstrValue(QStringLiteral("type")) != QLatin1String(pszPflTypeName<T>()))
        vThrowDamaged(QStringLiteral("\"%1\" in %2 has the wrong value type").arg(name, qstrPflTitle(section)));
    const T staticValue = tPflRead<T>(section, QStringLiteral("static"));
    // The limits come from the parameter. The section's own lower and upper entries are not read
    // here, so a file cannot widen the range.
    if (staticValue < parameter->lowerLimit() || staticValue > parameter->upperLimit())
        vThrowDamaged(
            QStringLiteral("the value of \"%1\" in %2 is outside its limits").arg(name, qstrPflTitle(section)));
    const std::vector<PflKey<T>> keys
        = vecPflKeys<T>(section, name, parameter->lowerLimit(), parameter->upperLimit());
    const auto extrapolation = pairPflExtrapolation(section, name);
    // Value, keys and extrapolation have all passed by now, so the parameter is changed completely
    // or not at all.
    parameter->setStaticValue(staticValue);
    vPflApplyKeys(*parameter, keys, extrapolation);
    return true;
}

// Finds a layer by its number, or gives null. The pointer leads into vecLayers and may dangle once
// a layer is added, so it must not be kept across vReadLayer.
standin::LayerRecord* pPflLayer(CW_ProjectRecord& project, int id)
{
    for (standin::LayerRecord& layer : project.vecLayers) {
        if (layer.iID == id)
            return &layer;
    }
    return nullptr;
}

} // namespace

void vWriteListing(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // The section has no argument, as a project has one listing. Both lists are written even when
    // they are empty.
    Section section {QStringLiteral("listing"), QString(), {}};
    section.vAdd(QStringLiteral("use_timecode"), QString::number(project.bUseTimeCode ? 1 : 0));
    section.vAdd(QStringLiteral("next_layer"), QString::number(project.iNextLayerID));
    QStringList pairs;
    // The derived clip stands before the colon and its base after it; vReadListing takes them in
    // the same order.
    for (const auto& [derived, base] : project.mapBaseClips)
        pairs << QStringLiteral("%1:%2").arg(derived).arg(base);
    section.vAdd(QStringLiteral("base_clips"), pairs.join(QLatin1Char(' ')));
    QStringList mattes;
    for (const CW_CLIP_ID clip : project.setGarbageMatteClips)
        mattes << QString::number(clip);
    section.vAdd(QStringLiteral("garbage_mattes"), mattes.join(QLatin1Char(' ')));
    out.push_back(std::move(section));
}

void vReadListing(const Section& section, CW_ProjectRecord& project)
{
    // The values are put straight into the project, so a throw further down leaves it partly
    // filled.
    project.bUseTimeCode = section.bValue(QStringLiteral("use_timecode"));
    const int nextLayer = section.iValue(QStringLiteral("next_layer"));
    if (nextLayer < 1 || nextLayer > kiPflMaximumLayer)
        vThrowDamaged(QStringLiteral("[listing] has no valid next layer number"));
    // Layers read later raise it past their own numbers.
    project.iNextLayerID = std::max(project.iNextLayerID, nextLayer);

    // Empty parts are skipped, so an empty entry gives no pairs, and extra spaces do no harm.
    for (const QString& pair :
        section.qstrValue(QStringLiteral("base_clips")).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ids = pair.split(QLatin1Char(':'));
        // Empty parts are kept in this split: "2:" still gives two, and ePflClip then refuses the
        // empty second one. "2" and "2:1:3" fail here.
        if (ids.size() != 2)
            vThrowDamaged(QStringLiteral("a base clip in [listing] cannot be read"));
        const CW_CLIP_ID derived = ePflClip(ids[0]);
        const CW_CLIP_ID base = ePflClip(ids[1]);
        if (derived == base)
            vThrowDamaged(QStringLiteral("[listing] makes clip %1 its own base clip").arg(derived));
        // emplace() keeps the first base and reports false for a second one, which is how the
        // duplicate is noticed.
        if (!project.mapBaseClips.emplace(derived, base).second)
            vThrowDamaged(QStringLiteral("[listing] gives clip %1 two base clips").arg(derived));
    }
    // A clip named twice is simply inserted again and is no error, unlike a repeated base clip.
    for (const QString& clip :
        section.qstrValue(QStringLiteral("garbage_mattes")).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        project.setGarbageMatteClips.insert(ePflClip(clip));
}

void vWriteLayers(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // Sections follow the order of vecLayers, and vReadLayer appends, so the layer order survives
    // as long as the sections are read in file order.
    for (const standin::LayerRecord& layer : project.vecLayers) {
        Section section {QStringLiteral("layer"), QString::number(layer.iID), {}};
        section.vAdd(QStringLiteral("name"), layer.qstrName);
        // A layer without a parameter set writes its own name here, the same fallback that
        // vReadLayer uses when the entry is missing.
        section.vAdd(
            QStringLiteral("parameter_set"), layer.pParameters ? layer.pParameters->qstrGetName() : layer.qstrName);
        out.push_back(std::move(section));
    }
}

// Adds one layer with an empty main set. It has to run before the layer's parameter, tracking and
// notes sections are read, since those look the layer up by number and fail if it is not there.
void vReadLayer(const Section& section, CW_ProjectRecord& project)
{
    bool ok = false;
    const int id = section.qstrArgument.toInt(&ok);
    // The number identifies the layer in every other section about it, so it must be readable and
    // at least 1.
    if (!ok || id < 1)
        vThrowDamaged(QStringLiteral("a layer has no valid number"));
    if (pPflLayer(project, id))
        vThrowDamaged(QStringLiteral("layer %1 is recorded twice").arg(id));
    // A layer added after opening takes the number after the highest one.
    if (id > kiPflMaximumLayer)
        vThrowDamaged(QStringLiteral("layer %1 has too high a number").arg(id));
    // Filled in as a local and moved into the project last, so an entry that cannot be read adds
    // no half-made layer.
    standin::LayerRecord layer;
    layer.iID = id;
    layer.qstrName = section.qstrValue(QStringLiteral("name"));
    layer.pParameters
        = std::make_unique<CW_LayerParameterSet>(section.qstrValue(QStringLiteral("parameter_set"), layer.qstrName));
    // Made at once, so vReadTrackingParameter finds its parameters already there. The stabilize,
    // remove and conceal sets are made when their first section is read.
    layer.pTracking = std::make_unique<CW_TrackingParameterSet>(layer.qstrName);
    project.vecLayers.push_back(std::move(layer));
    // The larger of the two is kept, so the order of the sections does not matter: layers 5 and
    // then 2 leave 6 as the next number, unless the listing gave a higher one.
    project.iNextLayerID = std::max(project.iNextLayerID, id + 1);
}

void vWriteLayerParameters(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    for (const standin::LayerRecord& layer : project.vecLayers) {
        if (!layer.pParameters)
            continue;
        for (const Murn::ParameterWithoutType* parameter : layer.pParameters->vecGetParameters()) {
            // The chain stops at the first type that fits, so a parameter gives one section at
            // most. A type added here also needs a branch in vReadLayerParameter.
            const bool written = bPflWriteNumeric<bool>(parameter, layer.iID, out)
                || bPflWriteNumeric<unsigned char>(parameter, layer.iID, out)
                || bPflWriteNumeric<int>(parameter, layer.iID, out)
                || bPflWriteNumeric<unsigned int>(parameter, layer.iID, out)
                || bPflWriteNumeric<float>(parameter, layer.iID, out)
                || bPflWriteNumeric<double>(parameter, layer.iID, out);
            // Saving without it would lose it on the next open.
            if (!written)
                throw CW_Exception(QStringLiteral("The project cannot be saved: the parameter \"%1\" of layer \"%2\" "
                                                  "is of a kind the project file cannot hold.")
                                       .arg(parameter->qstrGetName(), layer.qstrName)
                                       .toStdString(),
                    "vWriteLayerParameters: parameter of unknown kind");
        }
    }
}

// Recreates one parameter of a layer's main set. The set starts empty, so the file decides which
// parameters it has, in the order of their sections.
void vReadLayerParameter(const Section& section, CW_ProjectRecord& project)
{
    bool ok = false;
    const int id = section.qstrArgument.toInt(&ok);
    // An argument that is not a number and a number no layer has both end as null and get the same
    // message.
    standin::LayerRecord* layer = ok ? pPflLayer(project, id) : nullptr;
    if (!layer || !layer->pParameters)
        vThrowDamaged(QStringLiteral("%1 belongs to no layer").arg(qstrPflTitle(section)));
    const QString name = section.qstrValue(QStringLiteral("name"));
    // Adding a parameter of a name in use would silently replace the first one.
    if (layer->pParameters->pFind(name))
        vThrowDamaged(QStringLiteral("parameter \"%1\" of layer %2 is recorded twice").arg(name).arg(id));

    // The type named in the file chooses the template to read with, since there is no existing
    // parameter to ask.
    const QString type = section.qstrValue(QStringLiteral("type"));
    CW_LayerParameterSet& parameters = *layer->pParameters;
    if (type == QLatin1String(pszPflTypeName<bool>()))
        vPflReadNumeric<bool>(section, name, parameters);
    else if (type == QLatin1String(pszPflTypeName<unsigned char>()))
        vPflReadNumeric<unsigned char>(section, name, parameters);
    else if (type == QLatin1String(pszPflTypeName<int>()))
        vPflReadNumeric<int>(section, name, parameters);
    else if (type == QLatin1String(pszPflTypeName<unsigned int>()))
        vPflReadNumeric<unsigned int>(section, name, parameters);
    else if (type == QLatin1String(pszPflTypeName<float>()))
        vPflReadNumeric<float>(section, name, parameters);
    else if (type == QLatin1String(pszPflTypeName<double>()))
        vPflReadNumeric<double>(section, name, parameters);
    else
        vThrowDamaged(
            QStringLiteral("\"%1\" in %2 has an unknown value type \"%3\"").arg(name, qstrPflTitle(section), type));
}

namespace {

// A module's parameters of every layer (as setOf gives them; null: none), as far as they
// differ from a new layer's: the rest reads back as new.
template <typename Set, typename SetOf>
void vPflWriteModuleParameters(const CW_ProjectRecord& project, std::vector<Section>& out, const QString& kind,
    const char* module, SetOf setOf)
{
    // A new set serves as the yardstick. Its parameters are matched by name, not by position.
    const Set defaults {QString()};
    for (const standin::LayerRecord& layer : project.vecLayers) {
        // A null set writes nothing for this layer, so a set made on demand stays absent after
        // reading.
        const Set* set = setOf(layer);
        if (!set)
            continue;
        for (const Murn::ParameterWithoutType* parameter : set->vecGetParameters()) {
            const auto* numeric = dynamic_cast<const Murn::NumericParameterWithoutType*>(parameter);
            const auto* fresh
                = dynamic_cast<const Murn::NumericParameterWithoutType*>(defaults.pFind(parameter->qstrGetName()));
            // A parameter with keys is written even if its value at time 0 equals the new one's.
            // One that is not numeric, or has no namesake in the new set, is not skipped either
            // and goes on to the writers below.
            if (numeric && fresh && numeric->uiGetKeyCount() == 0 && numeric->dGetValueAt(0.0f) == fresh->dGetValueAt(0.0f))
                continue;
            // These are the types vPflReadModuleParameter tries. A type added to one list belongs
            // in the other too, or what is saved could not be read back.
            const bool written = bPflWriteNumeric<bool>(parameter, layer.iID, out, kind)
                || bPflWriteNumeric<int>(parameter, layer.iID, out, kind)
                || bPflWriteNumeric<unsigned int>(parameter, layer.iID, out, kind)
                || bPflWriteNumeric<float>(parameter, layer.iID, out, kind)
                || bPflWriteNumeric<double>(parameter, layer.iID, out, kind);
            if (!written)
                throw CW_Exception(std::string("The project cannot be saved: a ") + module
                        + " parameter is of a kind the project file cannot hold.",
                    "vPflWriteModuleParameters: parameter of unknown kind");
        }
    }
}

// One parameter of a layer's module set (as setOf gives it, made when needed).
template <typename SetOf>
void vPflReadModuleParameter(const Section& section, CW_ProjectRecord& project, const char* module, SetOf setOf)
{
    bool ok = false;
    const int id = section.qstrArgument.toInt(&ok);
    standin::LayerRecord* layer = ok ? pPflLayer(project, id) : nullptr;
    // setOf is called only for a layer that exists, and it may create the set. That happens before
    // the name is checked.
    Murn::ParameterSet* set = layer ? setOf(*layer) : nullptr;
    if (!set)
        vThrowDamaged(QStringLiteral("%1 belongs to no layer").arg(qstrPflTitle(section)));
    const QString name = section.qstrValue(QStringLiteral("name"));
    // Nothing is added to the set here: the module defines its parameters, and a name it does not
    // know is damage. vReadLayerParameter does the opposite and creates what the file names.
    Murn::ParameterWithoutType* parameter = set->pFind(name);
    if (!parameter)
        vThrowDamaged(QStringLiteral("%1 names no %2 parameter \"%3\"")
                          .arg(qstrPflTitle(section), QLatin1String(module), name));
    // At most one call applies the section. A parameter whose type differs from the file's throws
    // inside its call, so false from all five means a parameter of some other kind.
    const bool applied = bPflApplyNumeric<bool>(section, name, parameter)
        || bPflApplyNumeric<int>(section, name, parameter) || bPflApplyNumeric<unsigned int>(section, name, parameter)
        || bPflApplyNumeric<float>(section, name, parameter) || bPflApplyNumeric<double>(section, name, parameter);
    if (!applied)
        vThrowDamaged(QStringLiteral("\"%1\" in %2 cannot be read").arg(name, qstrPflTitle(section)));
}

} // namespace

void vWriteTrackingParameters(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // The section kind is also what the reading side goes by; the second word appears only in
    // messages. The lambda lends the pointer and the layer keeps the set.
    vPflWriteModuleParameters<CW_TrackingParameterSet>(project, out, QStringLiteral("tracking"), "tracking",
        [](const standin::LayerRecord& layer) { return layer.pTracking.get(); });
}

void vReadTrackingParameter(const Section& section, CW_ProjectRecord& project)
{
    // The set was made together with the layer in vReadLayer, so nothing is created here.
    vPflReadModuleParameter(
        section, project, "tracking", [](standin::LayerRecord& layer) { return layer.pTracking.get(); });
}

void vWriteStabilizeParameters(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // A layer that has no stabilize set gives null and is passed over.
    vPflWriteModuleParameters<CW_StabilizeParameterSet>(project, out, QStringLiteral("stabilize"), "stabilize",
        [](const standin::LayerRecord& layer) { return layer.pStabilize.get(); });
}

void vReadStabilizeParameter(const Section& section, CW_ProjectRecord& project)
{
    vPflReadModuleParameter(section, project, "stabilize", [](standin::LayerRecord& layer) {
        // The first section for a layer creates the set with its new values, and later ones find
        // it. Parameters the file leaves out therefore keep those values, which is what allows the
        // writer to skip them.
        if (!layer.pStabilize)
            layer.pStabilize = std::make_unique<CW_StabilizeParameterSet>(layer.qstrName);
        return layer.pStabilize.get();
    });
}

void vWriteRemoveParameters(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // Only what differs from a new set is written, so a layer whose remove set is unchanged leaves
    // no section and comes back without a set.
    vPflWriteModuleParameters<CW_RemoveParameterSet>(project, out, QStringLiteral("remove"), "remove",
        [](const standin::LayerRecord& layer) { return layer.pRemove.get(); });
}

void vReadRemoveParameter(const Section& section, CW_ProjectRecord& project)
{
    vPflReadModuleParameter(section, project, "remove", [](standin::LayerRecord& layer) {
        // Created only if absent, since a new set for each section would throw away the parameters
        // read before. The layer holds the owning pointer, so the raw one returned stays valid.
        if (!layer.pRemove)
            layer.pRemove = std::make_shared<CW_RemoveParameterSet>(layer.qstrName);
        return layer.pRemove.get();
    });
}

void vWriteConcealParameters(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // The set type given here also supplies the new values to compare with, so it must be the type
    // the lambda returns.
    vPflWriteModuleParameters<CW_ConcealParameterSet>(project, out, QStringLiteral("conceal"), "conceal",
        [](const standin::LayerRecord& layer) { return layer.pConceal.get(); });
}

void vReadConcealParameter(const Section& section, CW_ProjectRecord& project)
{
    vPflReadModuleParameter(section, project, "conceal", [](standin::LayerRecord& layer) {
        // As with the other sets made on demand, the remaining parameters start from a new set's
        // values.
        if (!layer.pConceal)
            layer.pConceal = std::make_shared<CW_ConcealParameterSet>(layer.qstrName);
        return layer.pConceal.get();
    });
}

void vWriteMatteParameters(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    // Reads pMatte directly, so saving does not create a matte set for a layer without one.
    vPflWriteModuleParameters<CW_MatteParameterSet>(project, out, QStringLiteral("matte"), "matte",
        [](const standin::LayerRecord& layer) { return layer.pMatte.get(); });
}

void vReadMatteParameter(const Section& section, CW_ProjectRecord& project)
{
    // The set comes from a shared helper instead of being made here. If it gave null, the section
    // would be reported as belonging to no layer.
    vPflReadModuleParameter(
        section, project, "matte", [](standin::LayerRecord& layer) { return standin::pLayerMatteParameters(layer); });
}

void vWriteMarkUps(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    for (const standin::LayerRecord& layer : project.vecLayers) {
        // A missing set and empty notes are treated alike, and neither leaves a section.
        const QString notes = layer.pMarkUp ? layer.pMarkUp->pNotes->staticValue() : QString();
        if (notes.isEmpty())
            continue;
        // The argument has two words, as layers and clips are numbered separately: "layer 2" and
        // "clip 2" are different owners.
        Section section {QStringLiteral("markup"), QStringLiteral("layer %1").arg(layer.iID), {}};
        section.vAdd(QStringLiteral("notes"), notes);
        out.push_back(std::move(section));
    }
    for (const auto& [clip, set] : project.mapClipMarkUps) {
        const QString notes = set ? set->pNotes->staticValue() : QString();
        // Notes of a clip no longer in the project are dropped. vReadMarkUp refuses a section
        // whose clip it cannot find, so writing them would make the file unreadable.
        if (notes.isEmpty() || !project.mapClips.count(clip))
            continue;
        Section section {QStringLiteral("markup"), QStringLiteral("clip %1").arg(clip), {}};
        section.vAdd(QStringLiteral("notes"), notes);
        out.push_back(std::move(section));
    }
}

// Puts notes back on a layer or a clip. Both must already be in the project, so these sections are
// read after those that create them.
void vReadMarkUp(const Section& section, CW_ProjectRecord& project)
{
    const QStringList parts = section.qstrArgument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The flag first says that there are two words and then, through toInt(), that the second is a
    // number. With any other word count the conversion is not tried.
    bool ok = parts.size() == 2;
    const int id = ok ? parts[1].toInt(&ok) : 0;
    const QString notes = section.qstrValue(QStringLiteral("notes"));
    // The length counts UTF-16 units, so a character outside the basic plane counts as two.
    if (notes.size() > kiMaximumNotesLength)
        vThrowDamaged(QStringLiteral("%1 holds notes longer than %2 characters")
                          .arg(qstrPflTitle(section))
                          .arg(kiMaximumNotesLength));
    // Stays null for an unknown word, a bad number or an owner that does not exist, so the one
    // check below covers every case.
    CW_MarkUpParameterSet* set = nullptr;
    if (ok && parts[0] == QLatin1String("layer")) {
        if (standin::LayerRecord* layer = pPflLayer(project, id))
            set = standin::pMarkUpSetOf(*layer);
    } else if (ok && parts[0] == QLatin1String("clip") && id > 0 && project.mapClips.count(CW_CLIP_ID(id))) {
        // Reached only with a number above zero that mapClips holds, so a negative number never
        // gets to the cast and no set is made for an unknown clip.
        set = standin::pClipMarkUpSetOf(project, CW_CLIP_ID(id));
    }
    if (!set)
        vThrowDamaged(QStringLiteral("%1 belongs to no layer or clip").arg(qstrPflTitle(section)));
    // Replaces any notes the set already had.
    set->pNotes->setStaticValue(notes);
}

} // namespace standin::projectfile
