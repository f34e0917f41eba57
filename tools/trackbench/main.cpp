// Tracks a quad through a clip with the engine calls the Track page makes (a layer drawn with
// the X-spline layer tool, its surface corners dragged onto the quad with the pointer, then
// track steps forwards and, with --back, backwards) and prints the surface corners per frame.
//
// Usage: trackbench --corpus LIST [--model M] [--shutter DEGREES] [--samples N] [--smoothing LEVEL]
//        trackbench [--clip FIRST_IMAGE --corners x0,y0,x1,y1,x2,y2,x3,y3] [--truth CORNERS.csv]
//                   [--model translation|affine|perspective] [--card translation|affine|perspective]
//                   [--back] [--size WxH] [--frames N] [--occlude] [--noise SIGMA] [--gain G] [--speed X]
//                   [--low-texture] [--fast] [--blur N] [--seed N] [--tiny] [--keep FOLDER]
//                   [--shutter DEGREES] [--samples N] [--smoothing LEVEL]
// Image pixels, y down, the top-left pixel's centre at (0, 0). Without --clip it writes a clip
// of a textured card moving in perspective over a background moving otherwise (960x540, 48
// frames by default; the card moves as --model can express unless --card names another
// model, e.g. an affine track of a card seen in perspective; --occlude covers a quarter of the card for 8 frames; --noise adds
// Gaussian noise of SIGMA 8-bit levels; --gain ramps the lighting from 1 to G; --speed
// multiplies the motion between frames; --low-texture makes the card a smooth gradient with a
// few small dots and lines; --fast moves it back and forth in triangle waves with a 30 degree
// turn and scale 0.7 to 1.3; --blur averages N sub-frame renders over a half-frame shutter
// centred on each frame's time, as motion blur; --seed draws other textures) and uses its truth; --tiny makes
// that clip 160x90 with 4 frames; --keep writes it and its truth (truth.csv) into FOLDER
// to stay there, for other trackers to be measured on. --shutter sets the layer's shutter angle
// (its motion blur, which the tracker takes as the clip's exposure; 0 turns it off; the
// layer's default is 180, as the generated clip's half-frame shutter) and --samples its
// motion blur samples (the instants the exposure is taken as; a generated --blur N clip sets
// N), --smoothing the tracking smoothing. A truth file has a header line, then frame,x0,y0,...,x3,y3
// with frames counted from 1.
// Each line: frame x0 y0 x1 y1 x2 y2 x3 y3 (frames from 1; the back track's lines follow),
// with a truth also the frame's largest corner error in pixels.
// With a truth, the last line: mean=<px> max=<px> drift=<px per frame> back=<px> fps=<frames per
// second> (back is nan without --back). When the track stops, "tracked frames: N of M" comes
// before it, and mean and max cover every frame it keyed. Frames are decoded before the clock
// starts.
// --corpus tracks every clip of LIST forwards (a file of clip folders, one a line, relative to
// the file; or a folder of clip folders), each folder holding card_0001.png ... and
// corners.csv (the truth, as above), from the truth's first row. A line per clip: frames
// keyed of the clip's, mean and max error, the first frame keyed more than a pixel off, the
// frame the track stopped at and why ("-": none), frames per second; then one line: clips,
// tracked through, stopped, clips with a frame keyed over a pixel off, clips without,
// clips that could not be run, the mean of the clips' means, the largest error, fps.
// tools/trackbench/make-corpus makes such a corpus.
// Run it on 2 cores with `taskset -c 0,1`.
#include "Vosk.h"
#include "common/BenchLayer.h"
#include "common/CardClipFiles.h"
#include "standin/files/ViewerFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using benchlayer::iDrawLayer;
using benchlayer::Quad;
using benchlayer::quadAt;

struct Options {
    QString qstrClip;
    std::optional<Quad> optCorners;
    QString qstrTruth;
    QString qstrKeep;
    QString qstrCorpus;
    int iModel = CW_MOTION_PERSPECTIVE;
    bool bBack = false;
    // The layer's shutter angle (degrees; 0 turns its motion blur off) and the tracking
    // smoothing, when given.
    std::optional<double> optShutter;
    std::optional<double> optSmoothing;
    std::optional<double> optSamples;
    std::optional<standin::imaging::MotionModel> optCardModel;
    cardclip::CardClipOptions card;
};

