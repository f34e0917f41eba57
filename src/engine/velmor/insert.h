// The Insert module: an insert clip rendered onto the current layer's tracked surface, the
// fill filters' preview, and the frames of the layer and clips the page asks about.
#pragma once

#include "../cwbase.h"

#include <string>

// Renders the current layer's insert at the current frame, at the frame after it or at the
// frame before it: the composite into the layer's output clip and the layer alone (with
// alpha) into its layer clip. False, with the reason told to the user, when the frame cannot
// be rendered as the layer's insert parameters ask (no layer, no surface, no output clip, or
// an option the engine cannot render), or when the frame lies outside the layer's frames.
CW_BOOL bRenderSurfaceCurrentFrame(CW_Instance project);
CW_BOOL bRenderSurfaceNextFrame(CW_Instance project);
CW_BOOL bRenderSurfacePreviousFrame(CW_Instance project);
// Takes the rendered frames (composite and layer) of the current layer back over count
// frames from first; true when any was there. Throws CW_Exception for an invalid handle.
CW_BOOL bUndoRenderSurfaceInRange(CW_Instance project, unsigned int first, unsigned int count, bool allFrames);
// The closing step of a render run: frees what the run kept; true.
CW_BOOL bCleanupTemporaryTolvaneBuffers(CW_Instance project);
// The current layer's output clip at the current frame; 0 without a layer or clip.
CW_CLIP_ID eGetInsertOutputClipID(CW_Instance project);
// Writes the current layer's filled clip at the current frame: the background with the
// pixels beyond the fill filters' thresholds, grown by the dilation, filled by cloning or
// smoothly. False with the reason in errorText when there is nothing to fill into.
CW_BOOL bRenderFilledFrameColours(CW_Instance project, bool allFrames, std::string& errorText);
// Drops the clip's image at a frame: a rendered clip's frame is gone afterwards, a source
// clip's is read again.
void vUnloadImage(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, void* macroCommand);

// Colour samples of the current layer's luminance effects, at image positions: a new group
// with its first sample, a sample of the current group, and the deletion of the sample last
// added (the selected one).
void vAddColourSampleGroup(CW_Instance project, float x, float y);
void vAddColourSample(CW_Instance project, float x, float y);
void vDeleteSelectedColourSample(CW_Instance project);

// The first and last frame of the current layer: its in and out points where they are set,
// else the main clip's first and last frame (0 and 0 without a layer). Throws CW_Exception
// for an invalid handle.
unsigned int uiGetFirstFrameSelectionOccurs(CW_Instance project);
unsigned int uiGetLastFrameSelectionOccurs(CW_Instance project);
// Whether the viewer shows the current frame warped through the current layer's surface, and
// the insert alone so; both off after an insert clip is imported. Throws CW_Exception for an
// invalid handle.
void vSetFrameWarpUsingSurface(CW_Instance project, bool warpFrame, bool insertOnly);
// The number the clip's first frame is shown as; 0 for an unknown clip.
int iGetClipFirstFrameOffset(CW_Instance project, CW_CLIP_ID clip);
