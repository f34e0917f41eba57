/*
 * Wraps pixel memory in image records, copies and frees them, and edits their pixels in place. An
 * image starts out borrowing its caller's pixels, and its copy and free function pointers lead to
 * the two helpers here; a copy owns its buffer, and the ownership flag tells the free helper
 * whether to release it. Rows are found by stride, which may exceed the bytes that the pixels
 * fill. The remaining functions turn format and type codes into names and sizes.
 */
#include "tamsin.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int iTamChannels(int format)
{
    switch (format) {
    case TAM_GREY:
        return 1;
    case TAM_RGB:
        return 3;
    default:
        return 4;
    }
}

int iTamTypeSize(int type)
{
    switch (type) {
    case TAM_UINT16:
        return 2;
    case TAM_FLOAT32:
        return 4;
    default:
        return 1;
    }
}

// Borrowed pixels stay with whoever supplied them; only the record goes. Owned ones must come from
// new[], as in pTamCopy, to match the delete[].
void vTamFree(Tam_Image* image)
{
    if (!image)
        return;
    if (image->bOwnsData)
        delete[] image->pucData;
    delete image;
}

Tam_Image* pTamCopy(const Tam_Image* image)
{
    if (!image)
        return nullptr;
    // Takes over every field, the function pointers included, but also the source's pixel pointer,
    // which must be replaced before the copy may own its data.
    auto* copy = new Tam_Image(*image);
    const size_t bytes = size_t(image->iStride) * size_t(std::max(0, image->iHeight));
    // Whole strides are copied, padding included: a stride of 64 and 10 rows take 640 bytes. An
    // image without rows still gets one byte, so the pointer is never null.
    copy->pucData = new unsigned char[std::max<size_t>(bytes, 1)];
    if (image->pucData && bytes)
        std::memcpy(copy->pucData, image->pucData, bytes);
    copy->bOwnsData = true;
    return copy;
}

} // namespace

// Bytes in a row without padding: 10 RGB pixels of 16 bits need 10 * 3 * 2 = 60. A negative width
// counts as zero.
int tam_image_min_stride(int width, int format, int type)
{
    return std::max(0, width) * iTamChannels(format) * iTamTypeSize(type);
}

// The pixels are not copied, so they must outlive the image. Stride and sizes are stored as given.
Tam_Image* tam_image_form_gen(int width, int height, int stride, int format, int type, unsigned char* data)
{
    auto* image = new Tam_Image();
    image->iWidth = width;
    image->iHeight = height;
    image->iStride = stride;
    image->iFormat = format;
    image->iType = type;
    image->pucData = data;
    image->bOwnsData = false;
    image->copy = &pTamCopy;
    image->free = &vTamFree;
    return image;
}

void tam_image_swap_RandB_q(Tam_Image* image)
{
    // Only 8-bit images with at least three channels are changed; others return untouched, with no
    // error reported.
    if (!image || !image->pucData || iTamChannels(image->iFormat) < 3 || image->iType != TAM_UINT8)
        return;
    const int channels = iTamChannels(image->iFormat);
    for (int y = 0; y < image->iHeight; ++y) {
        unsigned char* row = image->pucData + size_t(y) * size_t(image->iStride);
        for (int x = 0; x < image->iWidth; ++x)
            std::swap(row[x * channels], row[x * channels + 2]);
    }
}

void tam_image_flip_q(Tam_Image* image)
{
    if (!image || !image->pucData || image->iHeight < 2)
        return;
    const size_t rowBytes = size_t(tam_image_min_stride(image->iWidth, image->iFormat, image->iType));
    std::vector<unsigned char> buffer(rowBytes);
    // The two rows close in on each other and stop at the middle: of 5 rows, 0 and 4 then 1 and 3
    // trade places, and row 2 stays. Padding bytes are not moved.
    for (int top = 0, bottom = image->iHeight - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = image->pucData + size_t(top) * size_t(image->iStride);
        unsigned char* b = image->pucData + size_t(bottom) * size_t(image->iStride);
        std::memcpy(buffer.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, buffer.data(), rowBytes);
    }
}

const char* tam_image_format_string(int format)
{
    switch (format) {
    case TAM_GREY:
        return "Grey";
    case 1:
        return "Grey with alpha";
    case TAM_RGB:
        return "RGB";
    case TAM_RGBA:
        return "RGBA";
    default:
        return "Unknown";
    }
}

const char* tam_type_string(int type)
{
    switch (type) {
    case TAM_UINT8:
        return "UInt8";
    case TAM_UINT16:
        return "UInt16";
    case TAM_FLOAT32:
        return "Float32";
    case 12:
        return "Binary";
    default:
        return "Unknown";
    }
}

// Unknown codes give 0. RGB at 16 bits gives 48, while type 12 takes a single bit per channel.
int tam_image_bits_per_pixel(int format, int type)
{
    int channels = 0;
    switch (format) {
    case TAM_GREY:
        channels = 1;
        break;
    case 1:
        channels = 2;
        break;
    case TAM_RGB:
        channels = 3;
        break;
    case TAM_RGBA:
        channels = 4;
        break;
    default:
        return 0;
    }
    switch (type) {
    case TAM_UINT8:
        return channels * 8;
    case TAM_UINT16:
        return channels * 16;
    case TAM_FLOAT32:
        return channels * 32;
    case 12:
        return channels;
    default:
        return 0;
    }
}
