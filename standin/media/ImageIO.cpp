#include "media/ImageIO.h"

#include "brandor.h"
#include "media/ColourConversions.h"
#include "media/FrameFile.h"
#include "media/ImageBuffers.h"
#include "media/ImageFault.h"
#include "media/ImageFile.h"
#include "media/MovieReader.h"
#include "media/TestHooks.h"
#include "media/TiffDecode.h"
#include "tamsin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <set>

namespace {
std::function<void()> g_fnResourcesDestroyed;
QMutex g_readOnlyMutex;
QString g_qstrReadOnlyFolder;
}

void standin::testing::vSetReadOnlyFolder(const QString& folder)
{
    QMutexLocker lock(&g_readOnlyMutex);
    g_qstrReadOnlyFolder = folder.isEmpty() ? folder : QFileInfo(folder).absoluteFilePath();
}

bool standin::testing::bIsReadOnlyFolder(const QString& folder)
{
    QMutexLocker lock(&g_readOnlyMutex);
    return !g_qstrReadOnlyFolder.isEmpty() && QFileInfo(folder).absoluteFilePath() == g_qstrReadOnlyFolder;
}

void standin::testing::vOnResourcesDestroyed(std::function<void()> hook)
{
    g_fnResourcesDestroyed = std::move(hook);
}

void BRD_SharedResources::destroyResources()
{
    m_bDestroyed = true;
    if (g_fnResourcesDestroyed)
        g_fnResourcesDestroyed();
}

namespace {

QMutex g_ioMutex;
CW_CallbackStruct g_callbacks;
bool g_bHardwareRendering = false;
void (*g_pfnThrow)(const char*, const char*) = nullptr;

// File types come as the libraries name them, with or without the leading dot.
QByteArray baIoType(const char* fileType)
{
    QByteArray type = QByteArray(fileType ? fileType : "").toLower();
    if (type.startsWith('.'))
        type.remove(0, 1);
    return type;
}

int iIsWritable(void*, const char* fileType)
{
    const QByteArray type = baIoType(fileType);
    return QImageWriter::supportedImageFormats().contains(type) ? 1 : 0;
}

// Only what can really be written: the image's channels (alpha) and depth included.
int iIsFormatSupported(void*, const char* fileType, int imageFormat, int imageType, int)
{
    return standin::bCanWriteImageType(QString::fromLatin1(baIoType(fileType)), imageFormat, imageType) ? 1 : 0;
}

// A small grey ramp in the file's type, written whole; the caller learns from the exception
// why it could not be.
void vIoWriteTestImage(void*, const char* pathUtf8)
{
    const QString path = QString::fromUtf8(pathUtf8 ? pathUtf8 : "");
    const QFileInfo file(path);
    if (path.isEmpty() || file.fileName().isEmpty())
        throw CW_Exception("No file was named for the temporary image.", "pfnWriteTestImage: no name");
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 16, y * 16, 128));
    const QString where = QDir::toNativeSeparators(file.absolutePath());
    if (standin::testing::bIsReadOnlyFolder(QDir::cleanPath(file.absolutePath())))
        throw CW_Exception(QStringLiteral("The temporary image \"%1\" could not be written in \"%2\": the folder is "
                                          "read-only.")
                               .arg(file.fileName(), where)
                               .toStdString(),
            "pfnWriteTestImage: read-only folder");
    const auto written = standin::imaging::stWriteFrame(path.toStdString(), image);
    if (!written.ok())
        throw CW_Exception(QStringLiteral("The temporary image \"%1\" could not be written in \"%2\": %3.")
                               .arg(file.fileName(), where, QString::fromStdString(written.error()))
                               .toStdString(),
            "pfnWriteTestImage: " + written.error());
}

// Format codes the engine stores per clip, by file suffix.
int iFormatCode(const QString& suffix)
{
    static const QStringList kSuffixes = {"tif", "tiff", "png", "jpg", "jpeg", "bmp", "ppm", "tga", "gif", "webp"};
    static const QStringList kFilmSuffixes = {"dpx", "cin", "exr"};
    const int index = kSuffixes.indexOf(suffix.toLower());
    const int film = kFilmSuffixes.indexOf(suffix.toLower());
    return film >= 0 ? 11 + film : (index < 0 ? 10 : index + 1);
}

struct NumberedName {
    QString qstrPrefix;
    QString qstrDigits;
    QString qstrTail;
};

