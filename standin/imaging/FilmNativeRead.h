// Reading a whole subimage into another type than the file's without the library's own
// conversion path, which makes a buffer of 64 MB or more for any picture, however small
// (seconds a read under the sanitizers): the pixels are read as they are stored and
// converted here. For the two film-format readers over OpenImageIO only.
#pragma once

#include <OpenImageIO/imageio.h>

#include <memory>
#include <new>

namespace standin::imaging {

inline bool bReadFilmPixels(OIIO::ImageInput& input, const OIIO::ImageSpec& spec, OIIO::TypeDesc type, void* data)
{
    // Channels of different types take the library's path. Asked for by their own type the
    // library still converts; unknown is its word for "as stored".
    if (!spec.channelformats.empty())
        return input.read_image(0, 0, 0, spec.nchannels, type, data);
    if (type == spec.format)
        return input.read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UNKNOWN, data);
    const std::size_t bytes = std::size_t(spec.image_bytes(true));
    std::unique_ptr<unsigned char[]> stored(new (std::nothrow) unsigned char[bytes]);
    if (!stored || !input.read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UNKNOWN, stored.get()))
        return false;
    return OIIO::convert_image(spec.nchannels, spec.width, spec.height, 1, stored.get(), spec.format, OIIO::AutoStride,
        OIIO::AutoStride, OIIO::AutoStride, data, type, OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride);
}

} // namespace standin::imaging
