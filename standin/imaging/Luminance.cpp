/*
 * Builds a map of brightness factors from a background and a reference, and multiplies a layer's
 * colours by such a map. Both map builders divide a background level by the reference's
 * median-filtered level; the sampled one takes the background level from a polynomial fitted to
 * sample points, the other from the pixel's own surroundings. A factor of 1 means no change and
 * fills the map outside the mask's box. stApplyLuminance accepts the one or three channels the
 * builders produce. imgFilteredImage stands apart and merges several frames into one by medians.
 */
#include "Luminance.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace standin::imaging {

namespace {

// The largest factor a map may hold, also used where the reference is practically black but the
// background is not.
constexpr float kfMapLimit = 10.0f;

// The box of pixels where the mask is above 0 (empty when none).
Rect rectMasked(const ImageF& mask)
{
    // The first masked pixel replaces all four starting values, so x1 still at -1 means that none
    // was found. Both ends are inclusive: columns 3 to 7 give a width of 5.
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

// The middle value of the values (the upper of the two middle ones for an even count).
float fMiddle(std::vector<float>& values)
{
    // Reorders the values and needs at least one. The callers refill their vector before every
    // call, so the lost order does not matter to them.
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The levels the map compares: grey (Rec. 601) or each colour, of the pixel.
void vLevels(const ImageF& image, int x, int y, bool colour, float* out)
{
    const int ch = image.channels();
    // Fewer than three channels fill all three levels with the first channel, so a colour map can
    // still be made from a grey image.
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
    // The window is 2r + 1 pixels wide, so an even side acts as the next odd one: 4 gives r = 2
    // and a 5 x 5 window, the same as 5.
    const int r = side > 1 ? side / 2 : 0;
    // Levels are worked out once for the area and the margin its windows reach, not again for each
    // window a pixel falls in.
    const Rect grown = area.adjusted(r).intersected(Rect {0, 0, image.width(), image.height()});
    ImageF levels(grown.width, grown.height, channels);
    for (int y = 0; y < grown.height; ++y)
        for (int x = 0; x < grown.width; ++x) {
            // Three entries even when one level is wanted, because vLevels fills all three for
            // images of fewer than three channels.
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
                            // Clamped in image coordinates, then shifted to those of levels. With
                            // area.x = 10 and r = 2, grown.x is 8, so the leftmost window column
                            // of x = 0 reads sx = 0. At the image's edge the clamp repeats the
                            // border pixel.
                            const int sx = std::clamp(area.x + x + dx, grown.x, grown.x + grown.width - 1) - grown.x;
                            const int sy = std::clamp(area.y + y + dy, grown.y, grown.y + grown.height - 1) - grown.y;
                            window.push_back(levels.at(sx, sy, c));
                        }
                    out.at(x, y, c) = fMiddle(window);
                }
    });
    return out;
}

// Every channel median filtered over a square of the side given, borders repeated.
ImageF imgMedianAll(const ImageF& image, int side, int threads)
{
    const int r = side > 1 ? side / 2 : 0;
    if (r == 0)
        return image.clone();
    ImageF out(image.width(), image.height(), image.channels());
    vParallelFor(image.height(), threads, 8, [&](int begin, int end) {
        std::vector<float> window;
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < image.width(); ++x)
                for (int c = 0; c < image.channels(); ++c) {
                    window.clear();
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                            window.push_back(image.at(std::clamp(x + dx, 0, image.width() - 1),
                                std::clamp(y + dy, 0, image.height() - 1), c));
                    out.at(x, y, c) = fMiddle(window);
                }
    });
    return out;
}

