// What the renders of the Insert and Warper pages share: the frame a step of a run renders,
// and taking a rendered frame back.
#pragma once

#include "model/ProjectModel.h"

#include <optional>
#include <string>

namespace standin {

// How many frames the project's clip has; 0 for a clip it does not have.
unsigned int uiRenderClipFrames(const CW_ProjectRecord& record, CW_CLIP_ID clip);
// The frame a step renders: the current frame moved by step (0 renders the current one);
// none, with the reason, beyond the main clip. The caller holds the registry lock.
std::optional<unsigned int> optRenderStepFrame(const CW_ProjectRecord& record, int step, std::string& error);
// Removes a rendered frame's file; the files of a source clip or a sparse clip (clean
// plates, references) are never touched. True when a file went.
bool bRemoveRenderedFrame(CW_Instance project, CW_CLIP_ID clip, unsigned int frame);

} // namespace standin
