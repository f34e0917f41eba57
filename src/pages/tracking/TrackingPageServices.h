// What the two tracking pages (Track and AdjustTrack) do alike: hand the viewer's mouse
// input to the engine's tools, draw the overlay's zoom windows and show a failed drawing's
// reason, smooth a track, and import XML tracking data.
#pragma once

#include "cwbase.h"
#include "velmor.h"

#include <QString>

#include <array>
#include <functional>
#include <string>

class QAbstractButton;
class QWidget;

// The engine's tool handling with the viewer's display switches and the page's own three
// values (Track: the manual-track flag; AdjustTrack: the unselected and inactive traces and
// the warper mesh). A press fills the redraw and pop-up answers; a move gives the cursor.
void vPressTrackingTool(CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw,
    bool& showMenu, bool* menuItems, const std::array<bool, 3>& pageValues);
CW_CURSOR eMoveTrackingTool(
    CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags, const std::array<bool, 3>& pageValues);
void vReleaseTrackingTool(
    CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags, const std::array<bool, 3>& pageValues);

// A page's View box for the reference frame carried by the track over the current one: it
// shows the viewer's warped-overlay option (also after the options are reset), and a click
// sets the option and redraws the viewer.
void vConnectWarpedOverlayBox(QAbstractButton* box);
// Sets the box from the option, which the other tracking page may have changed.
void vShowWarpedOverlayOption(QAbstractButton* box);

// The frame display of both pages' overlays: away from the selection's frame that frame,
// otherwise the warped reference frame, each carried by the track onto the current frame;
// neither while the warped-overlay option is off.
void vDrawTrackingReference(CW_Instance project, bool separateReference, unsigned int reference);

// Selecting trace points with the pointer: a left press that took no point of a layer (and
// left the same layer current) begins a selection (Shift adds to the one there is), a move
// drags its rectangle, the release makes it. The traces are the ones the viewer shows (none
// while its trace option is off). Move and release answer whether a selection was under way.
void vPressTraceSelection(CW_Instance project, CW_MODULE module, float x, float y, CW_INPUTDEVICEFLAGS flags,
    int layerBeforePress, bool unselectedTraces);
bool bMoveTraceSelection(CW_Instance project, float x, float y);
bool bReleaseTraceSelection(CW_Instance project, float x, float y);

// A drawing call's failure: its reason as text over the view.
void vShowTrackingDrawError(CW_Instance project, CW_BOOL drawn, const std::string& error);

// Runs work on the open project under the engine lock (with the tag), a failure shown by the
// page; nothing without a valid project.
void vWithTrackingProject(QWidget* page, const char* tag, const std::function<void(CW_Instance)>& work);
// The viewer's background, which the colourised overlays blend against; black without a
// main window.
CW_Color stctViewerBackground();
// Whether the clip's frames hold two fields.
bool bTrackingClipInterlaced(const CW_BaseClipInfo* clip);
// A zoom window's caption for a frame other than the current one: "Field N" on an
// interlaced main clip, "Frame N" otherwise, in the project's frame numbering.
QString qstrOtherFrameCaption(CW_Instance project, unsigned int frame);
// Draws zoom window 0 to 2 of the shown clip at the frame and point, captioned when there is
// a caption (and after the pointer when atMouse); a failure is shown over the view. Whether
// the window was drawn.
bool bDrawTrackingZoomWindow(CW_Instance project, int window, unsigned int frame, float x, float y,
    const QString& caption, bool atMouse, float pointerX, float pointerY);

// Smooths the current layer's track over the selected frames, then redraws the viewer.
void vSmoothSelectedFramesFromPage(QWidget* page);

// Asks for a tracking-data file (starting in the folder remembered under
// "LastReadTrackingDataFolder"), remembers its folder, has the engine read it into the
// project and refreshes the panels and the viewer. A cancelled choice changes nothing.
void vImportTrackingDataFromPage(QWidget* page);