bool bSplitNumbered(const QString& fileName, NumberedName& out)
{
    static const QRegularExpression kPattern(QStringLiteral("^(.*?)(\\d+)([^\\d]*)$"));
    const QRegularExpressionMatch match = kPattern.match(fileName);
    if (!match.hasMatch())
        return false;
    out = {match.captured(1), match.captured(2), match.captured(3)};
    return true;
}

// A TIFF file of float samples, which our own reader reads (the toolkit's reads no grey ones).
std::optional<standin::imaging::TiffLayout> optIoFloatTiff(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("tif") && suffix != QLatin1String("tiff"))
        return std::nullopt;
    const auto layout = standin::imaging::layReadTiffLayout(QFile::encodeName(path).toStdString());
    if (!layout || !layout->bFloat || layout->bSeparatePlanes)
        return std::nullopt;
    return *layout;
}

// The image format and pixel type of a file as its reader reports them; an unreadable
// file counts as 8-bit RGB.
void vIoGetFormatAndType(const QString& path, int& format, int& type)
{
    format = TAM_RGB;
    type = TAM_UINT8;
    if (const auto tiff = optIoFloatTiff(path)) {
        format = tiff->iChannels <= 2 ? TAM_GREY : (tiff->iChannels == 3 ? TAM_RGB : TAM_RGBA);
        type = TAM_FLOAT32;
        return;
    }
    const QImage::Format stored = QImageReader(path).imageFormat();
    if (stored == QImage::Format_Invalid)
        return;
    const QPixelFormat pixel = QImage::toPixelFormat(stored);
    if (pixel.colorModel() == QPixelFormat::Grayscale || pixel.colorModel() == QPixelFormat::Alpha)
        format = TAM_GREY;
    else if (pixel.alphaUsage() == QPixelFormat::UsesAlpha)
        format = TAM_RGBA;
    if (pixel.typeInterpretation() == QPixelFormat::FloatingPoint)
        type = TAM_FLOAT32;
    else if (pixel.channelCount() > 0 && pixel.bitsPerPixel() / pixel.channelCount() > 8)
        type = TAM_UINT16;
}

// The widest or tallest image a project holds: a frame's.
constexpr int kiIoLargestSide = standin::imaging::kiLargestFrameSide;

// Why an image file is no clip, in a sentence naming the file; empty when it reads. The
// header is checked before any pixel is read, then the first image is read whole, as the
// viewer will read it.
std::string strIoImageFailure(const QString& path)
{
    const std::string name = "\"" + QFileInfo(path).fileName().toStdString() + "\"";
    if (QFileInfo(path).size() == 0)
        return "The file " + name + " is empty.";
    // Film files through the frame reader the clips read them with, which says what is wrong.
    const std::string local = QFile::encodeName(path).toStdString();
    if (standin::imaging::bIsFilmFile(local) || optIoFloatTiff(path)) {
        const auto frame = standin::imaging::frReadFrame(local);
        return frame ? std::string() : "The image " + name + " cannot be read: " + frame.error() + ".";
    }
    QImageReader reader(path);
    if (!reader.canRead())
        return "The file " + name + " is neither a movie nor an image of a type this program reads.";
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return "The image " + name + " cannot be read: " + standin::imaging::strImageReadFault(path, {}) + ".";
    if (size.width() > kiIoLargestSide
        || size.height() > kiIoLargestSide)
        return "The image " + name + " claims " + std::to_string(size.width()) + " x " + std::to_string(size.height())
            + " pixels, beyond the limit of " + std::to_string(kiIoLargestSide)
            + " pixels a side.";
    // The deepest frame a reader makes: four float channels a pixel.
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (limit > 0 && qint64(size.width()) * size.height() * 16 > limit)
        return "The image " + name + " claims " + std::to_string(size.width()) + " x " + std::to_string(size.height())
            + " pixels, more than the frame memory limit of " + std::to_string(QImageReader::allocationLimit())
            + " MB.";
    // The frame readers give the same reason (ImageFault.h).
    if (reader.read().isNull())
        return "The image " + name
            + " cannot be read: " + standin::imaging::strImageReadFault(path, reader.errorString().toStdString()) + ".";
    return {};
}

