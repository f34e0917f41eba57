// The project the benchmarks step and play: the generated sequence registered as clip 1.
#pragma once

#include "common/BenchSequence.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QString>

namespace benchsequence {

// Makes a project that plays frames already on disk: clip 1 gets its size, count and rate first,
// then a listing of the files. Name, numbering from 1 and suffix must match what qstrBenchFrame
// writes (bench0001.png for index 0), so pass the same folder, frame count and suffix used for
// writing.
inline CW_Instance pBenchProject(const QString& folder, int frames, int width, int height, float rate = 25.0f,
    const QString& suffix = QStringLiteral(".png"))
{
    CW_Instance project = standin::testing::pCreateProject();
    CW_BaseClipInfo base;
    base.uiWidth = unsigned(width);
    base.uiHeight = unsigned(height);
    base.uiCount = unsigned(frames);
    base.fFrameRate = rate;
    standin::testing::vRegisterClip(project, 1, base);
    CW_ClipInfo files;
    files.qstrFolder = folder;
    files.qstrFileName = QStringLiteral("bench");
    files.qstrThirdPart = suffix;
    files.iFirstFileNumber = 1;
    files.iLastFileNumber = frames;
    files.iThirdNumber = 4;
    standin::testing::vSetClipListing(project, 1, QStringLiteral("bench"), files);
    return project;
}

} // namespace benchsequence
