/*
 * Makes, frees and fills image buffers for the I/O library, which reaches these functions through
 * the callback table that vInstallImageBufferCallbacks fills in. Reading needs a buffer that
 * already has its pixels and size: the file is decoded to a QImage, stretched to that size and
 * written bottom row first in the buffer's format and type. Float buffers take float values
 * directly, while 8-bit and 16-bit ones go by way of 16-bit RGBA. The functions keep no state
 * between calls; everything is in the Tam_Image.
 */
#include "media/ImageBuffers.h"

#include "brandor.h"
#include "media/FrameFile.h"
#include "tamsin.h"

#include <QFloat16>
#include <QImage>
#include <cstring>

namespace {

// Any format other than RGBA and RGB counts as one channel.
int iIbChannels(int format)
{
    return format == TAM_RGBA ? 4 : format == TAM_RGB ? 3 : 1;
}

int iIbTypeSize(int type)
{
    return type == TAM_FLOAT32 ? 4 : type == TAM_UINT16 ? 2 : 1;
}

Tam_Image* pIbAllocate(unsigned int width, unsigned int height, int format, int type)
{
    // A zero side or an unknown format or type gives null before anything is allocated.
    if (width == 0 || height == 0 || (format != TAM_GREY && format != TAM_RGB && format != TAM_RGBA)
        || (type != TAM_UINT8 && type != TAM_UINT16 && type != TAM_FLOAT32))
        return nullptr;
    const int stride = tam_image_min_stride(int(width), format, type);
    // Widened before multiplying, so a large buffer's size does not wrap at 32 bits. The closing
    // () zeroes the pixels, so a buffer not yet filled reads as zero.
    auto* data = new unsigned char[size_t(stride) * height]();
    Tam_Image* image = tam_image_form_gen(int(width), int(height), stride, format, type, data);
    // Nothing here keeps the array's pointer after the return, so the image is marked as its
    // owner.
    image->bOwnsData = true;
    return image;
}

void vIbFree(Tam_Image* image)
{
    // Goes through the image's own free function; a null image, or one without that function, is
    // left alone.
    if (image && image->free)
        image->free(image);
}

// One channel value of a pixel in the buffer's type, from 16-bit.
void vIbStore(unsigned char* at, int type, quint16 value)
{
    // Keeps the high byte, so an 8-bit 200 widened to 51400 (200 x 257) comes back as 200.
    if (type == TAM_UINT8) {
        *at = static_cast<unsigned char>(value >> 8);
    } else if (type == TAM_UINT16) {
        // Copied by bytes because the address has no promised alignment.
        std::memcpy(at, &value, sizeof value);
    } else {
        const float f = value / 65535.0f;
        std::memcpy(at, &f, sizeof f);
    }
}

// A movie's file name stands for its first frame; a movie frame address for that frame.
QImage imgIbReadFrame(const QString& path)
{
    return standin::imaging::imgReadFrame(path);
}

bool bIbRead(const char* pathUtf8, Tam_Image* image, const CW_ColourspaceParameters&)
{
    if (!pathUtf8 || !image || !image->pucData || image->iWidth <= 0 || image->iHeight <= 0)
        return false;
    QImage frame = imgIbReadFrame(QString::fromUtf8(pathUtf8));
    if (frame.isNull())
        return false;
    // Stretched to the exact size without keeping the proportions; the loops below index by the
    // buffer's size and rely on it. Scaling may change the layout, so the format is looked at only
    // afterwards.
    frame = frame.scaled(image->iWidth, image->iHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int channels = iIbChannels(image->iFormat);
    const int size = iIbTypeSize(image->iType);
    if (image->iType == TAM_FLOAT32) {
        // Float buffers take half and float files' values as they are, beyond 0..1 too.
        // Half floats are widened value by value: the toolkit's conversion passes through
        // premultiplied alpha, which moves the colour of pixels whose alpha is not 1.
        const bool half = frame.format() == QImage::Format_RGBA16FPx4 || frame.format() == QImage::Format_RGBX16FPx4;
        // After this a line holds four lanes a pixel, half or float, which the index 4 * x + c
        // needs.
        if (!half && frame.format() != QImage::Format_RGBA32FPx4 && frame.format() != QImage::Format_RGBX32FPx4)
            frame = frame.convertToFormat(QImage::Format_RGBA32FPx4);
        for (int y = 0; y < image->iHeight; ++y) {
            const uchar* line = frame.constScanLine(image->iHeight - 1 - y);
            auto* row = reinterpret_cast<float*>(image->pucData + size_t(y) * size_t(image->iStride));
            for (int x = 0; x < image->iWidth; ++x) {
                float pixel[4];
                for (int c = 0; c < 4; ++c)
                    pixel[c] = half ? float(reinterpret_cast<const qfloat16*>(line)[4 * x + c])
                                    : reinterpret_cast<const float*>(line)[4 * x + c];
                // Grey is the plain mean of the three colours, without alpha: 0.2, 0.4 and 0.9
                // give 0.5. An RGB buffer takes the first three lanes and drops the fourth.
                if (channels == 1)
                    row[x] = (pixel[0] + pixel[1] + pixel[2]) / 3.0f;
                else
                    std::memcpy(row + size_t(x) * channels, pixel, sizeof(float) * size_t(channels));
            }
        }
        return true;
    }
    frame = frame.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < image->iHeight; ++y) {
        // Rows bottom up.
        const auto* source = reinterpret_cast<const QRgba64*>(frame.constScanLine(image->iHeight - 1 - y));
        unsigned char* row = image->pucData + size_t(y) * size_t(image->iStride);
        for (int x = 0; x < image->iWidth; ++x) {
            const QRgba64 pixel = source[x];
            const quint16 values[4] = {pixel.red(), pixel.green(), pixel.blue(), pixel.alpha()};
            // The sum is made in int, so three full samples (196605) do not overflow before the
            // division.
            if (channels == 1) {
                vIbStore(row + size_t(x) * size, image->iType, quint16((values[0] + values[1] + values[2]) / 3));
                continue;
            }
            // Offsets are in bytes: channel 1 of pixel 2 in a 16-bit RGB row is at (2 x 3 + 1) x 2
            // = 14.
            for (int c = 0; c < channels; ++c)
                vIbStore(row + (size_t(x) * channels + c) * size, image->iType, values[c]);
        }
    }
    return true;
}

} // namespace

namespace standin {

// Sets these three entries and leaves the rest of the table as it was.
void vInstallImageBufferCallbacks(CW_CallbackStruct& callbacks)
{
    callbacks.pfnAllocateImage = &pIbAllocate;
    callbacks.pfnFreeImage = &vIbFree;
    callbacks.pfnReadImage = &bIbRead;
}

} // namespace standin
