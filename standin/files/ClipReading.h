// What a position of a clip shows from its files: by its interlace mode a whole frame, a
// field of a clip of fields (ViewerFrames.h) or a film frame with a 3:2 pulldown taken out,
// and outside the clip what its start and end modes show.
#pragma once

#include "files/ViewerFrames.h"
#include "cwbase.h"

#include <QImage>

namespace standin {

struct PositionSource {
    enum Kind { None, Black, Frame, FilmFrame };
    // None: the clip gives no frames at all (no files, or an unknown interlace mode).
    Kind eKind = None;
    // Frame: the frame of the files, and for a clip of fields the field's first row.
    FramePlace place;
    // FilmFrame: the frames of the files whose upper and lower fields make the film frame;
    // -1 where the files hold none of its fields, whose rows then repeat the other's.
    int iUpperFrame = -1;
    int iLowerFrame = -1;
};

unsigned int uiClipFileCount(const CW_ClipInfo& files);
// Positions before 0 or past the clip are brought into it by the start and end modes, or
// shown black.
PositionSource stctPositionSource(const CW_BaseClipInfo& base, unsigned int fileCount, long position);
// A film frame from the upper field's rows of one decoded frame and the lower field's of
// another of the same size; a missing one (null) takes the other field's rows.
QImage imgWeaveFilmFrame(const QImage& upperFrame, const QImage& lowerFrame);
// The image at the position as the engine reads it from the files; null for a black
// position or a file that cannot be read.
QImage imgReadPosition(const CW_BaseClipInfo& base, const CW_ClipInfo& files, long position);

} // namespace standin
