// Histograms of the drawn frame, and the proxy and quick-stabilise choices of the drawing.
#include "velmor/histograms.h"
#include "model/LayerGeometry.h"
#include "viewer/ViewerAdjust.h"
#include "files/ViewerFrames.h"
#include "imaging/Geometry.h"
#include "morvel.h"

#include <QMutex>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace standin {

// How often each level of each channel occurs in a frame, and its luminance in the panel's
// bins: a histogram's bins then come from 256 counts, not from every pixel.
struct FrameTally {
    std::array<std::uint32_t, 256> r {}, g {}, b {}, a {};
    std::array<std::uint32_t, 256> luminance {};
};

} // namespace standin

namespace {

QMutex g_mtxHistograms;
Mor_Histogram* g_apInput[5] = {};
Mor_Histogram* g_apShown[5] = {};
// Whether any histogram is handed over: decoders tally their frames only then.
std::atomic<bool> g_bHistogramsWanted {false};

int iHgBin(double value, const Mor_Histogram& h)
{
    if (h.dBinWidth <= 0.0 || !std::isfinite(value))
        return -1;
    const double bin = std::floor(value / h.dBinWidth);
    return int(std::clamp(bin, 0.0, double(h.uiBinCount - 1)));
}

void vHgClear(Mor_Histogram* h)
{
    if (!h || h->uiBinCount == 0)
        return;
    if (!h->pfBins)
        h->pfBins = new float[h->uiBinCount];
    std::fill(h->pfBins, h->pfBins + h->uiBinCount, 0.0f);
}

using HgCounts = std::array<std::uint32_t, 256>;
// What each 8-bit level of a channel stands for in a set (0 to 1, brightened for the shown one).
using HgValues = std::array<double, 256>;

// The bins luminance is tallied in: the panel's 256 of 1/256.
constexpr unsigned int kuiHgLumBins = 256;
constexpr double kdHgLumWidth = 1.0 / 256.0;

using HgTally = standin::FrameTally;

// Each channel's share of the luminance by level, summed in the order of the mix.
struct HgLumMix {
    HgValues r {}, g {}, b {};
    explicit HgLumMix(const HgValues values[3])
    {
        for (std::size_t level = 0; level < 256; ++level) {
            r[level] = 0.299 * values[0][level];
            g[level] = 0.587 * values[1][level];
            b[level] = 0.114 * values[2][level];
        }
    }
};

HgValues arrHgPlain()
{
    HgValues values {};
    for (std::size_t level = 0; level < 256; ++level)
        values[level] = double(level) / 255.0;
    return values;
}

// The frame in 32-bit rows with straight alpha, as the decoders give it.
QImage imgHgPixels(const QImage& frame)
{
    return frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
        ? frame
        : frame.convertToFormat(QImage::Format_ARGB32);
}

// Luminance is finite and not negative here, so a bin is the truncated quotient.
unsigned int uiHgLumBin(double value, unsigned int bins, double width)
{
    const auto bin = static_cast<unsigned int>(value / width);
    return bin < bins ? bin : bins - 1;
}

// Counts of every channel's levels and of the luminance of the colours as the mix sees them.
void vHgCount(const QImage& frame, const HgLumMix& mix, unsigned int bins, double width, HgTally& tally,
    std::vector<std::uint32_t>& luminance)
{
    const QImage pixels = imgHgPixels(frame);
    luminance.assign(bins, 0);
    const int w = pixels.width();
    const int h = pixels.height();
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            const std::size_t r = std::size_t(qRed(p));
            const std::size_t g = std::size_t(qGreen(p));
            const std::size_t b = std::size_t(qBlue(p));
            ++tally.r[r];
            ++tally.g[g];
            ++tally.b[b];
            ++tally.a[std::size_t(qAlpha(p))];
            ++luminance[uiHgLumBin(mix.r[r] + mix.g[g] + mix.b[b], bins, width)];
        }
    }
}

HgTally stctHgTally(const QImage& frame)
{
    static const HgValues plain = arrHgPlain();
    static const HgValues trio[3] = {plain, plain, plain};
    static const HgLumMix mix(trio);
    HgTally tally;
    std::vector<std::uint32_t> luminance;
    vHgCount(frame, mix, kuiHgLumBins, kdHgLumWidth, tally, luminance);
    std::copy(luminance.begin(), luminance.end(), tally.luminance.begin());
    return tally;
}