class Router final : public BRD_ImageIO_Router {
public:
    void vOpenMovie(CW_OpenMovieStruct& movie) override
    {
        const QFileInfo info(movie.qstrPath);
        if (!info.isFile() || !info.isReadable()) {
            const std::string why = "The file \"" + info.fileName().toStdString() + "\" "
                + (info.exists() ? "cannot be opened." : "does not exist.");
            throw CW_Exception(why, "vOpenMovie: " + why);
        }
        if (standin::movies::bIsMovieName(info.absoluteFilePath())) {
            standin::movies::MovieInfo probed;
            std::string error;
            if (!standin::movies::bProbeMovie(info.absoluteFilePath(), probed, error))
                throw CW_Exception(error, "vOpenMovie: " + error);
            movie.iImageFormat = probed.bAlpha ? TAM_RGBA : TAM_RGB;
            movie.iImageType = probed.iBitsPerComponent > 8 ? TAM_UINT16 : TAM_UINT8;
        } else {
            const std::string failure = strIoImageFailure(info.absoluteFilePath());
            if (!failure.empty())
                throw CW_Exception(failure, "vOpenMovie: " + failure);
            vIoGetFormatAndType(info.absoluteFilePath(), movie.iImageFormat, movie.iImageType);
        }
        // Opened for a conversion: every reading of the sequence's files goes through it.
        if (movie.colourspace.bConversionRequired())
            standin::vSetFileConversion(info.absoluteFilePath(), movie.colourspace);
        QMutexLocker lock(&g_ioMutex);
        m_openFiles.insert(info.absoluteFilePath());
    }

    void vCloseMovie(const char* pathUtf8) override
    {
        const QString path = QFileInfo(QString::fromUtf8(pathUtf8)).absoluteFilePath();
        QMutexLocker lock(&g_ioMutex);
        auto it = m_openFiles.find(path);
        if (it != m_openFiles.end())
            m_openFiles.erase(it);
    }

    bool bIsValidClip(const char* pathUtf8, int, const CW_ColourspaceParameters&, std::string& folder,
                      std::string& name, std::string& thirdPart, int& first, int& last, int& thirdNumber,
                      int& interlaceMode, float& frameRate) override
    {
        const QFileInfo info(QString::fromUtf8(pathUtf8));
        {
            QMutexLocker lock(&g_ioMutex);
            if (!m_openFiles.count(info.absoluteFilePath()))
                return false;
        }
        if (standin::movies::bIsMovieName(info.absoluteFilePath())) {
            // All the frames are in the one file, numbered from 0.
            standin::movies::MovieInfo probed;
            std::string error;
            if (!standin::movies::bProbeMovie(info.absoluteFilePath(), probed, error))
                return false;
            folder = (info.absolutePath() + QLatin1Char('/')).toStdString();
            name = info.fileName().toStdString();
            thirdPart.clear();
            first = 0;
            last = int(probed.uiFrames) - 1;
            thirdNumber = 0;
            interlaceMode = 0;
            frameRate = float(probed.dFrameRate);
            return true;
        }
        if (!optIoFloatTiff(info.absoluteFilePath()) && !QImageReader(info.absoluteFilePath()).canRead())
            return false;

        folder = (info.absolutePath() + QLatin1Char('/')).toStdString();
        interlaceMode = 0;
        frameRate = 0.0f; // still images carry no rate of their own

        // Frame numbers a project can keep; a larger one is no frame number but part of
        // the name, as with a file that has none.
        auto number = [](const QString& digits, int& value) {
            bool ok = false;
            const qulonglong parsed = digits.toULongLong(&ok);
            value = ok && parsed <= qulonglong(standin::kiLargestFileNumber) ? int(parsed) : -1;
            return value >= 0;
        };
        NumberedName parts;
        int given = 0;
        if (!bSplitNumbered(info.fileName(), parts) || !number(parts.qstrDigits, given)) {
            const int dot = info.fileName().lastIndexOf(QLatin1Char('.'));
            name = info.fileName().left(dot < 0 ? info.fileName().size() : dot).toStdString();
            thirdPart = dot < 0 ? std::string() : info.fileName().mid(dot).toStdString();
            first = last = 0;
            thirdNumber = -1; // a single image without a frame number
            return true;
        }

        const bool padded = parts.qstrDigits.size() > 1 && parts.qstrDigits.startsWith(QLatin1Char('0'));
        std::set<int> numbers;
        const QStringList entries = QDir(info.absolutePath()).entryList(QDir::Files);
        for (const QString& entry : entries) {
            NumberedName other;
            if (!bSplitNumbered(entry, other) || other.qstrPrefix != parts.qstrPrefix || other.qstrTail != parts.qstrTail)
                continue;
            if (padded ? other.qstrDigits.size() != parts.qstrDigits.size()
                       : (other.qstrDigits.size() > 1 && other.qstrDigits.startsWith(QLatin1Char('0'))))
                continue;
            int value = 0;
            if (number(other.qstrDigits, value))
                numbers.insert(value);
        }
        first = last = given;
        while (first > 0 && numbers.count(first - 1))
            --first;
        while (last < standin::kiLargestFileNumber && numbers.count(last + 1))
            ++last;
        name = parts.qstrPrefix.toStdString();
        thirdPart = parts.qstrTail.toStdString();
        thirdNumber = padded ? int(parts.qstrDigits.size()) : 0;
        return true;
    }

