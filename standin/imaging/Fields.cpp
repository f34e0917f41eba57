#include "Fields.h"

#include <algorithm>
#include <cstring>

namespace standin::imaging {

namespace {

// The film frame letters (A 0 .. D 3) of the first and second field of each cadence slot.
constexpr int kaiCadenceLetters[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}};

bool bPulldown(int mode)
{
    return mode >= 3 && mode <= 12;
}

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
    if (!bPulldown(interlaceMode))
        return files * 2;
    if (files == 0)
        return 0;
    const long phase = iPhase(interlaceMode);
    return unsigned(lFilmFrame(phase + files - 1, 1) - lFilmFrame(phase, 0) + 1);
}

bool bFieldsOfFrame(int interlaceMode, unsigned int files, unsigned int frame, FrameFields& fields)
{
    fields = FrameFields();
    if (frame >= uiFramesFromFiles(interlaceMode, files))
        return false;
    const bool upperFirst = bUpperFirst(interlaceMode);
    if (interlaceMode == 0) {
        fields.upperFile = fields.lowerFile = int(frame);
        fields.lowerFromUpperField = false;
        return true;
    }
    if (!bPulldown(interlaceMode)) {
        fields.upperFile = int(frame / 2);
        fields.upperFromUpperField = (frame % 2 == 0) == upperFirst;
        return true;
    }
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
            const bool upper = (temporal == 0) == upperFirst;
            int& target = upper ? fields.upperFile : fields.lowerFile;
            if (target < 0) {
                target = int(file);
                (upper ? fields.upperFromUpperField : fields.lowerFromUpperField) = upper;
            }
        }
    }
    return fields.upperFile >= 0 || fields.lowerFile >= 0;
}

Image8 imgField(const Image8& file, bool upper)
{
    if (file.empty())
        return Image8();
    const int height = upper ? (file.height() + 1) / 2 : file.height() / 2;
    Image8 field(file.width(), height, file.channels());
    if (field.empty())
        return field;
    const std::size_t bytes = std::size_t(file.width()) * std::size_t(file.channels());
    for (int y = 0; y < height; ++y)
        std::memcpy(field.row(y), file.row(2 * y + (upper ? 0 : 1)), bytes);
    return field;
}

Image8 imgWeave(const Image8& upperField, const Image8& lowerField, int height)
{
    const Image8& any = upperField.empty() ? lowerField : upperField;
    if (any.empty() || height <= 0)
        return Image8();
    if (!upperField.empty() && !lowerField.empty()
        && (upperField.width() != lowerField.width() || upperField.channels() != lowerField.channels()))
        return Image8();
    Image8 frame(any.width(), height, any.channels());
    if (frame.empty())
        return frame;
    const std::size_t bytes = std::size_t(any.width()) * std::size_t(any.channels());
    for (int y = 0; y < height; ++y) {
        const bool upperRow = y % 2 == 0;
        const Image8& own = upperRow ? upperField : lowerField;
        const Image8& source = own.empty() ? any : own;
        const int row = std::min(y / 2, source.height() - 1);
        std::memcpy(frame.row(y), source.row(row), bytes);
    }
    return frame;
}

} // namespace standin::imaging
