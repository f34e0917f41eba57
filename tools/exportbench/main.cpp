// Rendered-clip export speed: a generated clip registered as a rendered result is written
// as PNG and as TIFF files with ePrepareToSaveClip and vSaveClip, as the render dialog's
// worker does; each frame is read from its file, composed and written.
//
//   exportbench [--frames N] [--size WxH] [--format png|tif|dpx|exr] [--depth 8|10|16|half|float]
//               [--keep DIR] [--tiny]
//
// The rendered clip is at the depth (see BenchOptions.h); DIR keeps the written files.
//
// With --format only that type is written and fps= is its figure; without it both are, and
// fps= is the PNG one.
//
// Ends with one line of name=value pairs.
#include "brandor.h"
#include "common/BenchOptions.h"
#include "common/BenchSequence.h"
#include "common/CardClip.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

using benchoptions::BenchOptions;

QString g_qstrMessage;

void vMessage(void*, const char*, const char* text)
{
    g_qstrMessage = QString::fromUtf8(text);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    BenchOptions o;
    if (!benchoptions::bParseBenchOptions(app.arguments(), o, 16)) {
        std::fprintf(stderr,
            "usage: exportbench [--frames N] [--size WxH] [--format png|tif|dpx|exr] "
            "[--depth 8|10|16|half|float] [--keep DIR] [--tiny]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString render = dir.filePath(QStringLiteral("render"));
    QDir().mkpath(render);

    // A few distinct generated frames, repeated to the clip's length: the files differ in
    // name only, which the writer does not see.
    cardclip::CardClipOptions card;
    card.iFrames = std::min(o.iFrames, 8);
    card.iWidth = o.iWidth;
    card.iHeight = o.iHeight;
    const cardclip::CardClip clip = cardclip::clipGenerate(card);
    const QString suffix = benchsequence::qstrBenchSuffix(o.qstrDepth);
    for (int k = 0; k < o.iFrames; ++k) {
        const QString path = QStringLiteral("%1/result.%2").arg(render).arg(1001 + k, 4, 10, QLatin1Char('0'));
        if (k < card.iFrames) {
            const auto& frame = clip.vecFrames[std::size_t(k)];
            const QImage image(frame.data(), frame.width(), frame.height(), int(frame.stride()), QImage::Format_RGB888);
            if (!image.save(path + ".png"))
                return 1;
            if (o.qstrDepth != QLatin1String("8") && benchsequence::qstrBenchDeepen(path + ".png", o.qstrDepth).isEmpty())
                return 1;
        } else if (!QFile::copy(QStringLiteral("%1/result.%2")
                                        .arg(render)
                                        .arg(1001 + k % card.iFrames, 4, 10, QLatin1Char('0'))
                                    + suffix,
                       path + suffix)) {
            return 1;
        }
    }

    pstctBRD_GetCallbackStruct()->pfnWarningMessage = &vMessage;
    CW_Instance project = standin::testing::pCreateProject();
    CW_BaseClipInfo base;
    base.uiWidth = unsigned(o.iWidth);
    base.uiHeight = unsigned(o.iHeight);
    base.uiCount = unsigned(o.iFrames);
    base.iFirstIndex = 1001;
    base.iFrameOffset = 1001;
    CW_ClipInfo files;
    files.qstrFolder = render;
    files.qstrFileName = QStringLiteral("result.");
    files.qstrThirdPart = suffix;
    files.iFirstFileNumber = 1001;
    files.iLastFileNumber = 1000 + o.iFrames;
    files.iThirdNumber = 4;
    files.iImageFormat = 2;
    files.iImageType = 1;
    standin::testing::vRegisterClip(project, 1, base);
    standin::testing::vSetClipListing(project, 1, QStringLiteral("result"), files);

    // PNG and TIFF, or the one format asked for.
    double fps[2] = {0, 0};
    const QByteArray asked = "." + o.qstrFormat.toLatin1();
    const char* types[2] = {".png", ".tif"};
    if (!o.qstrFormat.isEmpty())
        types[0] = asked.constData();
    const int count = o.qstrFormat.isEmpty() ? 2 : 1;
    for (int t = 0; t < count; ++t) {
        const QString out = dir.filePath(QString::fromLatin1(types[t] + 1));
        QDir().mkpath(out);
        CW_ExportClipInfo info;
        info.eClip = 1;
        info.bSaveColour = true;
        info.iImageFormat = 2;
        info.iPixelType = 1;
        info.uiIndexStart = 1;
        info.uiIndexWidth = 4;
        info.uiStartFrame = 0;
        info.uiEndFrame = unsigned(o.iFrames - 1);
        info.setClipPath(out + QLatin1Char('/'));
        info.setClipPrefix(QStringLiteral("shot."));
        info.setClipExtension(QString::fromLatin1(types[t]));
        const auto start = std::chrono::steady_clock::now();
        if (ePrepareToSaveClip(project, &info, true, false) != CW_STATUS_OK) {
            std::fprintf(stderr, "exportbench: refused: %s\n", qPrintable(g_qstrMessage));
            return 1;
        }
        vSaveClip(project, &info, "");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int written = int(QDir(out).entryList(QDir::Files).size());
        if (written != o.iFrames || !g_qstrMessage.isEmpty()) {
            std::fprintf(stderr, "exportbench: %d of %d %s files written %s\n", written, o.iFrames, types[t] + 1,
                qPrintable(g_qstrMessage));
            return 1;
        }
        fps[t] = o.iFrames / std::max(seconds, 1e-9);
        if (!benchsequence::bBenchKeep({out}, o.qstrKeep)) {
            std::fprintf(stderr, "exportbench: the files cannot be kept in %s\n", qPrintable(o.qstrKeep));
            return 1;
        }
        std::printf("%s: %d frames of %dx%d in %.3f s, %.2f frames per second\n", types[t] + 1, o.iFrames, o.iWidth,
            o.iHeight, seconds, fps[t]);
    }
    standin::testing::vReset();
    if (count == 1)
        std::printf("frames=%d width=%d height=%d format=%s depth=%s fps=%.2f\n", o.iFrames, o.iWidth, o.iHeight,
            qPrintable(o.qstrFormat), qPrintable(o.qstrDepth), fps[0]);
    else
        std::printf("frames=%d width=%d height=%d depth=%s png_fps=%.2f tiff_fps=%.2f\n", o.iFrames, o.iWidth,
            o.iHeight, qPrintable(o.qstrDepth), fps[0], fps[1]);
    return 0;
}