    bool bGetImageInfo(const char* pathUtf8, int, unsigned int& width, unsigned int& height, int& imageFormat,
                       int& imageType, int& fileFormat, std::string& headerInfo) override
    {
        const QString path = QString::fromUtf8(pathUtf8);
        if (standin::movies::bIsMovieName(path)) {
            standin::movies::MovieInfo probed;
            std::string error;
            if (!standin::movies::bProbeMovie(path, probed, error))
                return false;
            width = unsigned(probed.iWidth);
            height = unsigned(probed.iHeight);
            imageFormat = probed.bAlpha ? TAM_RGBA : TAM_RGB;
            imageType = probed.iBitsPerComponent > 8 ? TAM_UINT16 : TAM_UINT8;
            fileFormat = iFormatCode(QFileInfo(path).suffix());
            headerInfo = "MOVIE " + probed.strCodec + " " + std::to_string(probed.iWidth) + "x"
                + std::to_string(probed.iHeight) + " " + std::to_string(probed.uiFrames) + " frames";
            return true;
        }
        QImageReader reader(QString::fromUtf8(pathUtf8));
        const auto floatTiff = optIoFloatTiff(QString::fromUtf8(pathUtf8));
        const QSize size = floatTiff ? QSize(floatTiff->iWidth, floatTiff->iHeight) : reader.size();
        if ((!floatTiff && !reader.canRead()) || !size.isValid())
            return false;
        width = unsigned(size.width());
        height = unsigned(size.height());
        // The channels and depth the pixels have; the file type is a code of its own.
        vIoGetFormatAndType(QString::fromUtf8(pathUtf8), imageFormat, imageType);
        fileFormat = iFormatCode(QFileInfo(QString::fromUtf8(pathUtf8)).suffix());
        headerInfo = (reader.format().toUpper() + QByteArray(" ") + QByteArray::number(size.width()) + "x" +
                      QByteArray::number(size.height()))
                         .toStdString();
        return true;
    }

    void vSetParentWindow(QWidget* window, QTimer* timer) override
    {
        QMutexLocker lock(&g_ioMutex);
        m_pParent = window;
        m_pTimer = timer;
    }

    int iOpenMovieCount() const override
    {
        QMutexLocker lock(&g_ioMutex);
        return int(m_openFiles.size());
    }

    void vForgetOpenFiles()
    {
        QMutexLocker lock(&g_ioMutex);
        m_openFiles.clear();
    }

private:
    std::multiset<QString> m_openFiles;
    QWidget* m_pParent = nullptr;
    QTimer* m_pTimer = nullptr;
};

Router g_router;

} // namespace

void vBRD_InitialiseCallbacks(bool useHardwareRendering)
{
    QMutexLocker lock(&g_ioMutex);
    g_bHardwareRendering = useHardwareRendering;
    if (!g_callbacks.pResources)
        g_callbacks.pResources = std::make_shared<BRD_SharedResources>();
    g_callbacks.pfnIsWritable = &iIsWritable;
    g_callbacks.pfnIsFormatSupported = &iIsFormatSupported;
}

CW_CallbackStruct* pstctBRD_GetCallbackStruct()
{
    // The image buffers are the library's own: there before anyone initialises the record.
    static const bool s_bBuffersInstalled = (standin::vInstallImageBufferCallbacks(g_callbacks),
        g_callbacks.pfnVideoOutputDrawsFrames = &standin::iVideoOutputDrawsFrames,
        g_callbacks.pfnWriteTestImage = &vIoWriteTestImage, true);
    (void)s_bBuffersInstalled;
    return &g_callbacks;
}

void standin::vWarnUser(const char* title, const std::string& text)
{
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    if (callbacks && callbacks->pfnWarningMessage)
        callbacks->pfnWarningMessage(callbacks->pUserWord, title, text.c_str());
}

