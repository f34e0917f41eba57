// How a clip's frames come out of its image files: interlaced files read as separate fields,
// a 3:2 pulldown taken out again, and what is shown before the first and after the last frame.
//
// A file holds two fields: the upper one on the even rows (0, 2, ...), the lower one on the
// odd rows. The interlace modes are the engine's: 0 progressive; 1 and 2 separate fields,
// upper or lower first; 3 to 7 and 8 to 12 a 3:2 pulldown, upper or lower field first, whose
// first file has the cadence AA, BB, BC, CD or DD. In that cadence four film frames A B C D
// fill five files with the fields A A, B B, B C, C D, D D (first field, second field).
#pragma once

#include "Image.h"

#include <vector>

namespace standin::imaging {

constexpr int kiInterlaceModeCount = 13;

// What a clip shows outside its frames: black, its first or last frame, the clip repeated,
// or the clip played back and forth.
enum class EdgeMode { Black = 0, Hold = 1, Loop = 2, PingPong = 3 };

// The clip frame that stands at frame (which may lie before 0 or at count and after), by the
// start mode before the clip and the end mode after it; -1 for black or an empty clip.
long lFrameForEdgeModes(long frame, long count, EdgeMode startMode, EdgeMode endMode);

// The frames that many files give in the mode: the files themselves, two fields each, or the
// film frames that at least one field of the files belongs to. 0 for an unknown mode.
unsigned int uiFramesFromFiles(int interlaceMode, unsigned int files);

// Where a frame's rows come from: the file and field of its upper rows and of its lower rows
// (file -1: that field is in none of the files, at the ends of a pulldown clip). For
// separated fields only upperFile/upperField name the one field the frame is.
struct FrameFields {
    int upperFile = -1;
    bool upperFromUpperField = true;
    int lowerFile = -1;
    bool lowerFromUpperField = false;
};
// False for a frame the files do not give or an unknown mode.
bool bFieldsOfFrame(int interlaceMode, unsigned int files, unsigned int frame, FrameFields& fields);

// The field's rows of a file: height (h + 1) / 2 for the upper field, h / 2 for the lower.
Image8 imgField(const Image8& file, bool upper);
// A film frame woven from two fields of the same width: the upper field's rows on the even
// rows, the lower field's on the odd rows, to the given height. A missing field (empty image)
// is filled with the rows of the other field next to it.
Image8 imgWeave(const Image8& upperField, const Image8& lowerField, int height);

} // namespace standin::imaging