// The least-squares polynomial of the degree given through the points, lowest power first;
// none when fewer distinct abscissae than coefficients make it undetermined.
std::optional<std::vector<double>> optFitPolynomial(
    const std::vector<double>& xs, const std::vector<double>& ys, int degree)
{
    const int n = degree + 1;
    std::vector<double> distinct(xs);
    // Sorted values count as different only when more than 1e-3 above their neighbour: 0.2, 0.2005
    // and 0.5 count as two, enough for a line but not for a quadratic.
    std::sort(distinct.begin(), distinct.end());
    int count = distinct.empty() ? 0 : 1;
    for (std::size_t i = 1; i < distinct.size(); ++i)
        count += distinct[i] - distinct[i - 1] > 1e-3 ? 1 : 0;
    if (count < n)
        return std::nullopt;
    // The normal equations, solved with partial pivoting.
    std::vector<std::vector<double>> a(std::size_t(n), std::vector<double>(std::size_t(n) + 1, 0.0));
    for (std::size_t k = 0; k < xs.size(); ++k) {
        // Powers up to 4 cover i + j for a degree of at most 2; a higher degree would read past
        // the array.
        double powers[5] = {1.0, xs[k], xs[k] * xs[k], xs[k] * xs[k] * xs[k], xs[k] * xs[k] * xs[k] * xs[k]};
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                a[i][j] += powers[i + j];
            a[i][n] += powers[i] * ys[k];
        }
    }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                pivot = row;
        if (std::abs(a[pivot][col]) < 1e-12)
            return std::nullopt;
        std::swap(a[col], a[pivot]);
        // Clearing the column in the rows above as well as below leaves a diagonal matrix, so each
        // coefficient is a single division at the end.
        for (int row = 0; row < n; ++row) {
            if (row == col)
                continue;
            const double factor = a[row][col] / a[col][col];
            for (int j = col; j <= n; ++j)
                a[row][j] -= factor * a[col][j];
        }
    }
    std::vector<double> coefficients(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        coefficients[i] = a[i][n] / a[i][i];
    return coefficients;
}

} // namespace

Result<ImageF> imgLuminanceSampledMap(const ImageF& background, const ImageF& reference, const ImageF& mask,
    const std::vector<LuminanceSample>& samples, const LuminanceOptions& o)
{
    if (background.empty() || !reference.sameSize(background))
        return Failure {"the luminance reference differs in size from the background"};
    if (!mask.sameSize(background) || mask.channels() != 1)
        return Failure {"the mask is not one channel of the background's size"};
    const int channels = o.bColour ? 3 : 1;
    const int side = std::clamp(o.iMedianSize, 1, 51);
    const int degree = o.bQuadratic ? 2 : 1;
    std::vector<std::vector<double>> coefficients;
    for (int c = 0; c < channels; ++c) {
        std::vector<double> levels;
        std::vector<double> references;
        for (const LuminanceSample& s : samples) {
            // Samples outside the image (a click with no mouse position) say nothing.
            if (!(s.dX > -0.5 && s.dY > -0.5 && s.dX < background.width() - 0.5 && s.dY < background.height() - 0.5))
                continue;
            // The bounds above match this rounding: at a width of 100, 99.4 becomes column 99,
            // while 99.5 would become 100 and is left out.
            const Rect at {int(std::lround(s.dX)), int(std::lround(s.dY)), 1, 1};
            // The offset goes in before the fit, so the fitted curve already contains it and it is
            // not added again when the map is filled.
            levels.push_back(double(imgMedianLevels(background, at, o.bColour, side, 1).at(0, 0, c)) + o.fOffset);
            references.push_back(double(imgMedianLevels(reference, at, o.bColour, side, 1).at(0, 0, c)));
        }
        // The curve gives the background's level as a function of the reference's. Samples of 0.1
        // against 0.2 and 0.5 against 0.6 give level = r - 0.1, so a reference of 0.4 yields 0.3
        // and a factor of 0.75.
        auto fitted = optFitPolynomial(references, levels, degree);
        if (!fitted)
            return Failure {std::string("the colour samples show too few different reference levels for the ")
                + (o.bQuadratic ? "quadratic" : "linear") + " model (" + std::to_string(degree + 1) + " needed)"};
        coefficients.push_back(std::move(*fitted));
    }
    ImageF map(background.width(), background.height(), channels);
    map.fill(1.0f);
    const Rect area = rectMasked(mask);
    if (area.empty())
        return map;
    const ImageF references = imgMedianLevels(reference, area, o.bColour, side, o.iThreads);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double r = references.at(x, y, c);
                const std::vector<double>& k = coefficients[std::size_t(c)];
                const double level = k[0] + k[1] * r + (k.size() > 2 ? k[2] * r * r : 0.0);
                // Dividing by a reference near 0 would blow up: a positive level then takes the
                // limit, and a level of 0 or less leaves the pixel unchanged.
                const double value = r > 1e-4 ? level / r : (level > 0.0 ? kfMapLimit : 1.0);
                map.at(area.x + x, area.y + y, c) = float(std::clamp(value, 0.0, double(kfMapLimit)));
            }
    return map;
}

