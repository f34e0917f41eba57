#include "Luminance.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace standin::imaging {

namespace {

constexpr float kfMapLimit = 10.0f;

// The box of pixels where the mask is above 0 (empty when none).
Rect rectMasked(const ImageF& mask)
{
    int x0 = mask.width(), y0 = mask.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.at(x, y) > 0.0f) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect {} : Rect {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The levels the map compares: grey (Rec. 601) or each colour, of the pixel.
void vLevels(const ImageF& image, int x, int y, bool colour, float* out)
{
    const int ch = image.channels();
    if (ch < 3) {
        out[0] = out[1] = out[2] = image.at(x, y, 0);
    } else if (colour) {
        for (int c = 0; c < 3; ++c)
            out[c] = image.at(x, y, c);
    } else {
        out[0] = 0.299f * image.at(x, y, 0) + 0.587f * image.at(x, y, 1) + 0.114f * image.at(x, y, 2);
    }
}

// The levels of the image over the area, median filtered with the side given, borders
// repeated: channels x area pixels.
ImageF imgMedianLevels(const ImageF& image, const Rect& area, bool colour, int side, int threads)
{
    const int channels = colour ? 3 : 1;
    const int r = side > 1 ? side / 2 : 0;
    const Rect grown = area.adjusted(r).intersected(Rect {0, 0, image.width(), image.height()});
    ImageF levels(grown.width, grown.height, channels);
    for (int y = 0; y < grown.height; ++y)
        for (int x = 0; x < grown.width; ++x) {
            float v[3];
            vLevels(image, grown.x + x, grown.y + y, colour, v);
            for (int c = 0; c < channels; ++c)
                levels.at(x, y, c) = v[c];
        }
    ImageF out(area.width, area.height, channels);
    vParallelFor(area.height, threads, 8, [&](int begin, int end) {
        std::vector<float> window;
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < area.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    window.clear();
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx) {
                            const int sx = std::clamp(area.x + x + dx, grown.x, grown.x + grown.width - 1) - grown.x;
                            const int sy = std::clamp(area.y + y + dy, grown.y, grown.y + grown.height - 1) - grown.y;
                            window.push_back(levels.at(sx, sy, c));
                        }
                    const auto middle = window.begin() + std::ptrdiff_t(window.size() / 2);
                    std::nth_element(window.begin(), middle, window.end());
                    out.at(x, y, c) = *middle;
                }
    });
    return out;
}

} // namespace

Result<ImageF> imgLuminanceMap(
    const ImageF& background, const ImageF& reference, const ImageF& mask, const LuminanceOptions& o)
{
    if (background.empty())
        return Failure {"the background is empty"};
    if (!mask.sameSize(background) || mask.channels() != 1)
        return Failure {"the mask is not one channel of the background's size"};
    if (!reference.empty() && !reference.sameSize(background))
        return Failure {"the luminance reference differs in size from the background"};
    const int channels = o.bColour ? 3 : 1;
    ImageF map(background.width(), background.height(), channels);
    map.fill(1.0f);
    const Rect area = rectMasked(mask);
    if (area.empty())
        return map;
    const int side = std::clamp(o.iMedianSize, 1, 51);
    const ImageF levels = imgMedianLevels(background, area, o.bColour, side, o.iThreads);
    const ImageF references
        = reference.empty() ? ImageF() : imgMedianLevels(reference, area, o.bColour, side, o.iThreads);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const float against = references.empty() ? o.fReferenceLevel : references.at(x, y, c);
                const float level = levels.at(x, y, c) + o.fOffset;
                const float value = against > 1e-4f ? level / against : (level > 0.0f ? kfMapLimit : 1.0f);
                map.at(area.x + x, area.y + y, c) = std::clamp(value, 0.0f, kfMapLimit);
            }
    return map;
}

Status stApplyLuminance(const ImageF& layer, const ImageF& map, const LuminanceOptions& o)
{
    if (layer.channels() != 4)
        return Failure {"the layer is not RGBA"};
    if (!map.sameSize(layer) || (map.channels() != 1 && map.channels() != 3))
        return Failure {"the luminance map does not fit the layer"};
    const int mch = map.channels();
    vParallelFor(layer.height(), o.iThreads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < layer.width(); ++x) {
                if (layer.at(x, y, 3) <= 0.0f)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const float m = map.at(x, y, mch == 3 ? c : 0);
                    const float factor = m < 1.0f ? 1.0f - o.afShadowGain[0] * o.afShadowGain[c + 1] * (1.0f - m)
                                                  : 1.0f + o.afHighlightGain[0] * o.afHighlightGain[c + 1] * (m - 1.0f);
                    layer.at(x, y, c) *= std::max(0.0f, factor);
                }
            }
    });
    return {};
}

} // namespace standin::imaging
