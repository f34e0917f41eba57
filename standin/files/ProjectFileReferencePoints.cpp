// Project file sections for each layer's reference points:
//
//   [refpoints 1]                          layer 1
//   point=2 0 12 0.25 0.5                  corner offset master-frame plane-x plane-y, offsets in order
//   setting=2 0 search_x 15 10 20 linear   corner offset name static-value, then time value
//                                          interpolation per key; search_x, search_y,
//                                          motion_x and motion_y for every point
//   key=2 0 12 104.5 33.25                 corner offset frame x y
//   active=2 0 0                           corner frame offset: from that frame on
//   current=2 0                            the current point; -1 -1 for none
//
// Every number is checked against what it may be before the points join the layer.
#include "files/ProjectFile.h"
#include "model/ReferencePoints.h"

#include <cmath>

namespace standin::projectfile {

namespace {

// Offsets run from 0 to 9999. A point line must carry the offset equal to the list's present size,
// so a corner's list cannot grow past 10000 points.
constexpr int kiPfrMaximumPoints = 10000;
// This bounds the magnitude of plane and key positions, so -1e7 and 1e7 are both still accepted.
// Key times of a setting are held to the longest clip instead.
constexpr double kdPfrMaximumCoordinate = 1e7;

// The index is shared with the table in pPfrSetting, so the two orders must stay the same. The
// words themselves stand in saved files: renaming one makes the reader refuse files that hold the
// old word.
const char* const kPfrSettings[4] = {"search_x", "search_y", "motion_x", "motion_y"};

// Seventeen significant digits tell any two doubles apart, so a coordinate does not drift over
// repeated saves. 0.1 goes out as 0.10000000000000001, while 0.25 stays 0.25.
QString qstrPfrNumber(double value)
{
    return QString::number(value, 'g', 17);
}

// Turns an index of kPfrSettings into the parameter it names, so that writer and reader can loop
// over the four. The index must be 0 to 3, as nothing here checks it, and the pointer lives only
// as long as the settings passed in.
Murn::NumericParameter<unsigned int>* pPfrSetting(ReferencePointSettings& settings, int which)
{
    Murn::NumericParameter<unsigned int>* const all[4]
        = {&settings.searchX, &settings.searchY, &settings.maxMotionX, &settings.maxMotionY};
    return all[which];
}

// A whole number within its bounds, or the section is damaged.
long long iPfrWhole(QStringView text, long long lowest, long long highest, const Section& section, const char* what)
{
    // Empty text, text that is no number and a number too large for long long all clear ok, so
    // they end in the same refusal as a value outside the bounds. Both bounds are inclusive, and
    // callers rely on them when they narrow the result to int or unsigned.
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < lowest || value > highest)
        vThrowDamaged(QStringLiteral("a %1 in %2 is out of range").arg(QLatin1String(what), section.qstrTitle()));
    return value;
}

double dPfrNumber(QStringView text, double bound, const Section& section)
{
    double value = 0.0;
    const bool ok = bReadDouble(text, value);
    // A NaN compares false with every bound, so the magnitude test alone would let it through; the
    // isfinite test is what stops it.
    if (!ok || !std::isfinite(value) || std::fabs(value) > bound)
        vThrowDamaged(QStringLiteral("a coordinate in %1 cannot be read").arg(section.qstrTitle()));
    return value;
}

} // namespace

