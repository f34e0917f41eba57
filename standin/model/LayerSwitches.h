// A layer's keyed switches as the drawing and the tools read them.
#pragma once

#include "model/ProjectModel.h"

namespace standin {
// Whether the layer's eye hides it at the frame: its "Hidden" switch, the one visibility a
// layer has, read alike by the drawing, the exports and the renders.
bool bLayerHiddenAt(const LayerRecord& layer, unsigned int frame);
// Whether the layer is drawn at the frame: not hidden and switched on there.
bool bLayerDrawnAt(const LayerRecord& layer, unsigned int frame);
// Whether the layer is locked at the frame.
bool bLayerLockedAt(const LayerRecord& layer, unsigned int frame);
} // namespace standin
