/*
 * Converts single values and pixel buffers between stored values and linear light, in both
 * directions. dLinearise and dEncodeUnclamped pick the curve from the parameters' encoding. Each
 * curve's forward and inverse forms must be changed together, or a round trip no longer returns
 * the value it began with. The log and Panalog functions work in code values, so their callers
 * multiply by 1023 on the way in and divide by it on the way out.
 */
#include "Linearise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace standin::imaging {

namespace {

// Density per code value of 10-bit film scans.
constexpr double kdDensityPerCode = 0.002;
constexpr double kdCodeRange = 1023.0;
// The Panalog curve: code values of black and white and the codes per decade.
constexpr double kdPanalogBlack = 64.0;
constexpr double kdPanalogWhite = 681.0;
constexpr double kdPanalogCodesPerDecade = 444.0;

double dLogToLinear(double code, const LineariseParameters& p)
{
    const double gamma = p.dGamma > 0.0 ? p.dGamma : 0.6;
    // The light at black's code before scaling. With gamma 0.6, black 95 and white 685 it is
    // 10^(-1.967), about 0.0108; gain then stretches the range so that black gives 0 and white
    // gives 1.
    const double floor = std::pow(10.0, (p.dBlack - p.dWhite) * kdDensityPerCode / gamma);
    // Reference black and white equal: no range to spread the values over.
    if (!(std::fabs(1.0 - floor) > 1e-9))
        return code >= p.dWhite ? 1.0 : 0.0;
    const double gain = 1.0 / (1.0 - floor);
    double linear = std::pow(10.0, (code + p.dOffset - p.dWhite) * kdDensityPerCode / gamma) * gain - (gain - 1.0);
    if (p.dSoftclip > 0.0 && linear > 1.0) {
        // Above white the values roll off towards 1 + headroom, leaving the slope at white 1.
        const double headroom = p.dSoftclip / 100.0;
        // With a soft clip of 50 the headroom is 0.5, and a value of 1.5 becomes 1 + 0.5 * (1 -
        // e^-1), about 1.316.
        linear = 1.0 + headroom * (1.0 - std::exp(-(linear - 1.0) / headroom));
    }
    return linear;
}

double dLinearToLog(double linear, const LineariseParameters& p)
{
    const double gamma = p.dGamma > 0.0 ? p.dGamma : 0.6;
    const double floor = std::pow(10.0, (p.dBlack - p.dWhite) * kdDensityPerCode / gamma);
    if (!(std::fabs(1.0 - floor) > 1e-9))
        return linear >= 1.0 ? p.dWhite : 0.0;
    // The steps of dLogToLinear are undone in reverse order, so the roll-off goes first. With a
    // soft clip of 50, 1.316 leaves a rest of about 0.368 and returns to 1.5.
    if (p.dSoftclip > 0.0 && linear > 1.0) {
        const double headroom = p.dSoftclip / 100.0;
        // The roll-off never reaches 1 + headroom: anything at or past it is the top code.
        const double rest = 1.0 - (linear - 1.0) / headroom;
        if (rest <= 0.0)
            return kdCodeRange;
        linear = 1.0 - headroom * std::log(rest);
    }
    const double gain = 1.0 / (1.0 - floor);
    const double power = (linear + gain - 1.0) / gain;
    if (power <= 0.0)
        return 0.0;
    return p.dWhite - p.dOffset + std::log10(power) * gamma / kdDensityPerCode;
}

double dPanalogToLinear(double code)
{
    // Code 64 gives 0, 681 gives 1 and the top code 1023 about 6.1; codes below 64 give slightly
    // negative light.
    const double floor = std::pow(10.0, (kdPanalogBlack - kdPanalogWhite) / kdPanalogCodesPerDecade);
    return (std::pow(10.0, (code - kdPanalogWhite) / kdPanalogCodesPerDecade) - floor) / (1.0 - floor);
}

double dLinearToPanalog(double linear)
{
    const double floor = std::pow(10.0, (kdPanalogBlack - kdPanalogWhite) / kdPanalogCodesPerDecade);
    const double power = linear * (1.0 - floor) + floor;
    return power <= 0.0 ? 0.0 : kdPanalogWhite + kdPanalogCodesPerDecade * std::log10(power);
}

} // namespace

double dLinearise(double stored, const LineariseParameters& p)
{
    switch (p.eEncoding) {
    case ColourEncoding::Log:
        return dLogToLinear(stored * kdCodeRange, p);
    case ColourEncoding::Panalog:
        return dPanalogToLinear(stored * kdCodeRange);
    case ColourEncoding::Video:
        break;
    }
    // A negative base with a fractional exponent would give NaN.
    if (stored <= 0.0)
        return 0.0;
    return std::pow(stored, p.dGamma > 0.0 ? p.dGamma : 1.0);
}

void vLinearise(float* values, std::size_t count, int channels, const LineariseParameters& p)
{
    if (!values || channels <= 0)
        return;
    // count is in pixels, not floats. With one or two channels each of them is converted; from the
    // fourth channel on they are skipped.
    const int colours = std::min(channels, 3);
    for (std::size_t i = 0; i < count; ++i) {
        float* pixel = values + i * std::size_t(channels);
        for (int c = 0; c < colours; ++c)
            pixel[c] = float(dLinearise(pixel[c], p));
    }
}

double dEncodeUnclamped(double linear, const LineariseParameters& p)
{
    switch (p.eEncoding) {
    case ColourEncoding::Log:
        return dLinearToLog(linear, p) / kdCodeRange;
    case ColourEncoding::Panalog:
        return dLinearToPanalog(linear) / kdCodeRange;
    case ColourEncoding::Video:
        break;
    }
    return linear <= 0.0 ? 0.0 : std::pow(linear, 1.0 / (p.dGamma > 0.0 ? p.dGamma : 1.0));
}

double dEncode(double linear, const LineariseParameters& p)
{
    return std::clamp(dEncodeUnclamped(linear, p), 0.0, 1.0);
}

void vEncode(float* values, std::size_t count, int channels, const LineariseParameters& p)
{
    if (!values || channels <= 0)
        return;
    const int colours = std::min(channels, 3);
    for (std::size_t i = 0; i < count; ++i) {
        float* pixel = values + i * std::size_t(channels);
        for (int c = 0; c < colours; ++c)
            pixel[c] = float(dEncode(pixel[c], p));
    }
}

} // namespace standin::imaging