bool bBRD_GetUseHardwareRendering()
{
    QMutexLocker lock(&g_ioMutex);
    return g_bHardwareRendering;
}

void vBRD_RegisterThrowFunction(void (*throwFunction)(const char*, const char*))
{
    QMutexLocker lock(&g_ioMutex);
    g_pfnThrow = throwFunction;
}

BRD_ImageIO_Router* pGetImageIORouter()
{
    return &g_router;
}

namespace standin::testing {
void vResetImageIO()
{
    vSetReadOnlyFolder(QString());
    g_router.vForgetOpenFiles();
    standin::movies::vCloseMovieDecoders();
    standin::vForgetFileConversions();
}
} // namespace standin::testing

double BRD_ImageIO_Router::getGamma(const char*) const
{
    return 1.0;
}

bool BRD_ImageIO_Router::bIsMovie(const char* pathUtf8) const
{
    return standin::movies::bIsMovieName(QString::fromUtf8(pathUtf8 ? pathUtf8 : ""));
}

bool BRD_ImageIO_Router::isColourspaceConversionEnabled(const char* pathUtf8) const
{
    // The film-scan formats, and files deep enough to carry log or linear-light data (16-bit
    // or float scans); 8-bit video files are shown as they are.
    const QString path = QString::fromUtf8(pathUtf8);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("dpx") || suffix == QLatin1String("cin"))
        return true;
    int format = 0;
    int type = 0;
    vIoGetFormatAndType(path, format, type);
    return type == TAM_UINT16 || type == TAM_FLOAT32;
}

bool standin::bCanWriteImageType(const QString& extension, int imageFormat, int pixelType)
{
    QByteArray type = extension.toLower().toLatin1();
    if (type.startsWith('.'))
        type.remove(0, 1);
    if (type.isEmpty() || !QImageWriter::supportedImageFormats().contains(type))
        return false;
    static const QList<QByteArray> kAlpha = {"png", "tif", "tiff", "webp", "dpx", "exr"};
    static const QList<QByteArray> kDeep = {"png", "tif", "tiff", "dpx", "exr"};
    if ((imageFormat == 1 || imageFormat == 3) && !kAlpha.contains(type))
        return false;
    if (pixelType != 0 && pixelType != 1 && !kDeep.contains(type))
        return false;
    return imageFormat >= 0 && imageFormat <= 3;
}

// The program's pictures are a library of their own that the application links as well; a
// program of the stand-in alone has them registered (and linked) by this call. Outside any
// namespace, as the toolkit's macro asks.
static void vIoRegisterProgramPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)registered;
}

bool standin::bIsResourceClip(const CW_ClipInfo& files)
{
    return files.qstrFolder == QLatin1String(kszResourceClipFolder);
}

QString standin::qstrFrameFilePath(const CW_ClipInfo& files, unsigned int frame)
{
    // A built-in clip is one picture of the resources, named from their root with or without
    // the leading "/"; the readers look for a resource path among the resources alone.
    if (bIsResourceClip(files) && !files.bSparse) {
        vIoRegisterProgramPictures();
        return files.qstrFileName.startsWith(QLatin1Char('/')) ? QLatin1Char(':') + files.qstrFileName
                                                               : QStringLiteral(":/") + files.qstrFileName;
    }
    // A sparse clip shows the image of the frame's record; a frame without one has none.
    if (files.bSparse) {
        if (files.bAllFrames && !files.vecDiscreteFrames.empty())
            return QString::fromUtf8(files.vecDiscreteFrames.front().acPath);
        for (const CW_DiscreteFrame& record : files.vecDiscreteFrames) {
            if (record.iFrame >= 0 && unsigned(record.iFrame) == frame)
                return QString::fromUtf8(record.acPath);
        }
        return QString();
    }
    QString folder = files.qstrFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Every frame of a movie is in its one file.
    if (files.bMovie)
        return standin::movies::qstrMovieFrameAddress(folder + files.qstrFileName + files.qstrThirdPart, frame);
    if (files.iThirdNumber < 0)
        return folder + files.qstrFileName + files.qstrThirdPart;
    const int number = files.iFirstFileNumber + int(frame);
    return folder + files.qstrFileName + QStringLiteral("%1").arg(number, files.iThirdNumber, 10, QLatin1Char('0'))
        + files.qstrThirdPart;
}