void vHgAddLevels(Mor_Histogram* h, const HgCounts& counts, const HgValues& values)
{
    for (std::size_t level = 0; level < 256; ++level) {
        if (!counts[level])
            continue;
        const int bin = iHgBin(values[level], *h);
        if (bin >= 0)
            h->pfBins[bin] += float(counts[level]);
    }
}

bool bHgPanelBins(const Mor_Histogram& h)
{
    return h.uiBinCount == kuiHgLumBins && h.dBinWidth == kdHgLumWidth;
}

// A set's histograms from the level counts of its three channels (each read through its
// values) and its luminance counts, in bins of that histogram's own shape.
void vHgFillSet(Mor_Histogram* const set[5], const HgCounts* const counts[3], const HgValues values[3],
    const std::vector<std::uint32_t>& luminance)
{
    for (int i = 0; i < 5; ++i) {
        Mor_Histogram* h = set[i];
        if (!h || !h->pfBins)
            continue;
        if (h->iChannel >= 0 && h->iChannel <= 3) {
            for (int c = 0; c < 3; ++c)
                if (h->iChannel == 0 || h->iChannel == c + 1)
                    vHgAddLevels(h, *counts[c], values[c]);
        } else {
            for (std::size_t bin = 0; bin < luminance.size() && bin < h->uiBinCount; ++bin)
                h->pfBins[bin] += float(luminance[bin]);
        }
    }
}

const Mor_Histogram* pHgLuminance(Mor_Histogram* const set[5])
{
    for (int i = 0; i < 5; ++i)
        if (set[i] && set[i]->pfBins && set[i]->iChannel == 4)
            return set[i];
    return nullptr;
}

// A set's luminance counts in the shape of its luminance histogram: from the tally when the
// colours are read plainly into the panel's bins, else counted from the pixels.
std::vector<std::uint32_t> vecHgLuminance(
    Mor_Histogram* const set[5], const HgTally& tally, const QImage& frame, const HgValues values[3], bool plain)
{
    const Mor_Histogram* h = pHgLuminance(set);
    if (!h)
        return {};
    if (plain && bHgPanelBins(*h))
        return std::vector<std::uint32_t>(tally.luminance.begin(), tally.luminance.end());
    HgTally unused;
    std::vector<std::uint32_t> luminance;
    vHgCount(frame, HgLumMix(values), h->uiBinCount, h->dBinWidth, unused, luminance);
    return luminance;
}

} // namespace

Mor_Histogram* pHistogramAlloc(unsigned int bins, double binWidth, int channel)
{
    if (bins == 0 || bins > 65536 || !(binWidth > 0.0) || channel < 0 || channel > 4)
        return nullptr;
    auto* histogram = new Mor_Histogram;
    histogram->uiBinCount = bins;
    histogram->dBinWidth = binWidth;
    histogram->iChannel = channel;
    return histogram;
}

void vHistogramFree(Mor_Histogram* histogram)
{
    if (!histogram)
        return;
    {
        // A freed histogram is never filled again.
        QMutexLocker lock(&g_mtxHistograms);
        for (int i = 0; i < 5; ++i) {
            if (g_apInput[i] == histogram)
                g_apInput[i] = nullptr;
            if (g_apShown[i] == histogram)
                g_apShown[i] = nullptr;
        }
        g_bHistogramsWanted = std::any_of(std::begin(g_apInput), std::end(g_apInput), [](auto* h) { return h; })
            || std::any_of(std::begin(g_apShown), std::end(g_apShown), [](auto* h) { return h; });
    }
    delete[] histogram->pfBins;
    delete histogram;
}

void vSetDisplayHistograms(Mor_Histogram* const input[5], Mor_Histogram* const shown[5])
{
    QMutexLocker lock(&g_mtxHistograms);
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        g_apInput[i] = input ? input[i] : nullptr;
        g_apShown[i] = shown ? shown[i] : nullptr;
        any = any || g_apInput[i] || g_apShown[i];
    }
    g_bHistogramsWanted = any;
}

