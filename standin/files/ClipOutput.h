// The files of rendered clips: moved to another folder, and rewritten under a new naming.
#pragma once

#include "model/ProjectModel.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Moves the image files of the rendered clips into the folder and points the clips there;
// all or nothing. A file of the folder is never replaced: when one has the name of a file to
// move, nothing moves and false is returned naming it. When a file cannot be moved the ones
// moved go back, and the reason says where the files are. The caller holds the registry lock.
bool bMoveClipFiles(
    CW_ProjectRecord& record, const std::vector<CW_CLIP_ID>& clips, const QString& folder, std::string& error);
// A rendered clip's description is about to change from before to after: when its file
// naming changes, or how its frames are stored (as linear light, with the base clip's 3:2
// pulldown kept), its files stay as they were written until they are converted. The caller holds the registry lock.
void vNoteClipNamingChange(
    CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& before, const CW_ClipInfo& after);

// A clip newly described as a grey 8-bit matte (a colour or deep clip converted) is given
// files of that kind: its frames' grey levels written into the output folder, never over the
// files it was read from. What the rewrite reads and writes, planned under the registry lock.
struct MatteFiles {
    CW_ClipInfo source;
    // The description the clip takes: the grey files, numbered as the source's frames.
    CW_ClipInfo target;
    unsigned int uiFrames = 0;
    long long llShownFirst = 0;
};
// The rewrite a change of the clip's description to after asks for; none when the clip's
// files need none (already grey 8-bit, a sparse clip, a resource). The caller holds the
// registry lock; CW_Exception when no file name is free for the grey files.
std::optional<MatteFiles> optPlanMatteFiles(const CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& after);
// Writes the grey files on every core, each whole or not at all; CW_Exception naming the
// frame and the file when one cannot be read or written, and then none of them stays.
// Touches no project.
void vWriteMatteFiles(const MatteFiles& files);

} // namespace standin
