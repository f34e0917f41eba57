// Test controls of the viewer: its state, drawing timings and frame textures.
#pragma once

#include "files/TestHooks.h"

#include <functional>
#include <string>
#include <vector>

namespace standin::testing {

// The budget every store of frames shares, in megabytes as last set (256 until then).
long long iGetDisplayCacheMBytes();
// The viewer's side of a project: read a copy of it, or change it (tool, point mode,
// clip files, layer outlines, a planted render failure) in one locked edit.
ViewerState stctGetViewerState(CW_Instance project);
void vEditViewerState(CW_Instance project, const std::function<void(ViewerState&)>& edit);
// Where the time of drawn frames went, summed since the last reset, in milliseconds.
struct RenderTimings {
    double dReadMs = 0.0;
    double dUploadMs = 0.0;
    double dDrawMs = 0.0;
    unsigned int uiFrames = 0;
    unsigned int uiReads = 0;
    unsigned int uiUploads = 0;
    // Frame uploads handed over as B, G, R, A, which the renderer converts pixel by pixel:
    // on a context that swaps channels when sampling, none should be.
    unsigned int uiConvertedUploads = 0;
    // Frames whose levels the drawing thread counted for the histograms: a frame kept decoded
    // brings its counts along, made where it was decoded.
    unsigned int uiDrawnTallies = 0;
    // Frames decoded on the workers ahead of the steps (reads count the drawing thread's).
    unsigned int uiDecodedAhead = 0;
    // The clip frame the last drawn frame showed, -1 before the first.
    int iLastDrawnFrame = -1;
    // The texts drawn into the viewer, oldest first (the latest 64).
    std::vector<std::string> vecTexts;
};
RenderTimings stctGetRenderTimings();
// With measureDrawing the upload and draw times wait for OpenGL to finish.
void vResetRenderTimings(bool measureDrawing = false);
// The display-cache size the last vBRD_GLInitialiseTextures set.
unsigned int uiGetDisplayCacheCount();
// The bytes the textures of every OpenGL context hold now: the display cache's and the single
// ones for the frame, the preview and other images.
size_t uiGetFrameTextureBytes();

} // namespace standin::testing
