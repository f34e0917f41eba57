// Why an image file the toolkit's reader refused cannot be read: the one reason the clip
// opener and the frame readers (renders, the viewer, the benches) give for it.
#pragma once

#include <QString>
#include <string>

namespace standin::imaging {

// In words that name no path: a PNG file cut short (inside its header, or inside which chunk
// from which byte) or whose header gives a side of zero or beyond the limit; a TIFF file cut
// before or inside its directory; any file whose header tells no size; otherwise that it may
// be cut short or packed in a way not read, with readerError (what the toolkit's reader said).
std::string strImageReadFault(const QString& path, const std::string& readerError);

} // namespace standin::imaging
