// The "New.." button of a page's output clip: the "Create New Clip" dialog run as the pages
// run it, for a clip that the page's next render will take as its output.
#pragma once

#include "cwbase.h"

// With a family clip, the new clip is derived from that clip's base clip (the parent choice
// fixed on it); without one, it is a base clip of its own modelled on the template clip's
// (no parent offered). The name offered is a unique one. The new clip, 0 when the user made
// none.
CW_CLIP_ID eRunNewOutputClipDialog(CW_Instance project, CW_CLIP_ID familyClip, CW_CLIP_ID templateClip);