bool bParseModel(const QString& name, int& model, standin::imaging::MotionModel& motion)
{
    if (name == QLatin1String("translation")) {
        model = CW_MOTION_TRANSLATION;
        motion = standin::imaging::MotionModel::Translation;
    } else if (name == QLatin1String("affine")) {
        model = CW_MOTION_AFFINE;
        motion = standin::imaging::MotionModel::Affine;
    } else if (name == QLatin1String("perspective")) {
        model = CW_MOTION_PERSPECTIVE;
        motion = standin::imaging::MotionModel::Perspective;
    } else {
        return false;
    }
    return true;
}

bool bParseQuad(const QString& text, Quad& quad)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 8)
        return false;
    quad.clear();
    for (int i = 0; i < 8; i += 2) {
        bool okX = false;
        bool okY = false;
        const double x = parts[i].toDouble(&okX);
        const double y = parts[i + 1].toDouble(&okY);
        if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
            return false;
        quad.emplace_back(x, y);
    }
    return true;
}

bool bParseNumber(const QString& text, double& value)
{
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool bParse(const QStringList& args, Options& o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool more = i + 1 < args.size();
        if (arg == QLatin1String("--clip") && more) {
            o.qstrClip = args[++i];
        } else if (arg == QLatin1String("--corners") && more) {
            Quad quad;
            if (!bParseQuad(args[++i], quad))
                return false;
            o.optCorners = quad;
        } else if (arg == QLatin1String("--corpus") && more) {
            o.qstrCorpus = args[++i];
        } else if (arg == QLatin1String("--keep") && more) {
            o.qstrKeep = args[++i];
        } else if (arg == QLatin1String("--truth") && more) {
            o.qstrTruth = args[++i];
        } else if (arg == QLatin1String("--model") && more) {
            if (!bParseModel(args[++i], o.iModel, o.card.eModel))
                return false;
        } else if (arg == QLatin1String("--card") && more) {
            int unused = 0;
            standin::imaging::MotionModel motion {};
            if (!bParseModel(args[++i], unused, motion))
                return false;
            o.optCardModel = motion;
        } else if (arg == QLatin1String("--back")) {
            o.bBack = true;
        } else if (arg == QLatin1String("--occlude")) {
            o.card.bOcclude = true;
        } else if (arg == QLatin1String("--low-texture")) {
            o.card.bLowTexture = true;
        } else if (arg == QLatin1String("--fast")) {
            o.card.bFast = true;
        } else if (arg == QLatin1String("--noise") && more) {
            if (!bParseNumber(args[++i], o.card.dNoise))
                return false;
        } else if (arg == QLatin1String("--gain") && more) {
            if (!bParseNumber(args[++i], o.card.dGain))
                return false;
        } else if (arg == QLatin1String("--speed") && more) {
            if (!bParseNumber(args[++i], o.card.dSpeed))
                return false;
        } else if (arg == QLatin1String("--blur") && more) {
            bool ok = false;
            o.card.iBlur = args[++i].toInt(&ok);
            if (!ok || o.card.iBlur < 0 || o.card.iBlur > 64)
                return false;
        } else if (arg == QLatin1String("--shutter") && more) {
            double angle = 0.0;
            if (!bParseNumber(args[++i], angle) || angle < 0.0 || angle > 360.0)
                return false;
            o.optShutter = angle;
        } else if (arg == QLatin1String("--samples") && more) {
            double count = 0.0;
            if (!bParseNumber(args[++i], count) || count < 1.0 || count > 64.0)
                return false;
            o.optSamples = count;
        } else if (arg == QLatin1String("--smoothing") && more) {
            double level = 0.0;
            if (!bParseNumber(args[++i], level) || level < 0.0 || level > 100.0)
                return false;
            o.optSmoothing = level;
        } else if (arg == QLatin1String("--seed") && more) {
            bool ok = false;
            o.card.uSeed = args[++i].toUInt(&ok);
            if (!ok)
                return false;
        } else if (arg == QLatin1String("--tiny")) {
            o.card.iWidth = 160;
            o.card.iHeight = 90;
            o.card.iFrames = 4;
        } else if (arg == QLatin1String("--size") && more) {
            if (std::sscanf(args[++i].toUtf8().constData(), "%dx%d", &o.card.iWidth, &o.card.iHeight) != 2)
                return false;
        } else if (arg == QLatin1String("--frames") && more) {
            bool ok = false;
            o.card.iFrames = args[++i].toInt(&ok);
            if (!ok)
                return false;
        } else {
            return false;
        }
    }
    if (!o.qstrClip.isEmpty() && !o.optCorners)
        return false;
    if (o.optCardModel)
        o.card.eModel = *o.optCardModel;
    return o.card.iFrames >= 2 && o.card.iFrames <= 100000 && o.card.iWidth >= 64 && o.card.iHeight >= 36
        && o.card.iWidth <= 16384 && o.card.iHeight <= 16384 && o.card.dNoise >= 0.0 && o.card.dNoise <= 100.0
        && o.card.dGain > 0.0 && o.card.dGain <= 10.0 && o.card.dSpeed > 0.0 && o.card.dSpeed <= 100.0;
}

