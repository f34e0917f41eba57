// Frames a project file holds past the end of its main clip. The frames the user was looking
// at (the current frame, the in and out points, the play bar) and the frames a track starts
// from (a layer's reference frame, a reference point's master frame) are brought to the
// clip's last frame. Keys stay where they are: a shorter clip relinked in, or fields read as
// frames, leaves keys past the end, and the program keeps them. Each is told in a note.
#include "files/ProjectFile.h"
#include "model/ReferencePoints.h"

#include <cmath>

namespace standin::projectfile {

namespace {

unsigned int uiPffCountOutside(const Murn::ParameterWithoutType& parameter, unsigned int last)
{
    unsigned int outside = 0;
    const unsigned int keys = parameter.uiGetKeyCount();
    for (unsigned int i = 0; i < keys; ++i) {
        const float time = parameter.fGetKeyTime(i);
        outside += time < 0.0f || time > float(last) ? 1 : 0;
    }
    return outside;
}

unsigned int uiPffCountOutside(const Murn::ParameterSet* set, unsigned int last)
{
    unsigned int outside = 0;
    if (set) {
        for (const Murn::ParameterWithoutType* parameter : set->vecGetParameters())
            outside += uiPffCountOutside(*parameter, last);
    }
    return outside;
}

template <typename Map> unsigned int uiPffCountAfter(const Map& keys, unsigned int last)
{
    return unsigned(std::distance(keys.upper_bound(last), keys.end()));
}

} // namespace

QStringList qslFitFramesToClip(CW_ProjectRecord& project)
{
    QStringList notes;
    const CW_BaseClipInfo& main = project.mapClips.at(1);
    const unsigned int last = main.uiCount - 1;
    const QString past = QStringLiteral("%1 %2 lies past the main clip's last frame %3; %3 is used");
    auto fit = [&](unsigned int& frame, const QString& what) {
        if (frame <= last)
            return;
        notes << past.arg(what).arg(frame).arg(last);
        frame = last;
    };
    auto fitSigned = [&](int& frame, const QString& what) {
        if (frame < 0 || unsigned(frame) <= last)
            return;
        notes << past.arg(what).arg(frame).arg(last);
        frame = int(last);
    };
    fit(project.uiCurrentFrame, QStringLiteral("The current frame"));
    fit(project.uiPlaybackIn, QStringLiteral("The in point"));
    // The largest number stands for the last frame, whatever it is.
    if (project.uiPlaybackOut != 0xffffffffu)
        fit(project.uiPlaybackOut, QStringLiteral("The out point"));
    fitSigned(project.iPlaybarFirst, QStringLiteral("The play bar's first frame"));
    fitSigned(project.iPlaybarLast, QStringLiteral("The play bar's last frame"));

    for (LayerRecord& layer : project.vecLayers) {
        const QString title = QStringLiteral("layer %1 (\"%2\")").arg(layer.iID).arg(layer.qstrName);
        // Unset is the largest number.
        if (layer.uiReferenceFrame != 0xffffffffu)
            fit(layer.uiReferenceFrame, QStringLiteral("The reference frame of %1").arg(title));
        unsigned int outside = uiPffCountOutside(layer.pParameters.get(), last)
            + uiPffCountOutside(layer.pTracking.get(), last) + uiPffCountOutside(layer.pStabilize.get(), last);
        outside += uiPffCountAfter(layer.geometry.mapShapeKeys, last)
            + uiPffCountAfter(layer.geometry.mapSurfaceKeys, last);
        if (layer.pAdjustTrack) {
            ReferencePoints& points = layer.pAdjustTrack->points();
            for (int corner = 0; corner < 4; ++corner) {
                for (std::size_t offset = 0; offset < points.aCorners[std::size_t(corner)].size(); ++offset) {
                    ReferencePoint& point = points.aCorners[std::size_t(corner)][offset];
                    fitSigned(point.iMasterFrame,
                        QStringLiteral("The master frame of reference point %1 %2 of %3")
                            .arg(corner)
                            .arg(offset)
                            .arg(title));
                    outside += uiPffCountAfter(point.mapKeys, last);
                    if (point.pSettings) {
                        const ReferencePointSettings& settings = *point.pSettings;
                        for (const auto* setting :
                            {&settings.searchX, &settings.searchY, &settings.maxMotionX, &settings.maxMotionY})
                            outside += uiPffCountOutside(*setting, last);
                    }
                }
                outside += uiPffCountAfter(points.aActive[std::size_t(corner)], last);
            }
        }
        if (outside > 0)
            notes << QStringLiteral("%1 of the keys of %2 lie outside the main clip's frames 0 to %3; they are kept")
                         .arg(outside)
                         .arg(title)
                         .arg(last);
    }
    return notes;
}

} // namespace standin::projectfile
