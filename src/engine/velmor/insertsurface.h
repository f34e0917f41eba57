// Where the insert lands on the current layer's surface: the offset surface, the homography
// that carries the insert's square onto it, surface corners set by the page, and the Insert
// page's overlay drawing (the region of interest and lines bent as the camera shows them).
#pragma once

#include "../cwbase.h"
#include "../tamsin/camera.h"
#include "../tamsin/matrix.h"

#include <string>

class CW_MacroCommand;

// Corner 0 to 3 of the current layer's offset surface at the current frame (its surface
// moved by the layer's insert offset), numbered as vGetSurfacePosition numbers the surface's.
// x and y are CW_NO_POSITION when the layer has no surface there; failed is set when there is
// no layer or no such corner. Throws CW_Exception for an invalid handle.
void vGetOffsetSurfacePosition(CW_Instance project, int corner, float& x, float& y, bool& failed);
// Keys the current layer's surface at the current frame: the corners numbered as
// vGetSurfacePosition numbers them, a corner whose flag is set left where it is. Done at once
// and joined to the macro as one of its steps (committed alone without one). Throws
// CW_Exception without a layer or surface, or for a corner that is not finite.
void vSetSurfacePosition(CW_Instance project, const float corners[4][2], const bool keep[4], CW_MacroCommand* command);
// The homography that carries the insert's square (corners at -0.5 and +0.5, y down, the
// top-left corner first) onto the current layer's offset surface at the current frame, in
// the undistorted plane of the background clip's camera, and that camera. The third
// coordinate of a mapped point is positive where the surface faces the camera. False without
// a layer, surface or camera, or when the corners make no quad.
CW_BOOL bGetSurfaceHomographyAndWarpCamera(CW_Instance project, Tam_Mat33& homography, Tam_Camera& camera);
// Draws a straight line of the camera's plane over the displayed clip as the camera shows it
// (bent by its distortion), in the current OpenGL colour and blending. Pieces that leave
// the camera's reach are left out.
void vRenderLineWithDistortion(
    CW_Instance project, const Tam_Camera& camera, double x0, double y0, double x1, double y1);
// Draws the current layer's region of interest over the displayed clip when it shows the
// layer's insert clip. False with the reason in errorText.
CW_BOOL bRenderImageCropWindow(CW_Instance project, std::string& errorText);
