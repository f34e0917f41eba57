// Corrects a drifting track with reference points through the engine calls the AdjustTrack
// page makes: a generated card moving in perspective is tracked with Manual Track (the shape
// keyed where it was drawn at every frame, so the surface drifts by all the card's motion), a
// reference point is made at each surface corner on the first frame and made its master frame,
// then at every later frame the four points are auto-nudged, each nudge fitting the surface
// through them. Prints, per frame, each point's distance from the card's true corner after its
// nudge ("-" where refused), the root mean square and the largest distance of the surface
// corners from the true corners once all four were nudged, and each refusal with its message.
//
// Usage: nudgebench [--size WxH] [--frames N] [--noise SIGMA] [--low-texture] [--seed N]
//                   [--search N] [--tiny]
// The clip is trackbench's card (960x540, 24 frames by default; --tiny: 160x90, 4 frames);
// the search region (pixels either side of the point, --search) and the maximum motion scale
// with the frame's width (40 and 96 pixels at 960). Last line: mean=<px> max=<px> fps=<frames nudged per second, four points each>
// refused=<nudges refused> accepted=<nudges made> accepted_max=<px, the farthest a nudged
// point lies from its true corner> nudged_frames=<frames all four points were found at>
// of=<frames>; mean and max cover those frames. Frames are decoded before the clock starts.
// Run it on 2 cores with `taskset -c 0,1`.
#include "Vosk.h"
#include "common/BenchLayer.h"
#include "common/CardClipFiles.h"
#include "standin/files/ViewerFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using benchlayer::Quad;

// Corner ids in the order of the surface's corners: upper left, upper right, lower right,
// lower left.
constexpr int kaNbCorners[4]
    = {CW_CORNER_UPPER_LEFT, CW_CORNER_UPPER_RIGHT, CW_CORNER_LOWER_RIGHT, CW_CORNER_LOWER_LEFT};

bool bParse(const QStringList& args, cardclip::CardClipOptions& o, int& search)
{
    o.iFrames = 24;
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool more = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--size") && more) {
            ok = std::sscanf(args[++i].toUtf8().constData(), "%dx%d", &o.iWidth, &o.iHeight) == 2;
        } else if (arg == QLatin1String("--frames") && more) {
            o.iFrames = args[++i].toInt(&ok);
        } else if (arg == QLatin1String("--noise") && more) {
            o.dNoise = args[++i].toDouble(&ok);
        } else if (arg == QLatin1String("--seed") && more) {
            o.uSeed = args[++i].toUInt(&ok);
        } else if (arg == QLatin1String("--search") && more) {
            search = args[++i].toInt(&ok);
            ok = ok && search >= 2 && search <= 1000;
        } else if (arg == QLatin1String("--low-texture")) {
            o.bLowTexture = true;
        } else if (arg == QLatin1String("--tiny")) {
            o.iWidth = 160;
            o.iHeight = 90;
            o.iFrames = 4;
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    return o.iFrames >= 2 && o.iFrames <= 10000 && o.iWidth >= 64 && o.iHeight >= 36 && o.iWidth <= 16384
        && o.iHeight <= 16384 && std::isfinite(o.dNoise) && o.dNoise >= 0.0 && o.dNoise <= 100.0;
}

double dRms(const Quad& a, const std::vector<standin::imaging::Point2>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        sum += std::pow(a[i].x() - b[i].x, 2) + std::pow(a[i].y() - b[i].y, 2);
    return std::sqrt(sum / 4.0);
}

