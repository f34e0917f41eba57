// Whole-layer operations on the project's layers: selection, depth, naming, copies,
// deletion, locks and the colours the layers are drawn in.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"
#include "listing.h"
#include "tracking.h"

#include <QString>

class CW_MacroCommand;

// The layer becomes the current selection; 0 (or an unknown layer) selects none. True when
// the selection is what was asked.
CW_BOOL bSetCurrentSelection(CW_Instance project, int layer, bool redraw);
// Copies the current layer with all its keys under a new name; the copy becomes current
// and sits in front of the original. False without a current layer.
CW_BOOL bCloneCurrentSelection(CW_Instance project);
// Removes the current layer (in every frame); nothing without one.
void deleteCurrentLayerInAllFrames(CW_Instance project);
// Removes the current layer's shape keys in every frame; its surface stays.
void deleteCurrentSplineInAllFrames(CW_Instance project);
// Keys the current layer's surface on the image corners at the current frame.
void vPushSurfaceToImageCorners(CW_Instance project);
// 1 when every layer (or every unselected one) is locked at the current frame; 0 without
// such layers.
CW_BOOL allLayersLocked(CW_Instance project, bool unselectedOnly, bool reserved);
// Keys every layer's (or every unselected layer's) lock at the current frame.
void lockAllLayers(CW_Instance project, bool unselectedOnly, bool lock, bool reserved);
// Whether a module's processing uses the layer.
void vSetRenderLayer(CW_Instance project, CW_MODULE module, int layer, bool render, CW_MacroCommand* macro);
// Renames a layer; a name that is empty after trimming is refused with CW_Exception.
void vSetSelectionName(CW_Instance project, const QString& name, int layer);
// Larger is further in front; -1 for an unknown layer.
int iGetLayerDepth(CW_Instance project, int layer);
// One depth step towards the front or the back; false when the layer is already there.
CW_BOOL bBringLayerForwards(CW_Instance project, int layer);
CW_BOOL bSendLayerBackwards(CW_Instance project, int layer);
// The colour the layer is drawn in now: selected, processed by the module, or neither.
// False for an unknown layer.
CW_BOOL bGetSelectionCurrentStateColor(CW_Instance project, CW_MODULE module, int layer, CW_Color* colour);
// One of the five overlay colours (CW_SELECTION_COMPONENT).
CW_Color stctGetSelectionColor(CW_Instance project, int component);

// A layer's three switches, keyed by frame: switched on (drawn and processed), hidden
// (not drawn) and locked (not changed by the tools). Null for a null set.
Murn::NumericParameter<bool>* pGetLayerSwitchedOn(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerHidden(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerLocked(CW_LayerParameterSet* parameters);
template <> CW_LayerParameterSet* pGetLayerParameterSet<CW_LayerParameterSet>(CW_Instance project, int layer);

// The frame as drawn: each channel multiplied (alpha too), clamped to 1.
void vSetRGBAMultipliers(CW_Instance project, float red, float green, float blue, float alpha);
// Quick stabilise: the frame is drawn moved so that the current layer's tracked surface
// stays where it is at the layer's reference frame.
void vSetQuickStabilise(CW_Instance project, bool stabilise);
