// What the drawn frame makes of the viewer's settings: proxy files, the quick stabilise
// motion, channel multipliers, and the histograms of the frame.
#pragma once

#include "model/ProjectModel.h"

#include <QImage>
#include <array>
#include <memory>
#include <optional>

namespace standin {
// The files to draw a clip from at the project's proxy scale; the clip's own without a proxy.
CW_ClipInfo stctDrawnClipFiles(const CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& files);
// The motion (a 3 x 3 row-major homography in image pixels) that holds the current layer's
// surface where it is at its reference frame (or its first surface key); none when quick
// stabilise is off or the layer has no surface at either frame.
std::optional<std::array<double, 9>> optQuickStabiliseMotion(CW_ProjectRecord& record, unsigned int frame);
// A frame's level counts for the histograms (see ViewerFrames.h).
struct FrameTally;
// Fills the handed-over histograms from a frame: set A as read, set B as shown. From the
// frame's counts when given, else counted now. Returns the counts used (none while no
// histogram is handed over).
std::shared_ptr<const FrameTally> pFillDisplayHistograms(const QImage& frame, std::shared_ptr<const FrameTally> counted,
    const float multipliers[4], bool showRGB, bool showAlpha);
} // namespace standin
