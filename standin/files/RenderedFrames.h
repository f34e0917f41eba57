// Frames a run renders into an output clip: numbered image files of the clip's own, in the
// project's output folder and the result format the user chose, written whole or not at all.
#pragma once

#include "imaging/Result.h"
#include "media/FrameFile.h"
#include "model/ProjectModel.h"

#include <QImage>
#include <functional>
#include <string>

namespace standin {

// The suffix of new result files: the result format as the program set it, ".png" while
// none was set. Never another format in place of the one chosen.
QString qstrResultSuffix(const CW_ProjectRecord& record);
// Why frames cannot be written in files of the suffix; empty when they can.
std::string strUnwritableFormat(const QString& suffix);
// Before a render writes a clip's frames: a clip none of whose frames is on disk yet takes
// the result format now in force when its own has no writer (the user chose another one
// since). False with the reason when the clip's format has no writer. The caller holds the
// registry lock.
bool bReadyResultFormat(CW_ProjectRecord& record, CW_CLIP_ID clip, std::string& error);
// Gives the clip files of its own unless it has them: numbered files named after the clip
// in the project's output folder, of the project's result format, numbered as the clip's
// frames are. The clip becomes a rendered clip. False with the reason when the folder
// cannot be written, the format has no writer or another clip of the project has those
// files. The caller holds the registry lock.
bool bPrepareRenderedFiles(CW_ProjectRecord& record, CW_CLIP_ID clip, std::string& error);
// The number the user knows a frame of the project by: its index plus the main clip's frame
// offset, as the frame slider shows it. The caller holds the registry lock.
long long llShownFrameNumber(const CW_ProjectRecord& record, unsigned int frame);
// Writes the frame (imaging::strEncodeFrame) under a temporary name in the file's folder and
// renames it into place, so that no partial file ever carries the final name; an earlier file
// of that name stays whole until then. The frame is the clip frame the file holds (for the
// test hook "bCommitFrameFile", run between the two) and shownFrame its number as the user
// knows it. False with the message: the frame's number, the file and its folder, and why.
bool bWriteFrameFile(const QString& path, unsigned int frame, long long shownFrame,
    const imaging::FramePixels& pixels, std::string& error);
// The same for a frame already encoded for its file (imaging::strEncodeFrame), or the reason
// it could not be. mayReplace, when given, runs once the bytes are on the disk (before the
// test hook); false from it abandons the file.
bool bWriteEncodedFrame(const QString& path, unsigned int frame, long long shownFrame,
    const imaging::Result<std::string>& encoded, std::string& error, const std::function<bool()>& mayReplace = {});
// Writes one frame of a clip with rendered files; the frames decoded for display are
// forgotten, so that the new one is read. False with the message.
bool bWriteRenderedFrame(
    const CW_ClipInfo& files, unsigned int frame, long long shownFrame, const QImage& image, std::string& error);

} // namespace standin
