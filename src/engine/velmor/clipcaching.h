// Caching the original clip (the memory manager's switch, brandor) after an open or a create.
#pragma once

#include "cwbase.h"

// Worker step: when the memory manager caches the original clip, decodes the main clip's
// frames from its first on into the frame memory, as many as it holds. True with nothing
// to do; false for an invalid handle.
CW_BOOL bOptionalCacheOriginalImages(CW_Instance project);
// Worker step: the same whatever the memory manager's switch says (the original files are to
// be written over, so they are read first).
CW_BOOL bForcedCacheOriginalImages(CW_Instance project);
