// Frames a run renders into an output clip: numbered image files of the clip's own.
#pragma once

#include "ProjectModel.h"

#include <QImage>
#include <string>

namespace standin {

// Gives the clip files of its own unless it has them: numbered files named after the clip
// in the project's output folder (an absolute folder, or one relative to the main clip's
// folder), of the project's default file type (PNG when that cannot be written), numbered
// as the clip's frames are. The clip becomes a rendered clip. False with the reason when the
// folder cannot be written or another clip of the project has those files. The caller
// holds the registry lock.
bool bPrepareRenderedFiles(CW_ProjectRecord& record, CW_CLIP_ID clip, std::string& error);
// Writes one frame of a clip with rendered files; the frames decoded for display are
// forgotten, so that the new one is read. False with the reason.
bool bWriteRenderedFrame(const CW_ClipInfo& files, unsigned int frame, const QImage& image, std::string& error);

} // namespace standin
