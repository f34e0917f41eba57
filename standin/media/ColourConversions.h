// The colour-space conversions clip files are read through: the image I/O library records
// one for a clip's files when it opens them with conversion parameters, and every reading of
// those files (display, tracking, renders) goes through it.
#pragma once

#include "cwbase.h"
#include "imaging/Frame.h"
#include "imaging/Linearise.h"
#include "imaging/Result.h"

#include <QImage>
#include <QString>
#include <optional>

namespace standin {

// The clip's colour-space parameters as the linearisation takes them.
imaging::LineariseParameters stctLineariseParameters(const CW_ColourspaceParameters& colourspace);

// The pixel type the values are worked in: Float32 (8) or UInt8 (1) as asked, else 3: UInt16
// for files of fewer bytes a value, the files' own type for half and float files.
int iConversionWorkingType(const CW_ColourspaceParameters& colourspace);

// Records (or, for parameters that need no conversion, drops) the conversion of the files of
// the sequence the file belongs to.
void vSetFileConversion(const QString& anyFilePath, const CW_ColourspaceParameters& colourspace);
// The same for the files of a clip read from files; a rendered or sparse clip has none.
void vSetClipConversion(const CW_ClipInfo& files);
std::optional<CW_ColourspaceParameters> optFileConversion(const QString& path);
// Counts the changes of the recorded conversions, so that frames read before one are dropped.
quint64 uiFileConversionGeneration();
void vForgetFileConversions();

// The file's pixels linearised, in the working type's own format: 32-bit float, 16-bit or
// 8-bit RGBA (float files stay float with neither box ticked). A null image when the file cannot be read.
QImage imgReadConverted(const QString& path, const CW_ColourspaceParameters& colourspace);

// A clip file's frame as renders work on it: through the file's recorded conversion at the
// working type (float, 8-bit, or with neither box at least 16 bits: half and float files keep
// their own), else at the file's own depth.
imaging::Result<imaging::Frame> frReadWorkingFrame(const QString& path);

} // namespace standin
