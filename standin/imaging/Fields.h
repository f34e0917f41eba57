// Which files and fields a clip's positions come from: interlaced files read as separate
// fields, a 3:2 pulldown taken out again, and what is shown before the first and after the
// last frame. The rows themselves are taken and woven where the frames are decoded.
//
// A file holds two fields: the upper one on the even rows (0, 2, ...), the lower one on the
// odd rows. The interlace modes are the engine's: 0 progressive; 1 and 2 separate fields,
// upper or lower first; 3 to 7 and 8 to 12 a 3:2 pulldown, upper or lower field first, whose
// first file has the cadence AA, BB, BC, CD or DD. In that cadence four film frames A B C D
// fill five files with the fields A A, B B, B C, C D, D D (first field, second field).
#pragma once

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

bool bPulldownMode(int interlaceMode);

// The files of a film frame of a pulldown clip: its upper field is the upper field of
// upperFile, its lower field the lower field of lowerFile (-1: that field is in none of the
// files, at the ends of the clip). False for a frame the files do not give or a mode
// without a pulldown.
struct FilmFrameFiles {
    int upperFile = -1;
    int lowerFile = -1;
};
bool bFilmFrameFiles(int interlaceMode, unsigned int files, unsigned int frame, FilmFrameFiles& fields);

// The other way: the film frames whose fields a file of a pulldown clip holds, counted as
// the clip counts them (frame 0 owns the first file's first field). False for a mode
// without a pulldown.
struct FileFilmFrames {
    long upperFrame = -1;
    long lowerFrame = -1;
};
bool bFileFilmFrames(int interlaceMode, unsigned int file, FileFilmFrames& frames);
// The first file that holds a field of the film frame; 0 for a mode without a pulldown.
unsigned int uiFirstFileOfFilmFrame(int interlaceMode, unsigned int frame);

} // namespace standin::imaging
