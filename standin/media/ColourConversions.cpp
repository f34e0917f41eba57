/*
 * Keeps a process-wide table of colour conversions keyed by file sequence, and applies them when
 * frames are read. Registering a clip or a file stores its parameters under the sequence key, and
 * a later read of any frame of that sequence looks them up, linearises the colour values and
 * brings the result to the working sample type. The same parameters also fill the lookup tables of
 * a clip. A conversion must be registered before the read it should affect, and a generation
 * counter moves whenever the table changes.
 */
#include "media/ColourConversions.h"

#include "media/TestHooks.h"
#include "media/FrameFile.h"
#include "media/ImageIO.h"
#include "imaging/Linearise.h"
#include "imaging/Parallel.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Guards both the table and the counter below, so that a change and its new generation are seen
// together.
QMutex g_ccMutex;
std::map<QString, CW_ColourspaceParameters> g_ccConversions;
quint64 g_uiCcGeneration = 0;

// Files of one numbered sequence share a key: the folder, the name with its number left out.
QString qstrCcSequenceKey(const QString& path)
{
    // The last run of digits counts as the number, since only non-digits may follow it:
    // shot2_0101.exr gives shot2_#.exr, and the 2 stays part of the name.
    static const QRegularExpression kNumbered(QStringLiteral("^(.*?)(\\d+)([^\\d]*)$"));
    const QFileInfo info(path);
    const QRegularExpressionMatch match = kNumbered.match(info.fileName());
    const QString name = match.hasMatch() ? match.captured(1) + QLatin1Char('#') + match.captured(3) : info.fileName();
    return info.absolutePath() + QLatin1Char('/') + name;
}

// Decides whether a registration changes anything. A parameter left out here could be altered
// without the stored entry or the generation following.
bool bCcSame(const CW_ColourspaceParameters& a, const CW_ColourspaceParameters& b)
{
    return a.iInputColourspace == b.iInputColourspace && a.iOutputColourspace == b.iOutputColourspace
        && a.bConvertToFloat == b.bConvertToFloat && a.bConvertTo8Bit == b.bConvertTo8Bit && a.fOffset == b.fOffset
        && a.fLogRefBlack == b.fLogRefBlack && a.fLogRefWhite == b.fLogRefWhite && a.fSoftclip == b.fSoftclip
        && a.fGamma == b.fGamma;
}

} // namespace