// Appends one section for each layer that has points. Its entries are grouped as points, settings,
// keys, active points and the current point, because the reader looks up every named point among
// those it has already read.
void vWriteReferencePoints(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    for (const LayerRecord& layer : project.vecLayers) {
        // A layer without points gets no section at all, and reading the file back then leaves
        // that layer untouched.
        if (!layer.pAdjustTrack || layer.pAdjustTrack->points().bEmpty())
            continue;
        const ReferencePoints& points = layer.pAdjustTrack->points();
        Section section {QStringLiteral("refpoints"), QString::number(layer.iID), {}};
        // Settings and keys are gathered on the side while the point lines go straight into the
        // section, so one pass over the points still yields the grouped order.
        std::vector<std::pair<QString, QString>> settings;
        std::vector<std::pair<QString, QString>> keys;
        for (int c = 0; c < 4; ++c) {
            // Counting up from 0 gives the offsets in the unbroken order the reader insists on.
            for (std::size_t o = 0; o < points.aCorners[std::size_t(c)].size(); ++o) {
                const ReferencePoint& point = points.aCorners[std::size_t(c)][o];
                const QString id = QStringLiteral("%1 %2").arg(c).arg(o);
                section.vAdd(QStringLiteral("point"),
                    QStringLiteral("%1 %2 %3 %4")
                        .arg(id)
                        .arg(point.iMasterFrame)
                        .arg(qstrPfrNumber(point.ptPlane.x()), qstrPfrNumber(point.ptPlane.y())));
                // A point without settings of its own is written with the values of a newly made
                // set, so every point has four setting lines. The object is declared outside the
                // inner loop because own may refer to it until the last of the four is written.
                ReferencePointSettings fresh;
                ReferencePointSettings& own = point.pSettings ? *point.pSettings : fresh;
                for (int s = 0; s < 4; ++s) {
                    const auto* parameter = pPfrSetting(own, s);
                    QStringList parts {id, QLatin1String(kPfrSettings[s]), QString::number(parameter->staticValue())};
                    // Each key adds three parts to the four fixed ones, so a setting with two keys
                    // has ten parts. Any interpolation other than Constant is written as linear.
                    for (const auto& key : parameter->vecGetKeys())
                        parts << qstrPfrNumber(key.fTime) << QString::number(key.value)
                              << (key.eInterpolation == Murn::Interpolation::Constant ? QStringLiteral("constant")
                                                                                       : QStringLiteral("linear"));
                    settings.emplace_back(QStringLiteral("setting"), parts.join(QLatin1Char(' ')));
                }
                for (const auto& [frame, at] : point.mapKeys)
                    keys.emplace_back(QStringLiteral("key"),
                        QStringLiteral("%1 %2 %3 %4").arg(id).arg(frame).arg(qstrPfrNumber(at.x()), qstrPfrNumber(at.y())));
            }
        }
        // The points are already in the section, so the settings and then the keys land behind
        // them.
        section.vecEntries.insert(section.vecEntries.end(), settings.begin(), settings.end());
        section.vecEntries.insert(section.vecEntries.end(), keys.begin(), keys.end());
        for (int c = 0; c < 4; ++c)
            for (const auto& [frame, offset] : points.aActive[std::size_t(c)])
                section.vAdd(QStringLiteral("active"), QStringLiteral("%1 %2 %3").arg(c).arg(frame).arg(offset));
        // Written even when no point is current. The reader does not demand the line: without it
        // the fields keep what a new ReferencePoints starts with.
        section.vAdd(QStringLiteral("current"), QStringLiteral("%1 %2").arg(points.iCurrentCorner).arg(points.iCurrentOffset));
        out.push_back(std::move(section));
    }
}

