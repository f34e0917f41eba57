// The files of rendered clips: moved to another folder, and rewritten under a new naming.
#pragma once

#include "model/ProjectModel.h"

#include <QString>
#include <string>

namespace standin {

// Moves the image files of a rendered clip into the folder and points the clip there; all
// or nothing: when a file cannot be moved the ones moved go back and false is returned with
// the reason. The caller holds the registry lock.
bool bMoveClipFiles(CW_ProjectRecord& record, CW_CLIP_ID clip, const QString& folder, std::string& error);
// A rendered clip's description is about to change from before to after: when its file
// naming changes, its files keep the naming they were written under until they are
// converted. The caller holds the registry lock.
void vNoteClipNamingChange(
    CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& before, const CW_ClipInfo& after);

} // namespace standin
