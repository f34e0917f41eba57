// Decoding speed and depth of one file as clips read it: an image (DPX, Cineon, OpenEXR, PNG,
// TIFF...) through the frame reader into the frame buffers the renders use, or frame N of a
// movie through the movie reader, the best of several runs. levels is the number of distinct values of the first channel, so a
// 10-bit frame shows more than 256. For an image the anchor runs beside ours, run for run:
// OpenImageIO's own open and read_image to float of the same file (oiio_ms), and ratio is
// ms / oiio_ms (at most 1: ours is at least as fast). cpu_ms and oiio_cpu_ms are the
// process's processor time of the same best runs, all threads counted: on a loaded machine
// they show the work done when the clock shows the neighbours too.
//
//   decodebench --file PATH [--frame N] [--runs N]
//   decodebench --tiny      (a generated 10-bit ProRes movie of 160x90, its frame 1)
//
// Ends with one line of name=value pairs.
#include "standin/media/MovieReader.h"
#include "standin/media/MovieWriter.h"
#include "standin/media/FrameFile.h"
#include "standin/imaging/Parallel.h"

#include <OpenImageIO/imageio.h>

#include <QFile>
#include <QFileInfo>
#include <QFloat16>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <set>
#include <vector>

namespace {

QImage imgDecode(const QString& path, unsigned int frame, std::string& error)
{
    if (standin::movies::bIsMovieName(path))
        return standin::movies::imgReadMovieFrame(path, frame, &error);
    return QImage();
}

double dCpuMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The anchor: a plain open and read of the whole image to float by the library itself, as a
// program of its own would; the milliseconds it took, or a negative time when it failed.
double dLibraryReadMs(const std::string& path, std::vector<float>& values, double& cpu)
{
    const double cpuStart = dCpuMs();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path);
    if (!input)
        return -1.0;
    const OIIO::ImageSpec& spec = input->spec();
    values.resize(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(spec.nchannels));
    if (!input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values.data()))
        return -1.0;
    input->close();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu = dCpuMs() - cpuStart;
    return ms;
}

// Distinct values of the first channel of a frame at its depth.
int iFrameLevels(const standin::imaging::Frame& frame)
{
    std::set<float> seen;
    std::vector<float> row(std::size_t(frame.width()) * std::size_t(frame.channels()));
    for (int y = 0; y < frame.height(); ++y) {
        standin::imaging::vRowToFloat(frame, y, row.data());
        for (int x = 0; x < frame.width(); ++x)
            seen.insert(row[std::size_t(x) * std::size_t(frame.channels())]);
    }
    return int(seen.size());
}

// Distinct values of the first channel: as floats for float frames, else at 16 bits.
int iLevels(const QImage& image)
{
    if (image.format() == QImage::Format_RGBA32FPx4 || image.format() == QImage::Format_RGBX32FPx4
        || image.format() == QImage::Format_RGBA16FPx4 || image.format() == QImage::Format_RGBX16FPx4) {
        const QImage floats = image.convertToFormat(QImage::Format_RGBA32FPx4);
        std::set<float> seen;
        for (int y = 0; y < floats.height(); ++y) {
            const auto* row = reinterpret_cast<const float*>(floats.constScanLine(y));
            for (int x = 0; x < floats.width(); ++x)
                seen.insert(row[4 * x]);
        }
        return int(seen.size());
    }
    const QImage deep = image.convertToFormat(QImage::Format_RGBA64);
    std::vector<bool> seen(65536, false);
    int levels = 0;
    for (int y = 0; y < deep.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgba64*>(deep.constScanLine(y));
        for (int x = 0; x < deep.width(); ++x)
            if (!seen[row[x].red()]) {
                seen[row[x].red()] = true;
                ++levels;
            }
    }
    return levels;
}