// A truth file: a header line, then one line per frame (from 1) of eight coordinates.
bool bReadTruth(const QString& path, int frames, std::vector<Quad>& truth, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 64 * 1024 * 1024) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QTextStream in(&file);
    in.readLine();
    truth.assign(std::size_t(frames), Quad());
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const int comma = line.indexOf(QLatin1Char(','));
        bool ok = false;
        const int frame = line.left(comma).toInt(&ok);
        Quad quad;
        if (comma < 0 || !ok || frame < 1 || frame > frames || !bParseQuad(line.mid(comma + 1), quad)) {
            error = QStringLiteral("%1: bad line \"%2\"").arg(path, line.left(80));
            return false;
        }
        truth[std::size_t(frame - 1)] = quad;
    }
    return true;
}

double dMax(const Quad& a, const Quad& b);

void vPrintQuad(unsigned int frame, const Quad& quad, const std::vector<Quad>& truth)
{
    std::printf("%u", frame + 1);
    for (const QPointF& p : quad)
        std::printf(" %.4f %.4f", p.x(), p.y());
    if (frame < truth.size() && truth[frame].size() == 4)
        std::printf(" %.4f", dMax(quad, truth[frame]));
    std::printf("\n");
}

double dRms(const Quad& a, const Quad& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF d = a[i] - b[i];
        sum += d.x() * d.x() + d.y() * d.y();
    }
    return std::sqrt(sum / 4.0);
}

double dMax(const Quad& a, const Quad& b)
{
    double most = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF d = a[i] - b[i];
        most = std::max(most, std::hypot(d.x(), d.y()));
    }
    return most;
}

// Where and why a run stopped: the frame that could not be keyed (from 1) and the message.
struct Stop {
    unsigned int uiFrame = 0;
    std::string strReason;
};

// Track steps from the current frame towards `to`, the runner's way: a step, then the next
// frame made current. The time spent in the steps is added to seconds; false when a step
// failed (stop says where and why).
bool bRun(CW_Instance project, unsigned int from, unsigned int to, double& seconds, unsigned int& steps, Stop& stop)
{
    bMakeFrameCurrent(project, from);
    bUpdateLayerFrameToCurrentFrame(project);
    vSetHideOverlays(project, false);
    bSetCacheStrategyRecycle(project, true);
    const bool forwards = to > from;
    for (unsigned int f = from; f != to; f = forwards ? f + 1 : f - 1) {
        bool ok = false;
        const auto start = std::chrono::steady_clock::now();
        stop.uiFrame = (forwards ? f + 1 : f - 1) + 1;
        try {
            ok = forwards ? bTrackSelectionToNextFrame(project) : bTrackSelectionToPreviousFrame(project);
        } catch (const CW_Exception& e) {
            stop.strReason = e.strUserMessage();
            return false;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            stop.strReason = standin::testing::strGetLastTrackMessage(project);
            return false;
        }
        ++steps;
        bMakeFrameCurrent(project, forwards ? f + 1 : f - 1);
    }
    stop = Stop();
    return true;
}

