// Test controls of the page modules: tracking, traces, stabilise, reference points, insert.
#pragma once

#include "model/ReferencePoints.h"
#include "viewer/TestHooks.h"

#include <QPointF>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace standin::testing {

// Makes an overlay drawing call (bRenderSelections, bRenderOverlayFrame,
// bRenderMousePosition, bRenderImageCropWindow) fail with the message; an empty message
// clears it.
void vSetDrawFault(CW_Instance project, const std::string& operation, const std::string& message);
// The current layer's selected trace points, frame by frame: the surface's under (-1, -1), a
// reference point's under its (corner, offset).
std::map<std::pair<int, int>, std::set<unsigned int>> mapGetTraceSelection(CW_Instance project);
// A layer's shape and surface keys; empty for an unknown layer.
LayerGeometry stctGetLayerGeometry(CW_Instance project, int layer);
// Why the last stabilise step or stabilised preview of the project failed; empty when it did not.
std::string strGetLastStabiliseMessage(CW_Instance project);
// Why the last remove, conceal or grain step failed; empty when it did not.
std::string strGetLastRemovalMessage(CW_Instance project);
// What the last remove or conceal run on a layer never tracked told the user about it.
std::string strGetLastUntrackedNotice(CW_Instance project);
// Whether the frames a remove run makes ahead of its steps are all made.
bool bRemovalAheadIdle();
// The same for a matte run.
bool bMatteAheadIdle();
// The same for a conceal run, a shapes' matte run and a lens run.
bool bConcealAheadIdle();
bool bShapesMatteAheadIdle();
bool bLensAheadIdle();
bool bStabiliseAheadIdle();
// How many frames the runs' steps have taken made ahead, since the program started.
unsigned long long uiGetRunFramesTakenAhead();
// The warps the stabilised preview left per layer, until the rendering context clears them.
std::map<int, std::array<double, 9>> mapGetOverlayFrameWarps(CW_Instance project);
// A copy of a layer's reference points; none for an unknown layer.
ReferencePoints stctGetReferencePoints(CW_Instance project, int layer);
// The colour samples of the project's luminance effects, group by group, in image
// coordinates.
std::vector<std::vector<QPointF>> vecGetColourSamples(CW_Instance project);
// Why the project's last insert render (or fill preview) failed; empty when it did not.
std::string strGetLastInsertMessage(CW_Instance project);
// Whether the Insert render makes a frame on its bytes outside the insert's reach, when
// nothing else changes there (on by default); off, the whole frame goes through floats.
void vSetInsertBytesOutsideReach(bool bytes);

// What the I/O library's call-back answers while a video output board draws the frames
// (0: the viewer draws them, as without a board); vReset sets 0 again.
void vSetVideoOutputDrawsFrames(int answer);
// The frame-warp switches the project was last given.
std::pair<bool, bool> pairGetFrameWarpUsingSurface(CW_Instance project);

} // namespace standin::testing