// A 10-bit ProRes movie of three frames, a ramp across every row.
bool bWriteTinyMovie(const QString& path, std::string& error)
{
    standin::movies::MovieWriter writer;
    if (!writer.bOpen(path, 160, 90, 24.0, false, error, standin::movies::MovieCodec::ProRes422HQ))
        return false;
    for (int k = 0; k < 3; ++k) {
        QImage frame(160, 90, QImage::Format_RGBX64);
        for (int y = 0; y < 90; ++y) {
            auto* row = reinterpret_cast<QRgba64*>(frame.scanLine(y));
            for (int x = 0; x < 160; ++x) {
                const quint16 level = quint16((x * 90 + y) * 65535 / (160 * 90 - 1));
                row[x] = qRgba64(level, quint16(k * 9000), level, 65535);
            }
        }
        if (!writer.bAppend(frame, error))
            return false;
    }
    return writer.bFinish(error);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Frame memory as the program keeps it (a project does this as it opens).
    standin::imaging::vKeepFreedFrameMemory();
    const QStringList args = app.arguments();
    QString path;
    unsigned int frame = 0;
    int runs = 5;
    QTemporaryDir dir;
    for (int i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        bool ok = true;
        if (args[i] == QLatin1String("--file") && more) {
            path = args[++i];
        } else if (args[i] == QLatin1String("--frame") && more) {
            frame = args[++i].toUInt(&ok);
        } else if (args[i] == QLatin1String("--runs") && more) {
            runs = args[++i].toInt(&ok);
            ok = ok && runs >= 1 && runs <= 1000;
        } else if (args[i] == QLatin1String("--tiny") && dir.isValid()) {
            path = dir.filePath(QStringLiteral("tiny.mov"));
            frame = 1;
            runs = 2;
            std::string error;
            if (!bWriteTinyMovie(path, error)) {
                std::fprintf(stderr, "decodebench: %s\n", error.c_str());
                return 1;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "usage: decodebench --file PATH [--frame N] [--runs N] | --tiny\n");
            return 2;
        }
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: decodebench --file PATH [--frame N] [--runs N] | --tiny\n");
        return 2;
    }
    double best = 0.0;
    QImage image;
    if (!standin::movies::bIsMovieName(path)) {
        const std::string local = QFile::encodeName(path).toStdString();
        standin::imaging::Result<standin::imaging::Frame> frame = standin::imaging::Failure {"not read"};
        std::vector<float> anchorValues;
        double anchor = -1.0, anchorCpu = 0.0, bestCpu = 0.0;
        for (int run = 0; run < runs; ++run) {
            // Turn about, under the same load: the anchor (its buffer kept from run to run,
            // which favours it), then ours with the frame before let go, as a clip's next read
            // finds it.
            double libraryCpu = 0.0;
            const double library = dLibraryReadMs(local, anchorValues, libraryCpu);
            if (library >= 0.0 && (anchor < 0.0 || library < anchor)) {
                anchor = library;
                anchorCpu = libraryCpu;
            }
            frame = standin::imaging::Failure {"not read"};
            const double cpuStart = dCpuMs();
            const auto start = std::chrono::steady_clock::now();
            frame = standin::imaging::frReadFrame(local);
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double cpu = dCpuMs() - cpuStart;
            if (!frame) {
                std::fprintf(stderr, "decodebench: %s: %s\n", qPrintable(path), frame.error().c_str());
                return 1;
            }
            if (run == 0 || ms < best) {
                best = ms;
                bestCpu = cpu;
            }
        }
        const standin::imaging::Frame& read = frame.value();
        std::string anchorText;
        if (anchor > 0.0) {
            char text[160];
            std::snprintf(text, sizeof text, " oiio_ms=%.3f ratio=%.3f cpu_ms=%.1f oiio_cpu_ms=%.1f", anchor, best / anchor,
                bestCpu, anchorCpu);
            anchorText = text;
        } else {
            std::fprintf(stderr, "decodebench: the library alone cannot read %s\n", qPrintable(path));
        }
        std::printf("file=%s frame=0 width=%d height=%d bits=%d ms=%.3f%s levels=%d\n",
            qPrintable(QFileInfo(path).fileName()), read.width(), read.height(), read.depth().iBits, best,
            anchorText.c_str(), iFrameLevels(read));
        return 0;
    }
    for (int run = 0; run < runs; ++run) {
        // Every run decodes anew: no decoder kept from the run before.
        standin::movies::vCloseMovieDecoders();
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        image = imgDecode(path, frame, error);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (image.isNull()) {
            std::fprintf(stderr, "decodebench: %s: %s\n", qPrintable(path), error.c_str());
            return 1;
        }
        best = run == 0 ? ms : std::min(best, ms);
    }
    std::printf("file=%s frame=%u width=%d height=%d bits=%d ms=%.3f levels=%d\n",
        qPrintable(QFileInfo(path).fileName()), frame, image.width(), image.height(),
        image.depth() / (image.isGrayscale() && image.depth() <= 16 ? 1 : 4), best, iLevels(image));
    return 0;
}