// One forward track of a clip measured against its truth.
struct ClipResult {
    double dMean = NAN;
    double dMax = 0.0;
    // The first keyed frame more than a pixel off (from 1; 0: none), and how many are.
    unsigned int uiFirstOver = 0;
    unsigned int uiOver = 0;
    unsigned int uiKeyed = 0;
    unsigned int uiFrames = 0;
    bool bThrough = false;
    Stop stop;
    double dFps = 0.0;
};

// Tracks the clip whose first image is `first` from the corners `start` at its first frame
// (forwards, and back with --back) and measures it against the truth (given, or read from
// truthPath). print: the corners per frame and the closing line. 0 when it ran.
int iTrack(const Options& o, const QString& first, const Quad& start, std::vector<Quad> truth, const QString& truthPath,
    bool print, ClipResult& out)
{
    CW_Instance project = nullptr;
    try {
        project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
    } catch (const CW_Exception& e) {
        std::fprintf(stderr, "trackbench: %s\n", e.strUserMessage().c_str());
        return 1;
    }
    const CW_BaseClipInfo* info = pcstctGetBaseClipInfo(project, 1);
    const unsigned int frames = info ? info->uiCount : 0;
    if (frames < 2) {
        std::fprintf(stderr, "trackbench: the clip has fewer than 2 frames\n");
        vCloseProject(project);
        return 1;
    }
    if (!truthPath.isEmpty()) {
        QString error;
        if (!bReadTruth(truthPath, int(frames), truth, error)) {
            std::fprintf(stderr, "trackbench: %s\n", qPrintable(error));
            vCloseProject(project);
        return 1;
        }
    }
    const int layer = iDrawLayer(project, start);
    if (layer == 0) {
        std::fprintf(stderr, "trackbench: the layer could not be drawn\n");
        vCloseProject(project);
        return 1;
    }
    if (dMax(quadAt(project, layer, 0), start) > 1e-3) {
        std::fprintf(stderr, "trackbench: the surface did not take the corners given\n");
        vCloseProject(project);
        return 1;
    }
    // The motion model as the page's check boxes set it: one undoable change; so the shutter
    // and smoothing when given.
    {
        Vosk::CompositeCommand command;
        pGetTrackingParameters(project, layer)->pMotionModel->setStaticValue(o.iModel, &command);
        if (o.optSmoothing)
            pGetTrackingParameters(project, layer)->pSmoothingLevel->setStaticValue(float(*o.optSmoothing), &command);
        CW_LayerParameterSet* parameters = pGetLayerParameterSet<CW_LayerParameterSet>(project, layer);
        if (o.optShutter) {
            pGetLayerMotionBlur(parameters)->setStaticValue(*o.optShutter > 0.0 ? 1 : 0, &command);
            pGetLayerShutterAngle(parameters)->setStaticValue(float(*o.optShutter), &command);
        }
        // A generated blurred clip is exposed as that many renders over a half-frame shutter:
        // the layer's motion blur says so.
        if (o.qstrClip.isEmpty() && o.card.iBlur > 1)
            pGetLayerMotionBlurSamples(parameters)->setStaticValue(float(o.card.iBlur), &command);
        if (o.optSamples)
            pGetLayerMotionBlurSamples(parameters)->setStaticValue(float(*o.optSamples), &command);
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
    }

    // Every frame decoded before the clock starts.
    const CW_ClipInfo* files = pcstctGetClipInfo(project, 1);
    standin::testing::vSetDecodedFrameBudget(size_t(frames + 4) * info->uiWidth * info->uiHeight * 4);
    for (unsigned int k = 0; files && k < frames; ++k)
        standin::imgGetDecodedFrame(standin::qstrFrameFilePath(*files, k));

    double seconds = 0.0;
    unsigned int steps = 0;
    Stop stop;
    const bool forwardDone = bRun(project, 0, frames - 1, seconds, steps, stop);
    if (!forwardDone && print)
        std::printf("track stopped at frame %u: %s\n", stop.uiFrame - 1, stop.strReason.c_str());
    out.uiFrames = frames;
    out.bThrough = forwardDone;
    out.stop = stop;
    std::vector<Quad> forward;
    for (unsigned int k = 0; k < frames; ++k) {
        forward.push_back(quadAt(project, layer, k));
        if (!forward.back().empty() && print)
            vPrintQuad(k, forward.back(), truth);
    }
    std::optional<Quad> backAtFirst;
    if (o.bBack && forwardDone) {
        // The back track keys every frame again; the forward answers were kept above.
        Stop back;
        if (!bRun(project, frames - 1, 0, seconds, steps, back)) {
            std::printf("track stopped at frame %u: %s\n", back.uiFrame + 1, back.strReason.c_str());
        } else {
            for (unsigned int k = frames; k-- > 0;)
                vPrintQuad(k, quadAt(project, layer, k), truth);
            backAtFirst = quadAt(project, layer, 0);
        }
    }

    if (truth.size() == frames) {
        std::vector<double> errors;
        double worst = 0.0;
        for (unsigned int k = 1; k < frames; ++k) {
            if (forward[k].empty() || truth[k].empty())
                continue;
            errors.push_back(dRms(forward[k], truth[k]));
            const double off = dMax(forward[k], truth[k]);
            worst = std::max(worst, off);
            if (off > 1.0) {
                if (out.uiOver++ == 0)
                    out.uiFirstOver = k + 1;
            }
        }
        double mean = 0.0;
        for (double e : errors)
            mean += e;
        mean = errors.empty() ? NAN : mean / double(errors.size());
        const double slope = cardclip::dErrorSlope(errors);
        const double back = backAtFirst && !truth.front().empty() ? dRms(*backAtFirst, truth.front()) : NAN;
        const double fps = seconds > 0.0 ? double(steps) / seconds : 0.0;
        out.dMean = mean;
        out.dMax = worst;
        out.uiKeyed = unsigned(errors.size());
        out.dFps = fps;
        if (print) {
            if (!forwardDone)
                std::printf("tracked frames: %zu of %u\n", errors.size(), frames - 1);
            std::printf("mean=%.4f max=%.4f drift=%.5f back=%.4f fps=%.1f\n", mean, worst, slope, back, fps);
        }
    }
    vCloseProject(project);
    return 0;
}