double dMax(const Quad& a, const std::vector<standin::imaging::Point2>& b)
{
    double most = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        most = std::max(most, std::hypot(a[i].x() - b[i].x, a[i].y() - b[i].y));
    return most;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    cardclip::CardClipOptions o;
    int searchGiven = 0;
    if (!bParse(app.arguments(), o, searchGiven)) {
        std::fprintf(stderr,
            "usage: nudgebench [--size WxH] [--frames N] [--noise SIGMA] [--low-texture] [--seed N] [--search N] [--tiny]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "nudgebench: no temporary folder\n");
        return 1;
    }
    const cardclip::CardClip clip = cardclip::clipGenerate(o);
    QString failed;
    const QString first = cardclip::qstrWriteCardClip(clip, folder.path(), failed);
    if (first.isEmpty()) {
        std::fprintf(stderr, "nudgebench: cannot write %s\n", qPrintable(failed));
        return 1;
    }
    CW_Instance project = nullptr;
    try {
        project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
    } catch (const CW_Exception& e) {
        std::fprintf(stderr, "nudgebench: %s\n", e.strUserMessage().c_str());
        return 1;
    }
    const unsigned int frames = unsigned(o.iFrames);
    Quad start;
    for (const auto& p : clip.vecTruth.front())
        start.emplace_back(p.x, p.y);
    const int layer = benchlayer::iDrawLayer(project, start);
    if (layer == 0) {
        vCloseProject(project);
        std::fprintf(stderr, "nudgebench: the layer could not be drawn\n");
        return 1;
    }

    // The drifting track: the shape held where it was drawn while the card moves.
    pGetTrackingParameters(project, layer)->pManualTrack->setStaticValue(true);
    bUpdateLayerFrameToCurrentFrame(project);
    for (unsigned int k = 0; k + 1 < frames; ++k) {
        if (!bTrackSelectionToNextFrame(project)) {
            std::printf(
                "track stopped at frame %u: %s\n", k + 1, standin::testing::strGetLastTrackMessage(project).c_str());
            break;
        }
        bMakeFrameCurrent(project, k + 1);
    }
    bMakeFrameCurrent(project, 0);
    const Quad last = benchlayer::quadAt(project, layer, frames - 1);
    if (last.size() == 4)
        std::printf("drift of the track at the last frame: %.2f px\n", dMax(last, clip.vecTruth.back()));

    // A point at each surface corner, its master frame the first.
    CW_MacroCommand create(QStringLiteral("CreateReferencePoints"));
    for (const int corner : kaNbCorners) {
        float x = 0.0f;
        float y = 0.0f;
        bool missing = true;
        vGetSurfacePosition(project, corner, x, y, missing);
        if (missing || x >= CW_NO_POSITION) {
            vCloseProject(project);
            std::fprintf(stderr, "nudgebench: the surface has no corner %d\n", corner);
            return 1;
        }
        const int offset = newReferencePoint(project, corner, x, y, true, &create);
        setActiveReferencePoint(project, 0, corner, offset, &create);
    }
    vLogCommand(project, &create);
    setReferencePointFrame(project, -1, -1, 0, nullptr);

    const unsigned int search = searchGiven > 0 ? unsigned(searchGiven) : unsigned(std::max(8, o.iWidth / 24));
    const unsigned int motion = unsigned(std::max(8, o.iWidth / 10));
    const CW_ClipInfo* files = pcstctGetClipInfo(project, 1);
    standin::testing::vSetDecodedFrameBudget(size_t(frames + 4) * unsigned(o.iWidth) * unsigned(o.iHeight) * 4);
    for (unsigned int k = 0; files && k < frames; ++k)
        standin::imgGetDecodedFrame(standin::qstrFrameFilePath(*files, k));

    double seconds = 0.0;
    unsigned int nudged = 0;
    double sum = 0.0;
    double worst = 0.0;
    unsigned int refused = 0;
    unsigned int accepted = 0;
    double acceptedWorst = 0.0;
    std::printf("frame point_errors rms max\n");
    for (unsigned int k = 1; k < frames; ++k) {
        bMakeFrameCurrent(project, k);
        bool all = true;
        std::string errors;
        const auto begin = std::chrono::steady_clock::now();
        for (const int corner : kaNbCorners) {
            CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
            if (!autoNudgePoint(project, true, false, k, corner, 0, search, search, motion, motion, &macro)) {
                std::printf("%s\n", strGetLastNudgeMessage(project).c_str());
                all = false;
                ++refused;
                errors += " -";
            } else {
                // The point itself against the card's true corner.
                float x = 0.0f;
                float y = 0.0f;
                bool valid = false;
                getReferencePoint(project, corner, 0, k, x, y, valid);
                const std::size_t index = std::size_t(std::find(std::begin(kaNbCorners), std::end(kaNbCorners), corner)
                    - std::begin(kaNbCorners));
                const standin::imaging::Point2 truth = clip.vecTruth[k][index];
                const double off = valid ? std::hypot(x - truth.x, y - truth.y) : INFINITY;
                acceptedWorst = std::max(acceptedWorst, off);
                ++accepted;
                char figure[32];
                std::snprintf(figure, sizeof figure, " %.4f", off);
                errors += figure;
            }
            vLogCommand(project, &macro);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const Quad surface = benchlayer::quadAt(project, layer, k);
        if (!all || surface.size() != 4) {
            std::printf("%u%s\n", k + 1, errors.c_str());
            continue;
        }
        const double rms = dRms(surface, clip.vecTruth[k]);
        const double most = dMax(surface, clip.vecTruth[k]);
        std::printf("%u%s %.4f %.4f\n", k + 1, errors.c_str(), rms, most);
        sum += rms;
        worst = std::max(worst, most);
        ++nudged;
    }
    if (nudged + 1 < frames)
        std::printf("nudged frames: %u of %u\n", nudged, frames - 1);
    const double mean = nudged > 0 ? sum / nudged : NAN;
    const double fps = seconds > 0.0 ? double(frames - 1) / seconds : 0.0;
    std::printf("mean=%.4f max=%.4f fps=%.1f refused=%u accepted=%u accepted_max=%.4f nudged_frames=%u of=%u\n", mean,
        worst, fps, refused, accepted, acceptedWorst, nudged, frames - 1);
    vCloseProject(project);
    return 0;
}
