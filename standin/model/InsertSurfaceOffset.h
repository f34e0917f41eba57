// The Insert page's surface offset of a layer at a frame: the Insert render places the insert
// on the offset surface, and the offset tracking-data export writes that same surface.
#pragma once

#include "imaging/Insert.h"
#include "velmor.h"

namespace standin {

inline imaging::SurfaceOffset stctSurfaceOffsetAt(const CW_InsertParameterSet& p, float frame)
{
    imaging::SurfaceOffset offset;
    offset.dTranslationX = p.pOffsetTranslationX->valueAt(frame);
    offset.dTranslationY = p.pOffsetTranslationY->valueAt(frame);
    offset.dRotationZ = p.pOffsetRotationZ->valueAt(frame);
    offset.dScale = p.pOffsetScale->valueAt(frame);
    offset.dShearX = p.pOffsetShearX->valueAt(frame);
    offset.dShearY = p.pOffsetShearY->valueAt(frame);
    offset.dElationX = p.pOffsetElationX->valueAt(frame);
    offset.dElationY = p.pOffsetElationY->valueAt(frame);
    return offset;
}

} // namespace standin