// The clip folders of a corpus: LIST is a file of folders, one a line (relative to the file's
// own folder; # starts a comment), or a folder whose subfolders holding corners.csv are the clips.
bool bCorpusFolders(const QString& list, QStringList& folders, QString& error)
{
    const QFileInfo info(list);
    if (info.isDir()) {
        const QDir dir(list);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFileInfo::exists(dir.filePath(name + QStringLiteral("/corners.csv"))))
                folders << dir.filePath(name);
    } else {
        QFile file(list);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024) {
            error = QStringLiteral("cannot read %1").arg(list);
            return false;
        }
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            folders << info.dir().filePath(line);
        }
    }
    if (folders.isEmpty()) {
        error = QStringLiteral("%1 names no clip").arg(list);
        return false;
    }
    if (folders.size() > 10000) {
        error = QStringLiteral("%1 names more than 10000 clips").arg(list);
        return false;
    }
    return true;
}

// Runs every clip of a corpus: a line per clip, then the summary.
int iRunCorpus(const Options& o)
{
    QStringList folders;
    QString error;
    if (!bCorpusFolders(o.qstrCorpus, folders, error)) {
        std::fprintf(stderr, "trackbench: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%-28s %6s %8s %8s %6s %6s %7s  %s\n", "clip", "frames", "mean", "max", "over1", "stop", "fps",
        "reason");
    int through = 0;
    int clean = 0;
    int failed = 0;
    int withOver = 0;
    unsigned int steps = 0;
    double seconds = 0.0;
    double means = 0.0;
    int measured = 0;
    double worst = 0.0;
    for (const QString& folder : folders) {
        const QString name = QFileInfo(folder).fileName();
        const QString truthPath = QDir(folder).filePath(QStringLiteral("corners.csv"));
        std::vector<Quad> firstRow;
        QString readError;
        ClipResult r;
        if (!bReadTruth(truthPath, 100000, firstRow, readError) || firstRow.front().size() != 4
            || iTrack(o, QDir(folder).filePath(QStringLiteral("card_0001.png")), firstRow.front(), {}, truthPath,
                   false, r)
                != 0) {
            std::printf("%-28s could not be run%s%s\n", qPrintable(name), readError.isEmpty() ? "" : ": ",
                qPrintable(readError));
            ++failed;
            continue;
        }
        std::string reason = r.stop.strReason;
        for (char& c : reason)
            if (c == '\n')
                c = ' ';
        std::printf("%-28s %3u/%-3u %8.4f %8.4f %6s %6s %7.1f  %s\n", qPrintable(name), r.uiKeyed + 1, r.uiFrames,
            r.dMean, r.dMax, r.uiFirstOver ? std::to_string(r.uiFirstOver).c_str() : "-",
            r.bThrough ? "-" : std::to_string(r.stop.uiFrame).c_str(), r.dFps, reason.c_str());
        std::fflush(stdout);
        through += r.bThrough ? 1 : 0;
        withOver += r.uiOver > 0 ? 1 : 0;
        clean += r.uiOver == 0 ? 1 : 0;
        if (std::isfinite(r.dMean)) {
            means += r.dMean;
            ++measured;
        }
        worst = std::max(worst, r.dMax);
        steps += r.uiKeyed;
        seconds += r.dFps > 0.0 ? r.uiKeyed / r.dFps : 0.0;
    }
    std::printf("clips=%lld through=%d stopped=%lld over1px=%d clean=%d failed=%d mean=%.4f max=%.4f fps=%.1f\n",
        (long long)folders.size(), through, (long long)folders.size() - through - failed, withOver, clean, failed,
        measured ? means / measured : NAN, worst, seconds > 0.0 ? steps / seconds : 0.0);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!bParse(app.arguments(), o)) {
        std::fprintf(stderr,
            "usage: trackbench [--clip FIRST_IMAGE --corners x0,y0,x1,y1,x2,y2,x3,y3] [--truth CORNERS.csv]\n"
            "                  [--model translation|affine|perspective] [--card translation|affine|perspective]\n"
            "                  [--back] [--size WxH] [--frames N] [--occlude] [--noise SIGMA] [--gain G] [--speed X]\n"
            "                  [--low-texture] [--fast] [--blur N] [--seed N] [--tiny] [--keep FOLDER]\n"
            "                  [--shutter DEGREES] [--samples N] [--smoothing LEVEL]\n"
            "       trackbench --corpus LIST [--model ...] [--shutter ...] [--samples ...] [--smoothing ...]\n");
        return 2;
    }
    if (!o.qstrCorpus.isEmpty())
        return iRunCorpus(o);
    QTemporaryDir folder;
    std::vector<Quad> truth;
    Quad start;
    QString first = o.qstrClip;
    if (first.isEmpty()) {
        if (!folder.isValid()) {
            std::fprintf(stderr, "trackbench: no temporary folder\n");
            return 1;
        }
        const cardclip::CardClip clip = cardclip::clipGenerate(o.card);
        QString failed;
        const QString target = o.qstrKeep.isEmpty() ? folder.path() : o.qstrKeep;
        if (!QDir().mkpath(target))
            failed = target;
        else
            first = cardclip::qstrWriteCardClip(clip, target, failed);
        if (first.isEmpty()) {
            std::fprintf(stderr, "trackbench: cannot write %s\n", qPrintable(failed));
            return 1;
        }
        QFile truthFile(QDir(target).filePath(QStringLiteral("truth.csv")));
        if (!o.qstrKeep.isEmpty() && !truthFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
            std::fprintf(stderr, "trackbench: cannot write %s\n", qPrintable(truthFile.fileName()));
            return 1;
        }
        QTextStream truthOut(&truthFile);
        if (truthFile.isOpen())
            truthOut << "frame,x0,y0,x1,y1,x2,y2,x3,y3\n";
        for (const auto& corners : clip.vecTruth) {
            Quad quad;
            for (const auto& p : corners)
                quad.emplace_back(p.x, p.y);
            truth.push_back(quad);
            if (truthFile.isOpen()) {
                truthOut << truth.size();
                for (const QPointF& p : quad)
                    truthOut << ',' << QString::number(p.x(), 'f', 6) << ',' << QString::number(p.y(), 'f', 6);
                truthOut << '\n';
            }
        }
        start = truth.front();
    } else {
        start = *o.optCorners;
    }

    ClipResult unused;
    return iTrack(o, first, start, truth, o.qstrTruth, true, unused);
}
