// The command line of the benchmarks that take a clip length and a frame size:
// [--frames N] [--size WxH] [--format png|tif|dpx|exr] [--depth 8|10|16|half|float]
// [--keep DIR] [--tiny], --tiny being three frames of 160x90; the format is what the frames
// are written as (empty: the benchmark's own), the depth that of the plate read (8 and 16:
// PNG, 10: DPX, half and float: OpenEXR with values up to 4.0), DIR where the written frames
// are left for inspection.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

namespace benchoptions {

struct BenchOptions {
    int iFrames = 100;
    int iWidth = 1920;
    int iHeight = 1080;
    QString qstrFormat;
    // 8, 10 or 16 bits; 16 too for half and float, named in qstrDepth.
    int iDepth = 8;
    QString qstrDepth = QStringLiteral("8");
    QString qstrKeep;
};

// False for an unknown or unreadable argument, or values outside 1 to 10000 frames and
// minimumSide to 8192 pixels a side.
inline bool bParseBenchOptions(const QStringList& args, BenchOptions& o, int minimumSide)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool more = i + 1 < args.size();
        if (arg == QLatin1String("--tiny")) {
            o.iFrames = 3;
            o.iWidth = 160;
            o.iHeight = 90;
        } else if (arg == QLatin1String("--frames") && more) {
            bool ok = false;
            o.iFrames = args[++i].toInt(&ok);
            if (!ok)
                return false;
        } else if (arg == QLatin1String("--size") && more) {
            if (std::sscanf(args[++i].toUtf8().constData(), "%dx%d", &o.iWidth, &o.iHeight) != 2)
                return false;
        } else if (arg == QLatin1String("--format") && more) {
            o.qstrFormat = args[++i];
            if (!QStringList {"png", "tif", "dpx", "exr"}.contains(o.qstrFormat))
                return false;
        } else if (arg == QLatin1String("--depth") && more) {
            o.qstrDepth = args[++i];
            if (!QStringList {"8", "10", "16", "half", "float"}.contains(o.qstrDepth))
                return false;
            o.iDepth = o.qstrDepth == QLatin1String("8") ? 8 : (o.qstrDepth == QLatin1String("10") ? 10 : 16);
        } else if (arg == QLatin1String("--keep") && more) {
            o.qstrKeep = args[++i];
        } else {
            return false;
        }
    }
    return o.iFrames >= 1 && o.iFrames <= 10000 && o.iWidth >= minimumSide && o.iHeight >= minimumSide
        && o.iWidth <= 8192 && o.iHeight <= 8192;
}

// The command line of the screen benchmarks that step or play a clip:
// [--tiny] [--runs N] [--frames N] followed by numbers (frames, width, height, ...).
struct ScreenBenchArgs {
    bool bTiny = false;
    int iRuns = 3;
    bool bRunsGiven = false;
    int iFramesOption = 0;
    QStringList numbers;
};

inline ScreenBenchArgs stctParseScreenBenchArgs(const QStringList& args)
{
    ScreenBenchArgs a;
    for (int i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args.at(i) == QLatin1String("--tiny")) {
            a.bTiny = true;
        } else if (args.at(i) == QLatin1String("--runs") && more) {
            a.iRuns = args.at(++i).toInt();
            a.bRunsGiven = true;
        } else if (args.at(i) == QLatin1String("--frames") && more) {
            a.iFramesOption = args.at(++i).toInt();
        } else {
            a.numbers << args.at(i);
        }
    }
    if (a.bTiny && !a.bRunsGiven)
        a.iRuns = 1;
    return a;
}

} // namespace benchoptions
