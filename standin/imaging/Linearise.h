// Stored pixel values to linear light: video gamma, logarithmic film density with reference
// black and white (negative gamma, offset, soft clip), or the fixed Panalog curve.
#pragma once

#include <cstddef>

namespace standin::imaging {

enum class ColourEncoding { Video = 0, Log = 1, Panalog = 2 };

struct LineariseParameters {
    ColourEncoding eEncoding = ColourEncoding::Video;
    // Video: the exponent the stored values are raised to; Log: the film's negative gamma.
    double dGamma = 1.0;
    // Log: code values (of 1023) of reference black and white, a shift added to every code
    // value, and how far (in hundredths of white) the values above white may rise as they
    // roll off; 0 leaves them as they are.
    double dBlack = 95.0;
    double dWhite = 685.0;
    double dOffset = 0.0;
    double dSoftclip = 0.0;
};

// One stored value, 0 to 1 of the file's range (a log code value is that times 1023), as
// linear light: 0 at reference black, 1 at reference white.
double dLinearise(double stored, const LineariseParameters& parameters);
// Every colour channel of count interleaved pixels of channels values each; a fourth
// channel (alpha) is left as it is.
void vLinearise(float* values, std::size_t count, int channels, const LineariseParameters& parameters);

// The other way: linear light back to a stored value (0 to 1 of the file's range, clamped
// to it), so that files stored as linear can be stored encoded again.
double dEncode(double linear, const LineariseParameters& parameters);
void vEncode(float* values, std::size_t count, int channels, const LineariseParameters& parameters);
// The same curve unclamped, for float values: past the file's range stays past it (a float
// plate's 16.0 comes back as 16.0). A value no stored value gives (below the video curve's 0
// or the log curves' floor) becomes 0; at or past the log soft clip's ceiling, the top code.
double dEncodeUnclamped(double linear, const LineariseParameters& parameters);

} // namespace standin::imaging
