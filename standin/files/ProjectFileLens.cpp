// The project file's section that keeps a clip's lens data: its camera parameters and the
// calibration lines of its frames.
//
//   [lens 1]                               1: the clip's id
//   Camera Model=9                         each parameter by its name: its static value
//   K1=-0.12345678
//   key=12 -0.125 linear K1                time value interpolation name, in time order
//   lines=0 2 1                            a frame with lines: its current line (-1 none) and
//                                          its count of segments ("none" without a list)
//   segment=0 10.5 20 80.25 22 -0.0285 0.9996 -19.69 2
//                                          frame, start x y, end x y, a b c, line or "none"
//
// Numbers are written with 17 significant digits, so they read back to the same bits. A
// clip whose camera is as new and has no lines is not written. Every value is checked
// against what it may be before the camera joins the project.
#include "model/LensCamera.h"
#include "files/ProjectFile.h"

#include "velmor.h"

#include <cmath>
#include <limits>
#include <set>
#include <type_traits>

namespace standin::projectfile {

namespace {

// A calibration uses tens of lines; the overlay keeps a record for each number up to the
// highest.
constexpr int kiPflnMaximumLine = 65535;
constexpr unsigned int kuiPflnMaximumSegments = 1u << 20;
// Points lie on or near the picture; a and b are the parts of a unit normal.
constexpr double kdPflnMaximumCoordinate = 1e7;
constexpr double kdPflnMaximumNormal = 1.001;
constexpr double kdPflnMaximumOffset = 1e8;

const QString kqstrPflnKey = QStringLiteral("key");
const QString kqstrPflnLines = QStringLiteral("lines");
const QString kqstrPflnSegment = QStringLiteral("segment");
const QString kqstrPflnNone = QStringLiteral("none");

QString qstrPflnFloating(double value)
{
    // Qt prints a negative zero as "0".
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    return QString::number(value, 'g', 17);
}

template <typename T> QString qstrPflnValue(T value)
{
    if constexpr (std::is_same<T, bool>::value)
        return value ? QStringLiteral("1") : QStringLiteral("0");
    else if constexpr (std::is_floating_point<T>::value)
        return qstrPflnFloating(double(value));
    else
        return QString::number(value);
}

template <typename T> bool bPflnParse(const QString& text, T& value)
{
    bool ok = false;
    if constexpr (std::is_same<T, bool>::value) {
        ok = text == QLatin1String("0") || text == QLatin1String("1");
        value = text == QLatin1String("1");
    } else if constexpr (std::is_same<T, unsigned int>::value) {
        value = text.toUInt(&ok);
    } else {
        const double number = text.toDouble(&ok);
        value = T(number);
        ok = ok && std::isfinite(number) && std::isfinite(value);
    }
    return ok;
}

[[noreturn]] void vPflnDamaged(const Section& section, const QString& what)
{
    vThrowDamaged(QStringLiteral("%1 in %2").arg(what, section.qstrTitle()));
}

template <typename T> bool bPflnWrite(const Murn::ParameterWithoutType* parameter, Section& section)
{
    const auto* numeric = dynamic_cast<const Murn::NumericParameter<T>*>(parameter);
    if (!numeric)
        return false;
    section.vAdd(numeric->qstrGetName(), qstrPflnValue(numeric->staticValue()));
    for (const auto& key : numeric->vecGetKeys())
        section.vAdd(kqstrPflnKey,
            QStringLiteral("%1 %2 %3 %4")
                .arg(qstrPflnFloating(double(key.fTime)), qstrPflnValue(key.value),
                    key.eInterpolation == Murn::Interpolation::Constant ? QStringLiteral("constant")
                                                                        : QStringLiteral("linear"),
                    numeric->qstrGetName()));
    return true;
}

// A value the parameter may hold: within its limits, and a camera model the engine knows.
template <typename T>
T tPflnChecked(const Section& section, const Murn::NumericParameter<T>& parameter, const QString& text,
    const CW_CameraParameterSet& set)
{
    T value {};
    if (!bPflnParse(text, value) || value < parameter.lowerLimit() || value > parameter.upperLimit())
        vPflnDamaged(section, QStringLiteral("a value of \"%1\" is not one it may hold").arg(parameter.qstrGetName()));
    if constexpr (std::is_same<T, unsigned int>::value) {
        if (&parameter == set.pCameraModel && !standin::bKnownCameraModel(value))
            vPflnDamaged(section, QStringLiteral("the camera model %1 is unknown").arg(value));
    }
    return value;
}

template <typename T>
bool bPflnReadStatic(const Section& section, Murn::ParameterWithoutType* parameter, const QString& text,
    const CW_CameraParameterSet& set)
{
    auto* numeric = dynamic_cast<Murn::NumericParameter<T>*>(parameter);
    if (!numeric)
        return false;
    numeric->setStaticValue(tPflnChecked(section, *numeric, text, set));
    return true;
}

// One key: "time value interpolation name"; keys of a parameter come in time order.
template <typename T>
bool bPflnReadKey(const Section& section, Murn::ParameterWithoutType* parameter, float time, const QString& value,
    Murn::Interpolation interpolation, const CW_CameraParameterSet& set)
{
    auto* numeric = dynamic_cast<Murn::NumericParameter<T>*>(parameter);
    if (!numeric)
        return false;
    const T checked = tPflnChecked(section, *numeric, value, set);
    const unsigned int count = numeric->uiGetKeyCount();
    if (count > 0 && !(time > numeric->fGetKeyTime(count - 1)))
        vPflnDamaged(section, QStringLiteral("the keys of \"%1\" are out of order").arg(numeric->qstrGetName()));
    numeric->setValueAt(checked, time);
    numeric->setInterpolationAt(interpolation, time);
    return true;
}

void vPflnReadKey(const Section& section, const QString& text, CW_CameraParameterSet& set)
{
    // The name is last: it may hold spaces.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 4)
        vPflnDamaged(section, QStringLiteral("a key cannot be read"));
    const QString name = parts.mid(3).join(QLatin1Char(' '));
    Murn::ParameterWithoutType* parameter = set.pFind(name);
    if (!parameter)
        vPflnDamaged(section, QStringLiteral("a key names no camera parameter \"%1\"").arg(name));
    bool ok = false;
    const double time = parts[0].toDouble(&ok);
    // Key times are frames; none lies beyond the longest clip.
    if (!ok || !std::isfinite(time) || std::fabs(time) > double(kuiMaximumFrames))
        vPflnDamaged(section, QStringLiteral("a key of \"%1\" is at no frame").arg(name));
    Murn::Interpolation interpolation = Murn::Interpolation::Linear;
    if (parts[2] == QLatin1String("constant"))
        interpolation = Murn::Interpolation::Constant;
    else if (parts[2] != QLatin1String("linear"))
        vPflnDamaged(section, QStringLiteral("a key of \"%1\" has an unknown interpolation").arg(name));
    const bool read = bPflnReadKey<bool>(section, parameter, float(time), parts[1], interpolation, set)
        || bPflnReadKey<unsigned int>(section, parameter, float(time), parts[1], interpolation, set)
        || bPflnReadKey<float>(section, parameter, float(time), parts[1], interpolation, set);
    if (!read)
        vPflnDamaged(section, QStringLiteral("\"%1\" cannot be read").arg(name));
}

// A frame number that the lines are kept by: a whole frame, exact as the float they are
// looked up with.
unsigned int uiPflnFrame(const Section& section, const QString& text)
{
    bool ok = false;
    const unsigned int frame = text.toUInt(&ok);
    if (!ok || frame > kuiMaximumFrames || double(float(frame)) != double(frame))
        vPflnDamaged(section, QStringLiteral("lines are kept for no frame"));
    return frame;
}

int iPflnLine(const Section& section, const QString& text, int lowest)
{
    bool ok = false;
    const int line = text.toInt(&ok);
    if (!ok || line < lowest || line > kiPflnMaximumLine)
        vPflnDamaged(section, QStringLiteral("a calibration line's number is out of range"));
    return line;
}

float fPflnNumber(const Section& section, const QString& text, double bound)
{
    float value = 0.0f;
    if (!bPflnParse(text, value) || std::fabs(double(value)) > bound)
        vPflnDamaged(section, QStringLiteral("a segment's number is out of range"));
    return value;
}

CW_LineSegment stctPflnSegment(const Section& section, const QStringList& parts)
{
    CW_LineSegment s;
    s.fStartX = fPflnNumber(section, parts[1], kdPflnMaximumCoordinate);
    s.fStartY = fPflnNumber(section, parts[2], kdPflnMaximumCoordinate);
    s.fEndX = fPflnNumber(section, parts[3], kdPflnMaximumCoordinate);
    s.fEndY = fPflnNumber(section, parts[4], kdPflnMaximumCoordinate);
    s.fA = fPflnNumber(section, parts[5], kdPflnMaximumNormal);
    s.fB = fPflnNumber(section, parts[6], kdPflnMaximumNormal);
    s.fC = fPflnNumber(section, parts[7], kdPflnMaximumOffset);
    s.iLine = parts[8] == kqstrPflnNone ? INT_MAX : iPflnLine(section, parts[8], 0);
    return s;
}

// The overlay and the mouse make an empty record wherever they look: nothing to keep.
bool bPflnKept(const CW_LineParameters* lines)
{
    return lines && (lines->pGetSegments() || lines->iGetCurrentLine() >= 0);
}

// Whether the camera holds only what a new camera of the clip holds.
bool bPflnAsNew(CW_CameraParameterSet& set, unsigned int width)
{
    for (const unsigned int frame : set.vecGetLineFrames())
        if (bPflnKept(set.getLineParameters(float(frame), false)))
            return false;
    const CW_CameraParameterSet fresh(QString(), width);
    for (const Murn::ParameterWithoutType* parameter : set.vecGetParameters()) {
        const auto* numeric = dynamic_cast<const Murn::NumericParameterWithoutType*>(parameter);
        const auto* other
            = dynamic_cast<const Murn::NumericParameterWithoutType*>(fresh.pFind(parameter->qstrGetName()));
        if (!numeric || !other || numeric->uiGetKeyCount() != 0
            || numeric->dGetValueAt(0.0f) != other->dGetValueAt(0.0f))
            return false;
    }
    return true;
}

} // namespace

void vWriteLensData(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    for (const auto& [clip, set] : project.mapCameraSets) {
        // A removed clip's camera goes with it.
        auto base = project.mapClips.find(clip);
        if (!set || base == project.mapClips.end() || bPflnAsNew(*set, base->second.uiWidth))
            continue;
        Section section {QStringLiteral("lens"), QString::number(clip), {}};
        for (const Murn::ParameterWithoutType* parameter : set->vecGetParameters()) {
            const bool written = bPflnWrite<bool>(parameter, section) || bPflnWrite<unsigned int>(parameter, section)
                || bPflnWrite<float>(parameter, section);
            // Saving without it would lose it on the next open.
            if (!written)
                throw CW_Exception(QStringLiteral("The project cannot be saved: the camera parameter \"%1\" is of a "
                                                  "kind the project file cannot hold.")
                                       .arg(parameter->qstrGetName())
                                       .toStdString(),
                    "vWriteLensData: parameter of unknown kind");
        }
        for (const unsigned int frame : set->vecGetLineFrames()) {
            CW_LineParameters* lines = set->getLineParameters(float(frame), false);
            if (!bPflnKept(lines))
                continue;
            const auto segments = lines->pGetSegments();
            section.vAdd(kqstrPflnLines,
                QStringLiteral("%1 %2 %3")
                    .arg(frame)
                    .arg(std::max(-1, lines->iGetCurrentLine()))
                    .arg(segments ? QString::number(segments->size()) : kqstrPflnNone));
            if (!segments)
                continue;
            for (const CW_LineSegment& s : *segments) {
                QStringList parts {QString::number(frame)};
                for (const float v : {s.fStartX, s.fStartY, s.fEndX, s.fEndY, s.fA, s.fB, s.fC})
                    parts << qstrPflnFloating(double(v));
                parts << (s.iLine == INT_MAX ? kqstrPflnNone : QString::number(s.iLine));
                section.vAdd(kqstrPflnSegment, parts.join(QLatin1Char(' ')));
            }
        }
        out.push_back(std::move(section));
    }
}

void vReadLensData(const Section& section, CW_ProjectRecord& project)
{
    bool ok = false;
    const CW_CLIP_ID clip = section.qstrArgument.toUInt(&ok);
    if (!ok || !project.mapClips.count(clip))
        vThrowDamaged(QStringLiteral("%1 belongs to no clip of the project").arg(section.qstrTitle()));
    if (project.mapCameraSets.count(clip))
        vThrowDamaged(QStringLiteral("the lens data of clip %1 is recorded twice").arg(clip));
    // Read whole into a camera of its own, which joins the project only when all of it reads.
    auto set = std::make_unique<CW_CameraParameterSet>(
        QStringLiteral("Camera %1").arg(clip), project.mapClips.at(clip).uiWidth);
    std::set<QString> given;
    struct FrameLines {
        int iCurrent = -1;
        // The count the file gives; -1: no segment list.
        long long iCount = -1;
        std::vector<CW_LineSegment> vecSegments;
    };
    std::map<unsigned int, FrameLines> frames;
    for (const auto& [key, value] : section.vecEntries) {
        if (key == kqstrPflnKey) {
            vPflnReadKey(section, value, *set);
        } else if (key == kqstrPflnLines) {
            const QStringList parts = value.split(QLatin1Char(' '));
            if (parts.size() != 3)
                vPflnDamaged(section, QStringLiteral("a frame's lines cannot be read"));
            const unsigned int frame = uiPflnFrame(section, parts[0]);
            FrameLines lines;
            lines.iCurrent = iPflnLine(section, parts[1], -1);
            if (parts[2] != kqstrPflnNone) {
                const unsigned int count = parts[2].toUInt(&ok);
                if (!ok || count > kuiPflnMaximumSegments)
                    vPflnDamaged(section, QStringLiteral("a frame has more segments than lines can"));
                lines.iCount = count;
            }
            if (!frames.emplace(frame, std::move(lines)).second)
                vPflnDamaged(section, QStringLiteral("the lines of frame %1 are recorded twice").arg(frame));
        } else if (key == kqstrPflnSegment) {
            const QStringList parts = value.split(QLatin1Char(' '));
            if (parts.size() != 9)
                vPflnDamaged(section, QStringLiteral("a segment cannot be read"));
            auto frame = frames.find(uiPflnFrame(section, parts[0]));
            if (frame == frames.end())
                vPflnDamaged(section, QStringLiteral("a segment comes before its frame's lines"));
            if ((long long)frame->second.vecSegments.size() >= frame->second.iCount)
                vPflnDamaged(section, QStringLiteral("a frame has more segments than it counts"));
            frame->second.vecSegments.push_back(stctPflnSegment(section, parts));
        } else {
            Murn::ParameterWithoutType* parameter = set->pFind(key);
            if (!parameter)
                vPflnDamaged(section, QStringLiteral("\"%1\" is no camera parameter").arg(key));
            if (!given.insert(key).second)
                vPflnDamaged(section, QStringLiteral("\"%1\" is recorded twice").arg(key));
            const bool read = bPflnReadStatic<bool>(section, parameter, value, *set)
                || bPflnReadStatic<unsigned int>(section, parameter, value, *set)
                || bPflnReadStatic<float>(section, parameter, value, *set);
            if (!read)
                vPflnDamaged(section, QStringLiteral("\"%1\" cannot be read").arg(key));
        }
    }
    for (auto& [frame, read] : frames) {
        if ((long long)read.vecSegments.size() != std::max(0LL, read.iCount))
            vPflnDamaged(section, QStringLiteral("frame %1 has fewer segments than it counts").arg(frame));
        CW_LineParameters* lines = set->getLineParameters(float(frame), true);
        lines->vSetCurrentLine(read.iCurrent);
        // A frame whose lines were never looked for keeps no segment list.
        if (read.iCount >= 0)
            lines->vSetSegments(std::move(read.vecSegments));
    }
    project.mapCameraSets.emplace(clip, std::move(set));
}

} // namespace standin::projectfile