// Builds a complete set of points aside and hands it to the layer only at the end, so a section
// refused half-way leaves the layer's points as they were. The layer must already be in the
// record, and point lines must come before the lines that name them.
void vReadReferencePoints(const Section& section, CW_ProjectRecord& project)
{
    bool ok = false;
    const int id = section.qstrArgument.toInt(&ok);
    // An argument that is not a number and an id that no layer has both give a null layer, and so
    // the same message.
    LayerRecord* layer = ok ? pFindLayer(project, id) : nullptr;
    if (!layer)
        vThrowDamaged(QStringLiteral("%1 belongs to no layer").arg(section.qstrTitle()));
    // The track may exist with an empty set of points; only points already present mean that a
    // second section names this layer.
    if (layer->pAdjustTrack && !layer->pAdjustTrack->points().bEmpty())
        vThrowDamaged(QStringLiteral("the reference points of layer %1 are recorded twice").arg(id));

    ReferencePoints points;
    // The point a line names, which must have been given before.
    auto point = [&](const std::vector<QStringView>& parts) -> ReferencePoint& {
        // Callers check the number of parts first, since the first two are read here unchecked.
        // The reference points into a corner's list and would dangle once another point is added
        // to it, so it must not be kept beyond the current line.
        const int corner = int(iPfrWhole(parts[0], 0, 3, section, "corner"));
        const int offset = int(iPfrWhole(parts[1], 0, kiPfrMaximumPoints - 1, section, "point"));
        if (!points.bHasPoint(corner, offset))
            vThrowDamaged(QStringLiteral("%1 names a point it does not hold").arg(section.qstrTitle()));
        return points.aCorners[std::size_t(corner)][std::size_t(offset)];
    };
    bool current = false;
    std::vector<QStringView> parts;
    for (const auto& [key, text] : section.vecEntries) {
        // The parts are views into this entry's text and own nothing, so they are valid only while
        // this entry is being handled.
        vSplitParts(text, parts);
        if (key == QLatin1String("point")) {
            if (parts.size() != 5)
                vThrowDamaged(QStringLiteral("a point of %1 cannot be read").arg(section.qstrTitle()));
            const int corner = int(iPfrWhole(parts[0], 0, 3, section, "corner"));
            auto& list = points.aCorners[std::size_t(corner)];
            // Offsets come in order, so the list is built as it is read.
            if (iPfrWhole(parts[1], 0, kiPfrMaximumPoints - 1, section, "point") != (long long)list.size())
                vThrowDamaged(QStringLiteral("the points of %1 are out of order").arg(section.qstrTitle()));
            ReferencePoint added;
            // Unlike the frame of a key, the master frame may also be -1.
            added.iMasterFrame = int(iPfrWhole(parts[2], -1, kuiMaximumFrames - 1, section, "master frame"));
            added.ptPlane = QPointF(
                dPfrNumber(parts[3], kdPfrMaximumCoordinate, section), dPfrNumber(parts[4], kdPfrMaximumCoordinate, section));
            // Every point read gets a settings object of its own. The setting branch dereferences
            // it without a test, and sharing one would make a change to one point show in another.
            added.pSettings = std::make_shared<ReferencePointSettings>();
            list.push_back(std::move(added));
        } else if (key == QLatin1String("setting")) {
            // After the four fixed parts come whole triples: 7 parts are one key, 8 are refused.
            // The size is compared with 4 first because the unsigned subtraction would wrap for
            // fewer parts, and the triple test keeps parts[i + 2] within range in the loop below.
            if (parts.size() < 4 || (parts.size() - 4) % 3 != 0)
                vThrowDamaged(QStringLiteral("a setting of %1 cannot be read").arg(section.qstrTitle()));
            if ((parts.size() - 4) / 3 > std::size_t(kiMaximumKeysPerParameter))
                vThrowDamaged(QStringLiteral("a setting of %1 has more than %2 keys")
                                  .arg(section.qstrTitle())
                                  .arg(kiMaximumKeysPerParameter));
            ReferencePoint& target = point(parts);
            int which = -1;
            for (int s = 0; s < 4; ++s)
                if (parts[2] == QLatin1String(kPfrSettings[s]))
                    which = s;
            if (which < 0)
                vThrowDamaged(
                    QStringLiteral("%1 holds an unknown setting \"%2\"").arg(section.qstrTitle(), parts[2].toString()));
            auto* parameter = pPfrSetting(*target.pSettings, which);
            // The parameter is emptied first, so the keys are exactly those of this line; a later
            // line for the same setting replaces an earlier one.
            parameter->vClearKeys();
            parameter->setStaticValue(unsigned(iPfrWhole(parts[3], 0, kuiMaximumSearchSetting, section, "setting")));
            // Starts below any time that can pass the bound check. Were the longest clip 1000
            // frames, last would start at -1001, so a first key at -1000 is still accepted. The
            // conversion to double comes before the minus sign, which would wrap an unsigned
            // value.
            double last = -double(kuiMaximumFrames) - 1.0;
            for (std::size_t i = 4; i < parts.size(); i += 3) {
                // Key times are frames; none lies beyond the longest clip.
                const double time = dPfrNumber(parts[i], double(kuiMaximumFrames), section);
                // Times must rise strictly, so two keys at 10 are refused as well as 20 followed
                // by 10.
                if (time <= last)
                    vThrowDamaged(QStringLiteral("the keys of a setting of %1 are out of order").arg(section.qstrTitle()));
                last = time;
                // The value goes in first, then the interpolation is set at the same time. The
                // word linear changes nothing further, and any other word is refused.
                parameter->setValueAt(unsigned(iPfrWhole(parts[i + 1], 0, kuiMaximumSearchSetting, section, "setting")),
                    float(time));
                if (parts[i + 2] == QLatin1String("constant"))
                    parameter->setInterpolationAt(Murn::Interpolation::Constant, float(time));
                else if (parts[i + 2] != QLatin1String("linear"))
                    vThrowDamaged(QStringLiteral("a setting of %1 has an unknown interpolation").arg(section.qstrTitle()));
            }
        } else if (key == QLatin1String("key")) {
            if (parts.size() != 5)
                vThrowDamaged(QStringLiteral("a key of %1 cannot be read").arg(section.qstrTitle()));
            ReferencePoint& target = point(parts);
            // Tested before the insertion, so the map stops at exactly the permitted number of
            // keys.
            if (target.mapKeys.size() >= std::size_t(kiMaximumKeysPerParameter))
                vThrowDamaged(QStringLiteral("a point of %1 has more than %2 keys")
                                  .arg(section.qstrTitle())
                                  .arg(kiMaximumKeysPerParameter));
            const unsigned int frame = unsigned(iPfrWhole(parts[2], 0, kuiMaximumFrames - 1, section, "key frame"));
            const QPointF at(
                dPfrNumber(parts[3], kdPfrMaximumCoordinate, section), dPfrNumber(parts[4], kdPfrMaximumCoordinate, section));
            // emplace leaves an existing entry alone and reports false, which is how a repeated
            // frame is noticed.
            if (!target.mapKeys.emplace(frame, at).second)
                vThrowDamaged(QStringLiteral("%1 keys a point twice at one frame").arg(section.qstrTitle()));
        } else if (key == QLatin1String("active")) {
            if (parts.size() != 3)
                vThrowDamaged(QStringLiteral("an active point of %1 cannot be read").arg(section.qstrTitle()));
            const int corner = int(iPfrWhole(parts[0], 0, 3, section, "corner"));
            const unsigned int frame = unsigned(iPfrWhole(parts[1], 0, kuiMaximumFrames - 1, section, "frame"));
            const int offset = int(iPfrWhole(parts[2], -1, kiPfrMaximumPoints - 1, section, "point"));
            // An offset of -1 names no point and is stored as it is; any other offset must belong
            // to a point read earlier in the section.
            if (offset >= 0 && !points.bHasPoint(corner, offset))
                vThrowDamaged(QStringLiteral("%1 makes a point active that it does not hold").arg(section.qstrTitle()));
            if (!points.aActive[std::size_t(corner)].emplace(frame, offset).second)
                vThrowDamaged(QStringLiteral("%1 gives a corner two active points at one frame").arg(section.qstrTitle()));
        } else if (key == QLatin1String("current")) {
            // The flag refuses a second current line, which would otherwise quietly override the
            // first.
            if (parts.size() != 2 || current)
                vThrowDamaged(QStringLiteral("the current point of %1 cannot be read").arg(section.qstrTitle()));
            current = true;
            points.iCurrentCorner = int(iPfrWhole(parts[0], -1, 3, section, "corner"));
            points.iCurrentOffset = int(iPfrWhole(parts[1], -1, kiPfrMaximumPoints - 1, section, "point"));
            // Only the pair -1 -1 stands for no current point. A mixed pair such as 2 -1 goes on
            // to the lookup like any other point.
            const bool none = points.iCurrentCorner == -1 && points.iCurrentOffset == -1;
            if (!none && !points.bHasPoint(points.iCurrentCorner, points.iCurrentOffset))
                vThrowDamaged(QStringLiteral("the current point of %1 does not exist").arg(section.qstrTitle()));
        } else {
            vThrowDamaged(QStringLiteral("%1 holds an unknown entry \"%2\"").arg(section.qstrTitle(), key));
        }
    }
    // Reached only after every entry has passed. The layer may have had no track until now, since
    // the check at the top lets a null one through.
    pAdjustTrackSet(*layer)->points() = std::move(points);
}

} // namespace standin::projectfile