namespace standin {

imaging::LineariseParameters stctLineariseParameters(const CW_ColourspaceParameters& c)
{
    imaging::LineariseParameters p;
    // Values outside 0 to 2 are pulled to the nearest end, so the cast gets no other number: 7
    // becomes 2.
    p.eEncoding = imaging::ColourEncoding(std::clamp(c.iInputColourspace, 0, 2));
    p.dGamma = c.fGamma;
    p.dBlack = c.fLogRefBlack;
    p.dWhite = c.fLogRefWhite;
    p.dOffset = c.fOffset;
    p.dSoftclip = c.fSoftclip;
    return p;
}

// Float wins when both boxes are ticked. The readers below take 1 as 8 bits, 3 as neither box
// ticked and anything else as float.
int iConversionWorkingType(const CW_ColourspaceParameters& c)
{
    return c.bConvertToFloat ? 8 : c.bConvertTo8Bit ? 1 : 3;
}

void vSetFileConversion(const QString& anyFilePath, const CW_ColourspaceParameters& colourspace)
{
    const QString key = qstrCcSequenceKey(anyFilePath);
    QMutexLocker lock(&g_ccMutex);
    const auto it = g_ccConversions.find(key);
    // Only conversions that do something are stored, so finding an entry is enough to know that
    // work is needed.
    if (!colourspace.bConversionRequired()) {
        if (it != g_ccConversions.end()) {
            g_ccConversions.erase(it);
            ++g_uiCcGeneration;
        }
        return;
    }
    // Registering the same parameters again leaves the generation alone, so it does not look like
    // a change.
    if (it != g_ccConversions.end() && bCcSame(it->second, colourspace))
        return;
    g_ccConversions[key] = colourspace;
    ++g_uiCcGeneration;
}

void vSetClipConversion(const CW_ClipInfo& files)
{
    // Clips that fail this test leave the table untouched; an entry registered earlier for the
    // same path stays.
    if (!files.bSourceClip || files.bSparse || bIsResourceClip(files))
        return;
    QString folder = files.qstrFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString first = folder + files.qstrFileName;
    // iThirdNumber is the zero-padded width, negative for a name without a number: first file 101
    // at width 4 gives 0101. Any frame would do, as the key drops the number.
    if (files.iThirdNumber >= 0)
        first += QStringLiteral("%1").arg(files.iFirstFileNumber, files.iThirdNumber, 10, QLatin1Char('0'));
    vSetFileConversion(first + files.qstrThirdPart, files.colourspace);
}

std::optional<CW_ColourspaceParameters> optFileConversion(const QString& path)
{
    QMutexLocker lock(&g_ccMutex);
    // With nothing registered, the path is not parsed at all.
    if (g_ccConversions.empty())
        return std::nullopt;
    const auto it = g_ccConversions.find(qstrCcSequenceKey(path));
    if (it == g_ccConversions.end())
        return std::nullopt;
    // Returned as a copy, so the caller can go on using it after the lock is released.
    return it->second;
}

// A caller that remembers this number can tell, by comparing it later, whether any conversion was
// set, changed or removed since.
quint64 uiFileConversionGeneration()
{
    QMutexLocker lock(&g_ccMutex);
    return g_uiCcGeneration;
}

void vForgetFileConversions()
{
    QMutexLocker lock(&g_ccMutex);
    // Clearing an empty table is no change and keeps the generation.
    if (!g_ccConversions.empty())
        ++g_uiCcGeneration;
    g_ccConversions.clear();
}

QImage imgReadConverted(const QString& path, const CW_ColourspaceParameters& colourspace)
{
    QImageReader reader(path);
    // Frame files beyond this many pixels are not read.
    constexpr qint64 kiLargest = qint64(1) << 28;
    // The size is asked for before decoding, so an oversized picture is refused without being
    // read. The limit is 268435456 pixels: 16384 x 16384 still passes. When the reader cannot tell
    // the size, the check is skipped.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kiLargest)
        return QImage();
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // Must be noted before the conversion to float below, after which every image would count as
    // floating.
    const bool floating = image.pixelFormat().typeInterpretation() == QPixelFormat::FloatingPoint;
    image.convertTo(QImage::Format_RGBA32FPx4);
    const imaging::LineariseParameters parameters = stctLineariseParameters(colourspace);
    for (int y = 0; y < image.height(); ++y)
        imaging::vLinearise(reinterpret_cast<float*>(image.scanLine(y)), std::size_t(image.width()), 4, parameters);
    switch (iConversionWorkingType(colourspace)) {
    case 1:
        image.convertTo(QImage::Format_RGBA8888);
        break;
    case 3:
        // Neither box ticked: at least 16 bits, and float files stay float.
        if (!floating)
            image.convertTo(QImage::Format_RGBA64);
        break;
    default:
        break;
    }
    return image;
}

imaging::Result<imaging::Frame> frReadWorkingFrame(const QString& path)
{
    imaging::Result<imaging::Frame> read = imaging::frReadFrame(path.toStdString());
    // A failed read skips the lookup, so the test below returns either the error or the
    // unconverted frame as it came.
    const auto conversion = read ? optFileConversion(path) : std::nullopt;
    if (!conversion)
        return read;
    // The frame just read is ours: its values are converted in place.
    imaging::ImageF values = read->toImageF();
    const imaging::LineariseParameters parameters = stctLineariseParameters(*conversion);
    // Grey and alpha: the grey alone is a colour.
    const int channels = values.channels();
    // Alpha is not a colour and stays as read: 4 channels convert 3, 2 convert 1, and 1 converts
    // 1.
    const int colours = channels == 2 ? 1 : std::min(channels, 3);
    // Each row is written by one call alone and the parameters are only read, so the loop needs no
    // lock.
    imaging::vParallelFor(values.height(), 0, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* row = values.row(y);
            for (int x = 0; x < values.width(); ++x)
                for (int c = 0; c < colours; ++c)
                    row[x * channels + c] = float(imaging::dLinearise(row[x * channels + c], parameters));
        }
    });
    // The values are linear light now: nothing of the file's header describes them.
    switch (iConversionWorkingType(*conversion)) {
    case 1:
        return imaging::Frame(imaging::imgToByte(values));
    case 3: {
        // Neither box ticked: files of fewer than 16 bits a value are worked at 16 bits, the
        // deeper ones (half and float among them) in their own type.
        const imaging::SampleDepth depth = read->depth().floating() ? read->depth() : imaging::SampleDepth::u16();
        imaging::vQuantiseToDepth(values, depth);
        return imaging::Frame(values, depth);
    }
    default:
        return imaging::Frame(values, imaging::SampleDepth::f32());
    }
}

} // namespace standin

namespace standin::testing {

QImage imgReadThroughConversion(const QString& path)
{
    const auto conversion = optFileConversion(path);
    return conversion ? imgReadConverted(path, *conversion) : QImage();
}

} // namespace standin::testing

// Both tables are left empty when no conversion is required, so callers must check for that before
// indexing. Otherwise they hold one entry for each 8-bit and 16-bit code.
void CW_ClipInfo::CreateLUTs(std::vector<float>& lut8, std::vector<float>& lut16) const
{
    lut8.clear();
    lut16.clear();
    if (!colourspace.bConversionRequired())
        return;
    const standin::imaging::LineariseParameters parameters = standin::stctLineariseParameters(colourspace);
    lut8.resize(256);
    // Codes are scaled so that the highest one is exactly 1.0: entry 255 holds the linearised 1.0,
    // entry 51 that of 0.2. The 16-bit table does the same with 65535.
    for (std::size_t i = 0; i < lut8.size(); ++i)
        lut8[i] = float(standin::imaging::dLinearise(double(i) / 255.0, parameters));
    lut16.resize(65536);
    for (std::size_t i = 0; i < lut16.size(); ++i)
        lut16[i] = float(standin::imaging::dLinearise(double(i) / 65535.0, parameters));
}
