// The film formats' headers checked before the library opens a file. The DPX reader makes
// buffers by the sides a header states as it opens the file (seconds for a 7-million-pixel
// row under the sanitizers), so the sides are checked first. An OpenEXR file's header is walked: the library trusts the sizes
// a header states (a string attribute claiming 400 MB in a file of 700 bytes keeps its
// header reader busy for seconds, and a chunk table is made as long as the windows say), so
// what it would allocate or walk is bounded here by the file's own size and the side limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin::imaging {

enum class ExrHeaderCheck { Fine, NeedMore, Refused };

// The largest header read (attributes of every part, up to the chunk tables).
constexpr std::size_t kExrLargestHeader = std::size_t(16) << 20;
// The most values one tile may hold (a tile is decoded whole).
constexpr std::uint64_t kExrLargestTileValues = std::uint64_t(1) << 26;

// bytes: the file's first `size` bytes; fileSize: the whole file's. NeedMore when the header
// goes on past `size` and the file is longer; Refused with the reason.
ExrHeaderCheck eCheckExrHeader(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize, int maxSide,
    std::string& reason);

// A DPX ("dpx") or Cineon ("cin") header, the file's first bytes: its sides from 1 to maxSide,
// its count of image elements or channels (1 to 8) told, and its user data (which the
// library copies whole as it opens the file) within the file's size; a DPX element's
// descriptor, depth and packing ones the format defines and read, its data offset past the
// header the file states, and the bytes its header describes (rows by the sides, values a
// pixel, depth and packing, their padding and the element's) inside the file from there;
// false with the reason.
bool bCheckDpxCineonHeader(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize, const char* format,
    int maxSide, std::string& reason);

} // namespace standin::imaging
