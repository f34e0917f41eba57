/*
 * Turns a frame number into time-code text, splitting it by a whole frame rate and, for interlaced
 * material, into frame and field.
 */
#include "Vosk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Vosk {

// The rate becomes a whole number of at least 1: 23.976 counts as 24, and 0 cannot reach the
// divisions.
Timecode::Timecode(float frameRate, bool interlaced, bool lowerFieldFirst)
    : m_iFramesPerSecond(std::max(1, int(std::lround(std::fabs(frameRate))))), m_bInterlaced(interlaced),
      m_bLowerFieldFirst(lowerFieldFirst)
{
}

void Timecode::populateTimecodeString(QString& text, int frame, bool fieldLetter) const
{
    const bool negative = frame < 0;
    const long long index = std::llabs(static_cast<long long>(frame));
    // Interlaced numbers count fields: 49 at 24 frames per second is 00:00:01:00, with :L when the
    // upper field comes first.
    const long long whole = m_bInterlaced ? index / 2 : index;
    const long long fps = m_iFramesPerSecond;
    const long long seconds = whole / fps;
    text = QString::asprintf("%s%02lld:%02lld:%02lld:%02lld", negative ? "-" : "", seconds / 3600, (seconds / 60) % 60,
                             seconds % 60, whole % fps);
    if (m_bInterlaced && fieldLetter) {
        const bool dominant = index % 2 == 0;
        text += (dominant != m_bLowerFieldFirst) ? QStringLiteral(":U") : QStringLiteral(":L");
    }
}

} // namespace Vosk