namespace standin {

std::shared_ptr<const FrameTally> pTallyDecodedFrame(const QImage& frame)
{
    if (!g_bHistogramsWanted || frame.isNull())
        return nullptr;
    return std::make_shared<const FrameTally>(stctHgTally(frame));
}

std::shared_ptr<const FrameTally> pFillDisplayHistograms(const QImage& frame, std::shared_ptr<const FrameTally> counted,
    const float multipliers[4], bool showRGB, bool showAlpha)
{
    QMutexLocker lock(&g_mtxHistograms);
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        any = any || g_apInput[i] || g_apShown[i];
        vHgClear(g_apInput[i]);
        vHgClear(g_apShown[i]);
    }
    if (!any || frame.isNull())
        return counted;
    if (!counted)
        counted = std::make_shared<const FrameTally>(stctHgTally(frame));
    const HgTally* tally = counted.get();
    static const HgValues plain = arrHgPlain();
    const HgValues read[3] = {plain, plain, plain};
    const HgCounts* const channels[3] = {&tally->r, &tally->g, &tally->b};
    vHgFillSet(g_apInput, channels, read, vecHgLuminance(g_apInput, *tally, frame, read, true));

    // Alpha alone is shown as grey in all three channels; with neither, nothing is shown.
    const bool alphaOnly = !showRGB && showAlpha;
    if (!showRGB && !alphaOnly)
        return counted;
    HgValues seen[3];
    bool unchanged = !alphaOnly;
    for (int c = 0; c < 3; ++c) {
        const float m = std::max(0.0f, multipliers[alphaOnly ? 3 : c]);
        for (std::size_t level = 0; level < 256; ++level)
            seen[c][level] = std::min(1.0, plain[level] * double(m));
        unchanged = unchanged && seen[c] == plain;
    }
    if (alphaOnly) {
        const HgCounts* const grey[3] = {&tally->a, &tally->a, &tally->a};
        // The grey's luminance is a function of its level alone.
        const HgLumMix mix(seen);
        HgValues luminance {};
        for (std::size_t level = 0; level < 256; ++level)
            luminance[level] = mix.r[level] + mix.g[level] + mix.b[level];
        vHgFillSet(g_apShown, grey, seen, {});
        for (int i = 0; i < 5; ++i)
            if (g_apShown[i] && g_apShown[i]->pfBins && g_apShown[i]->iChannel == 4)
                vHgAddLevels(g_apShown[i], tally->a, luminance);
        return counted;
    }
    vHgFillSet(g_apShown, channels, seen, vecHgLuminance(g_apShown, *tally, frame, seen, unchanged));
    return counted;
}

CW_ClipInfo stctDrawnClipFiles(const CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& files)
{
    if (record.iProxyScale != 1 && record.iProxyScale != 2)
        return files;
    auto proxy = record.viewer.mapProxyFiles.find({clip, record.iProxyScale});
    return proxy == record.viewer.mapProxyFiles.end() ? files : proxy->second;
}

std::optional<std::array<double, 9>> optQuickStabiliseMotion(CW_ProjectRecord& record, unsigned int frame)
{
    if (!record.viewer.bQuickStabilise)
        return std::nullopt;
    const LayerRecord* layer = pCurrentLayer(record);
    if (!layer || layer->geometry.mapSurfaceKeys.empty())
        return std::nullopt;
    unsigned int reference = layer->uiReferenceFrame;
    if (!layer->geometry.mapSurfaceKeys.count(reference))
        reference = layer->geometry.mapSurfaceKeys.begin()->first;
    const auto here = optSurfaceAt(layer->geometry, frame);
    const auto there = optSurfaceAt(layer->geometry, reference);
    if (!here || !there)
        return std::nullopt;
    std::vector<imaging::Point2> from;
    std::vector<imaging::Point2> to;
    for (std::size_t i = 0; i < 4; ++i) {
        from.push_back({(*here)[i].x(), (*here)[i].y()});
        to.push_back({(*there)[i].x(), (*there)[i].y()});
    }
    const auto motion = imaging::homFitDlt(from, to);
    if (!motion)
        return std::nullopt;
    const std::array<double, 9> m = motion->values();
    for (double v : m)
        if (!std::isfinite(v))
            return std::nullopt;
    return m;
}

} // namespace standin
