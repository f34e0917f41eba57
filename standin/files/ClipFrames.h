// The frames of a project's clips as files: where the engine puts the frames of a clip it
// derives for output, writing frames into such a clip and reading them back.
#pragma once

#include "imaging/Result.h"
#include "media/FrameFile.h"
#include "model/ProjectModel.h"

#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// The folder rendered clips go to: the output directory as given when absolute, else
// under the main clip's folder.
QString qstrClipOutputFolder(const CW_ProjectRecord& record);
// Readies the folder a render or an export writes into. A missing folder is made when the
// folder it goes in is there (every missing level with makeParents); empty when the folder
// is there and may be written, else a sentence that names it as `noun` ("The output
// folder") and says what is wrong: it does not exist, it cannot be made (the system's
// reason), it is a file, or it cannot be written to.
std::string strReadyOutputFolder(const QString& folder, const char* noun, bool makeParents);
// A result clip (not a source clip) registered without files of its own gets numbered
// files in the output folder, named after its file prefix (its name when it has none), in
// the preferences' result file type, one per frame of its base clip.
// A base clip read from files takes its frame count and numbering from them; a derived
// clip with files learns whether they are a half or quarter size copy of its base clip
// (its proxy kind).
// The caller holds the registry lock.
void vPlaceNewClipFiles(CW_ProjectRecord& record, CW_CLIP_ID clip);
// The file of a frame of a clip; empty for an unknown clip or a frame outside it.
QString qstrClipFramePath(CW_Instance project, CW_CLIP_ID clip, unsigned int frame);
// Writes a frame of a clip to its file (creating the folder), whole or not at all; false
// with the message (naming the frame as the user numbers it) when the clip or frame does not
// exist, is a source clip (an input of the project), its format has no writer or the file
// cannot be written. Never over a file of another clip.
bool bWriteClipFrame(
    CW_Instance project, CW_CLIP_ID clip, unsigned int frame, const QImage& image, std::string* error = nullptr);
// Frames of clips written as bWriteClipFrame writes them one after the other, in order, each
// file encoded on a thread of its own at once; the first that cannot be written ends it with
// its message, those before it stay written.
struct ClipFrameWrite {
    CW_CLIP_ID eClip = 0;
    unsigned int uiFrame = 0;
    // As its maker holds it; a frame at its depth is written at the depth
    // imaging::depthWritten names for the clip's format.
    imaging::FramePixels pixels;
};
bool bWriteClipFrames(CW_Instance project, const std::vector<ClipFrameWrite>& writes, std::string* error = nullptr);
// The frame's image as stored; a null image when it was never written or cannot be read.
// A clip described as grey 8-bit (a matte clip) is read as grey levels, whatever its files
// hold.
QImage imgReadClipFrame(CW_Instance project, CW_CLIP_ID clip, unsigned int frame);
// The same for a frame's file and its clip's description (none: the file as it is), touching
// nothing of the project, so that it can run on any thread.
QImage imgReadFrameFile(const QString& path, const std::optional<CW_ClipInfo>& info);
// A decoded frame of the clip as the description has it: for a clip whose files were
// stored in another format and that is described as grey 8-bit (a converted matte clip),
// the luma of each pixel in every colour channel (0.299 R + 0.587 G + 0.114 B, as video
// grey levels are made), in the frame's own 32-bit layout; otherwise the frame itself.
QImage imgGreyAsDescribed(const CW_ClipInfo& info, const QImage& image);
// A decoded frame as its clip's description says: 8-bit grey for a clip described as grey
// (through imgGreyAsDescribed), otherwise the frame itself.
QImage imgFrameAsDescribed(const QImage& image, const std::optional<CW_ClipInfo>& info);

} // namespace standin
