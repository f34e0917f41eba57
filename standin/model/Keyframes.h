// Keyframes inside the stand-in: what the other parts of it call.
#pragma once

#include "model/ProjectModel.h"

namespace standin {

// Tells the project's listeners (its manager and its project object) that it changed. The
// registry lock may be held; a listener on the calling thread runs at once.
void vAnnounceProjectChange(CW_ProjectRecord& record);

// A module's own keys around the current frame; -1 where there is none.
void vInternalPreviousAndNext(CW_ProjectRecord& record, CW_MODULE module, int& previous, int& next);

} // namespace standin
