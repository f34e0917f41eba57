// A clip's frames as its interlace mode reads them from its files (whole frames, single
// fields, or film frames with a 3:2 pulldown taken out) and as its start and end modes
// show them outside the clip.
#pragma once

#include "cwbase.h"

#include <QImage>

namespace standin {

// The frame's image in 32-bit rows; a null image for a black frame (outside the clip with
// the black mode) or a file that cannot be read.
QImage imgReadClipFrameAsRead(CW_Instance project, CW_CLIP_ID clip, long frame);
// The same from a clip's description and the files it is read from (its own or a proxy's).
QImage imgReadFramesAsRead(const CW_BaseClipInfo& base, const CW_ClipInfo& files, long frame);
// Whether the frame shows black: outside the clip where its start or end mode is black.
bool bFrameIsBlack(const CW_BaseClipInfo& base, const CW_ClipInfo& files, long frame);

} // namespace standin
