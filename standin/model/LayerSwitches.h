// A layer's keyed switches as the drawing and the tools read them.
#pragma once

#include "model/ProjectModel.h"

namespace standin {
// Whether the layer is drawn at the frame: shown, not hidden and switched on there.
bool bLayerDrawnAt(const LayerRecord& layer, unsigned int frame);
// Whether the layer is locked at the frame.
bool bLayerLockedAt(const LayerRecord& layer, unsigned int frame);
} // namespace standin
