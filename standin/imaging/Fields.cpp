#include "Fields.h"

#include <algorithm>

namespace standin::imaging {

namespace {

// The film frame letters (A 0 .. D 3) of the first and second field of each cadence slot.
constexpr int kaiCadenceLetters[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}};

bool bUpperFirst(int mode)
{
    return mode == 1 || (mode >= 3 && mode <= 7);
}

// The cadence slot of the first file: 0 for AA .. 4 for DD.
int iPhase(int mode)
{
    return mode <= 7 ? mode - 3 : mode - 8;
}

// The film frame of a field of the file at a cadence slot counted from the first file's
// cycle.
long lFilmFrame(long slot, int temporalField)
{
    return slot / 5 * 4 + kaiCadenceLetters[slot % 5][temporalField];
}

} // namespace

bool bPulldownMode(int interlaceMode)
{
    return interlaceMode >= 3 && interlaceMode <= 12;
}

long lFrameForEdgeModes(long frame, long count, EdgeMode startMode, EdgeMode endMode)
{
    if (count <= 0)
        return -1;
    if (frame >= 0 && frame < count)
        return frame;
    const EdgeMode mode = frame < 0 ? startMode : endMode;
    switch (mode) {
    case EdgeMode::Black:
        return -1;
    case EdgeMode::Hold:
        return frame < 0 ? 0 : count - 1;
    case EdgeMode::Loop:
        return (frame % count + count) % count;
    case EdgeMode::PingPong: {
        if (count == 1)
            return 0;
        // Forwards then backwards without repeating the turning frames.
        const long period = 2 * count - 2;
        const long phase = (frame % period + period) % period;
        return phase < count ? phase : period - phase;
    }
    }
    return -1;
}

unsigned int uiFramesFromFiles(int interlaceMode, unsigned int files)
{
    if (interlaceMode < 0 || interlaceMode >= kiInterlaceModeCount)
        return 0;
    if (interlaceMode == 0)
        return files;
    if (!bPulldownMode(interlaceMode))
        return files * 2;
    if (files == 0)
        return 0;
    const long phase = iPhase(interlaceMode);
    return unsigned(lFilmFrame(phase + files - 1, 1) - lFilmFrame(phase, 0) + 1);
}

bool bFilmFrameFiles(int interlaceMode, unsigned int files, unsigned int frame, FilmFrameFiles& fields)
{
    fields = FilmFrameFiles();
    if (!bPulldownMode(interlaceMode) || frame >= uiFramesFromFiles(interlaceMode, files))
        return false;
    const bool upperFirst = bUpperFirst(interlaceMode);
    const long phase = iPhase(interlaceMode);
    const long film = lFilmFrame(phase, 0) + long(frame);
    const long firstSlot = film / 4 * 5;
    for (long slot = firstSlot; slot < firstSlot + 5; ++slot) {
        const long file = slot - phase;
        if (file < 0 || file >= long(files))
            continue;
        for (int temporal = 0; temporal < 2; ++temporal) {
            if (lFilmFrame(slot, temporal) != film)
                continue;
            // A field keeps its rows: the first in time is the upper one when upper comes first.
            int& target = (temporal == 0) == upperFirst ? fields.upperFile : fields.lowerFile;
            if (target < 0)
                target = int(file);
        }
    }
    return fields.upperFile >= 0 || fields.lowerFile >= 0;
}

bool bFileFilmFrames(int interlaceMode, unsigned int file, FileFilmFrames& frames)
{
    frames = FileFilmFrames();
    if (!bPulldownMode(interlaceMode))
        return false;
    const long phase = iPhase(interlaceMode);
    const long slot = phase + long(file);
    const long first = lFilmFrame(slot, 0) - lFilmFrame(phase, 0);
    const long second = lFilmFrame(slot, 1) - lFilmFrame(phase, 0);
    const bool upperFirst = bUpperFirst(interlaceMode);
    frames.upperFrame = upperFirst ? first : second;
    frames.lowerFrame = upperFirst ? second : first;
    return true;
}

unsigned int uiFirstFileOfFilmFrame(int interlaceMode, unsigned int frame)
{
    if (!bPulldownMode(interlaceMode))
        return 0;
    const long phase = iPhase(interlaceMode);
    const long film = lFilmFrame(phase, 0) + long(frame);
    // The cycle's slots in order: the first whose either field is the film frame.
    for (long slot = film / 4 * 5; slot < film / 4 * 5 + 5; ++slot) {
        if (lFilmFrame(slot, 0) == film || lFilmFrame(slot, 1) == film)
            return unsigned(std::max(0L, slot - phase));
    }
    return 0;
}

} // namespace standin::imaging
