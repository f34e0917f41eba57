// The project file's section that keeps the Insert render's colour samples:
//
//   [samples]
//   group=30 30 120 90 200 150       x y of each sample of one group, in order
//   group=60 140
//
// Samples that cannot be read are left out as a whole (the render then asks for new ones)
// rather than refusing the project: they are a help to one effect, not the shot's work.
#include "files/ProjectFile.h"

#include <cmath>

namespace standin::projectfile {

namespace {

QString qstrPfsNumber(double value)
{
    return QString::number(value, 'g', 17);
}

// The groups of the section, or none with the reason when a value is not what it may be.
bool bPfsReadGroups(const Section& section, std::vector<std::vector<QPointF>>& groups)
{
    std::vector<QStringView> parts;
    std::size_t total = 0;
    for (const auto& [key, value] : section.vecEntries) {
        if (key != QLatin1String("group"))
            return false;
        vSplitParts(value, parts);
        if (parts.empty() || parts.size() % 2 != 0)
            return false;
        total += parts.size() / 2;
        if (groups.size() >= std::size_t(kiMaximumColourSampleGroups) || total > std::size_t(kiMaximumColourSamples))
            return false;
        std::vector<QPointF> group;
        for (std::size_t i = 0; i < parts.size(); i += 2) {
            double x = 0.0;
            double y = 0.0;
            if (!bReadDouble(parts[i], x) || !bReadDouble(parts[i + 1], y) || !std::isfinite(x) || !std::isfinite(y)
                || std::fabs(x) > kdMaximumSampleCoordinate || std::fabs(y) > kdMaximumSampleCoordinate)
                return false;
            group.emplace_back(x, y);
        }
        groups.push_back(std::move(group));
    }
    return !groups.empty();
}

} // namespace

void vWriteColourSamples(const CW_ProjectRecord& project, std::vector<Section>& out)
{
    Section section {QStringLiteral("samples"), QString(), {}};
    for (const std::vector<QPointF>& group : project.vecColourSampleGroups) {
        if (group.empty())
            continue;
        QStringList values;
        for (const QPointF& point : group)
            values << qstrPfsNumber(point.x()) << qstrPfsNumber(point.y());
        section.vAdd(QStringLiteral("group"), values.join(QLatin1Char(' ')));
    }
    if (!section.vecEntries.empty())
        out.push_back(std::move(section));
}

void vReadColourSamples(const Section& section, CW_ProjectRecord& project)
{
    std::vector<std::vector<QPointF>> groups;
    // A second section is as unreadable as a bad value: neither is what this program writes.
    if (!project.vecColourSampleGroups.empty() || !bPfsReadGroups(section, groups)) {
        project.vecColourSampleGroups.clear();
        project.bColourSamplesLeftOut = true;
        return;
    }
    if (!project.bColourSamplesLeftOut)
        project.vecColourSampleGroups = std::move(groups);
}

} // namespace standin::projectfile