Result<ImageF> imgFilteredImage(const std::vector<ImageF>& frames, int side, int threads)
{
    if (frames.empty() || frames.front().empty())
        return Failure {"there is no frame to filter"};
    const ImageF& first = frames.front();
    for (const ImageF& frame : frames)
        if (!frame.sameSize(first) || frame.channels() != first.channels())
            return Failure {"the frames to filter differ in size"};
    // The middle over the frames comes first, per pixel and channel, so something seen in fewer
    // than half of them drops out. The median over the surrounding square then runs on that
    // result.
    ImageF middle(first.width(), first.height(), first.channels());
    vParallelFor(first.height(), threads, 8, [&](int begin, int end) {
        // Each range of rows has its own buffer, as fMiddle reorders it and ranges may run at the
        // same time.
        std::vector<float> values(frames.size());
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < first.width(); ++x)
                for (int c = 0; c < first.channels(); ++c) {
                    for (std::size_t i = 0; i < frames.size(); ++i)
                        values[i] = frames[i].at(x, y, c);
                    middle.at(x, y, c) = fMiddle(values);
                }
    });
    return imgMedianAll(middle, std::clamp(side, 1, 51), threads);
}

Result<ImageF> imgLuminanceMap(
    const ImageF& background, const ImageF& reference, const ImageF& mask, const LuminanceOptions& o)
{
    if (background.empty())
        return Failure {"the background is empty"};
    if (!mask.sameSize(background) || mask.channels() != 1)
        return Failure {"the mask is not one channel of the background's size"};
    // An empty reference is allowed here: the fixed fReferenceLevel then stands in for every pixel
    // and channel.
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
    // The whole box is filled, including pixels inside it where the mask is 0.
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const float against = references.empty() ? o.fReferenceLevel : references.at(x, y, c);
                const float level = levels.at(x, y, c) + o.fOffset;
                // A level of 0.3 with an offset of 0.1 against a reference of 0.5 gives 0.8, which
                // darkens; equal levels give 1.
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
                // Fully transparent pixels keep their colour, and alpha itself is never changed.
                if (layer.at(x, y, 3) <= 0.0f)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const float m = map.at(x, y, mch == 3 ? c : 0);
                    // The first gain applies to all colours, the next three to one colour each. A
                    // map value of 0.6 with shadow gains 1 and 0.5 gives 1 - 0.5 * 0.4 = 0.8. Both
                    // branches meet at 1 for a map value of 1, so there is no jump between shadow
                    // and highlight.
                    const float factor = m < 1.0f ? 1.0f - o.afShadowGain[0] * o.afShadowGain[c + 1] * (1.0f - m)
                                                  : 1.0f + o.afHighlightGain[0] * o.afHighlightGain[c + 1] * (m - 1.0f);
                    // fEffectAlpha blends between no change at 0 and the full factor at 1: a
                    // factor of 0.8 at 0.5 multiplies by 0.9. The inner limit stops large gains
                    // from making the factor negative, the outer one does the same for an
                    // fEffectAlpha above 1.
                    layer.at(x, y, c) *= std::max(0.0f, 1.0f + o.fEffectAlpha * (std::max(0.0f, factor) - 1.0f));
                }
            }
    });
    return {};
}

} // namespace standin::imaging
