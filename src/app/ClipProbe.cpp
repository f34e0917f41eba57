/*
 * Asks the image I/O router whether a path is a readable clip, and turns its answers into clip
 * descriptions. A probe opens the file, checks it as a clip, then reads its image data; closing it
 * is a separate step. Reasons given when the opening is refused go into a small table behind a
 * mutex, from which the message for the user is built later. The remaining functions work out
 * suffixes and aspect ratios, and register the program's own images as one-frame clips.
 */
#include "ClipProbe.h"

#include "ResourceLoading.h"
#include "brandor.h"
#include "velmor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPixmap>

namespace {

// Why the files lately refused could not be read, for the message that names them: a
// message may come after other files were probed (the command line names several).
QMutex g_cpFailureMutex;
// Keyed by the path exactly as it was probed; another spelling of the same file finds no reason.
QHash<QString, QString> g_cpFailures;
constexpr int kiCpFailuresKept = 64;

// An empty reason forgets the path. A full table is emptied, not trimmed: with 64 entries kept,
// the next refusal ends up as the only one.
void vCpRememberFailure(const QString& path, const QString& reason)
{
    QMutexLocker lock(&g_cpFailureMutex);
    if (reason.isEmpty()) {
        g_cpFailures.remove(path);
        return;
    }
    if (g_cpFailures.size() >= kiCpFailuresKept)
        g_cpFailures.clear();
    g_cpFailures.insert(path, reason);
}

} // namespace

bool bGetClipImageInfo(const QString& path, CW_BaseClipInfo& base, CW_ClipInfo& clip, void* passThrough)
{
    BRD_ImageIO_Router* router = pGetImageIORouter();
    const bool movieFile = router->bIsMovie(path.toUtf8().constData());
    // Forgotten before the new attempt, so a file that has become readable, or now fails at a
    // later step, is not reported with an old reason.
    vCpRememberFailure(path, QString());
    try {
        CW_OpenMovieStruct movie{path, clip.colourspace};
        router->vOpenMovie(movie);
    } catch (const CW_Exception& failure) {
        vCpRememberFailure(path, QString::fromStdString(failure.strUserMessage()));
        return false;
    } catch (...) {
        return false;
    }

    const QByteArray pathUtf8 = path.toUtf8();
    const int flag = clip.bMovie ? 1 : 0;
    // Filled as locals first: a file that is no valid clip leaves the matching fields of base and
    // clip as the caller set them. A false from bGetImageInfo comes after the copying, so the
    // descriptions may then be partly renewed.
    std::string folder, name, thirdPart;
    int first = 0, last = 0, thirdNumber = 0, interlace = 0;
    float frameRate = 0.0f;
    bool valid = false;
    try {
        valid = router->bIsValidClip(pathUtf8.constData(), flag, clip.colourspace, folder, name, thirdPart, first,
                                     last, thirdNumber, interlace, frameRate);
        if (valid) {
            clip.qstrFolder = QString::fromStdString(folder);
            clip.qstrFileName = QString::fromStdString(name);
            clip.qstrThirdPart = QString::fromStdString(thirdPart);
            clip.iFirstFileNumber = first;
            clip.iLastFileNumber = last;
            clip.iThirdNumber = thirdNumber;
            base.iFieldMode = interlace;
            if (frameRate != 0.0f)
                base.fFrameRate = frameRate;

            std::string header;
            valid = router->bGetImageInfo(pathUtf8.constData(), flag, base.uiWidth, base.uiHeight,
                                          clip.iImageFormat, clip.iImageType, clip.iFileFormat, header);
            clip.qstrHeaderInfo = QString::fromStdString(header);
            // Both ends count: files 1001 to 1100 are 100 images.
            base.setNumImageFilesInClip(unsigned(last - first + 1));
            clip.bMovie = movieFile;
        }
        // An exception from the call-back also turns the answer into no.
        if (valid && passThrough) {
            CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
            if (callbacks->pfnClipOpened)
                callbacks->pfnClipOpened(router, pathUtf8.constData(), 0, interlace, passThrough);
        }
    } catch (...) {
        // The probe answers yes or no; a reader that fails simply says no.
        valid = false;
    }
    return valid;
}

void vCloseMovie(const QString& path)
{
    pGetImageIORouter()->vCloseMovie(path.toUtf8().constData());
}

bool bIsReadableClip(const QString& path)
{
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    const bool readable = bGetClipImageInfo(path, base, clip, nullptr);
    // Closed whatever the answer, since a probe can still fail after the movie was opened.
    vCloseMovie(path);
    return readable;
}

QString qstrUnreadableClipMessage(const QString& path)
{
    QString text = QCoreApplication::translate("NewProjectDialog", "The file %1 cannot be read as a clip.").arg(path);
    // Held until the return, because failure points into the table and a probe on another thread
    // may change it.
    QMutexLocker lock(&g_cpFailureMutex);
    const auto failure = g_cpFailures.constFind(path);
    if (failure != g_cpFailures.constEnd())
        text += QLatin1Char(' ') + *failure;
    return text;
}

QString qstrGetFileSuffix(const QByteArray& pathUtf8)
{
    // Only the file name counts: a dot in a folder name is no suffix.
    const QString fileName = QFileInfo(QString::fromUtf8(pathUtf8)).fileName();
    // The last dot decides: "plate.tar.gz" gives ".gz", and a name that ends in a dot gives just
    // the dot.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral(".png") : fileName.mid(dot);
}

float fComputePixelAspectRatio(unsigned int a, unsigned int b, double c, double d, bool fields)
{
    // For 720 by 240 fields at 4 to 3, the size ratio 3 is halved to 1.5, and 1.333 / 1.5 gives
    // about 0.889.
    double sizeRatio = double(a) / double(b);
    if (fields)
        sizeRatio /= 2.0;
    return float((c / d) / sizeRatio);
}

void vFillFilmTypeCombo(QComboBox* combo)
{
    for (const std::string& name : CW_FilmTypeFactory::getAllNames())
        combo->addItem(QString::fromStdString(name));
}

CW_FilmType stGetCustomFilmType(unsigned int width, unsigned int height)
{
    CW_FilmType type = CW_FilmTypeFactory::byName("Custom");
    type.uiWidth = width;
    type.uiHeight = height;
    return type;
}

const char* const kszResourceClipFolder = "CWK-Resource:Unique?";

void vRegisterResourceClips(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    const QString logo = qstrGetLogoFileName(qstrGetProduct());
    const struct {
        QString qstrName;
        QString qstrResource;
    } clips[] = {{QStringLiteral("Logo"), logo},
                 {QStringLiteral("Grid8x8"), QStringLiteral("/Resources/Grid8x8.png")},
                 {QStringLiteral("Grid16x16"), QStringLiteral("/Resources/Grid16x16.png")},
                 {QStringLiteral("Grid32x32"), QStringLiteral("/Resources/Grid32x32.png")}};

    // One pair of descriptions serves all four; fields not renewed keep the logo's values.
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    for (const auto& entry : clips) {
        const QPixmap image = qpixGetResourcePixmap(entry.qstrResource);
        base.uiWidth = unsigned(image.width());
        base.uiHeight = unsigned(image.height());
        base.fFrameRate = 10.0f;
        base.filmType = stGetCustomFilmType(base.uiWidth, base.uiHeight);
        // A null pixmap has size 0 by 0; the ratio is then set to 1.0 instead of dividing by zero.
        base.dFrameAspectRatio =
            base.filmType.uiHeight ? double(base.filmType.uiWidth) / double(base.filmType.uiHeight) : 1.0;
        base.dPixelAspectRatio = 1.0;
        base.uiCount = 1;
        base.setNumImageFilesInClip(1);
        clip.qstrFolder = QString::fromLatin1(kszResourceClipFolder);
        clip.qstrFileName = entry.qstrResource;
        clip.qstrThirdPart.clear();
        clip.iFirstFileNumber = 0;
        clip.iLastFileNumber = 0;
        clip.iThirdNumber = -1;
        clip.bSourceClip = true;
        // A name the project already knows is left alone, so a second call registers no
        // duplicates.
        if (eGetClipID(project, entry.qstrName) == 0)
            eRegisterBaseClip(project, entry.qstrName, base, clip);
    }
}

// A 720 by 540 film type with 720 by 270 fields gives 1.333 / (2.667 / 2) = 1.0; without the
// halving the same size gives 0.5.
double dParForFilmType(const CW_FilmType& type, unsigned int width, unsigned int height, bool fields)
{
    if (type.uiWidth == 0 || type.uiHeight == 0 || width == 0 || height == 0)
        return 0.0;
    double frameAspect = double(width) / double(height);
    if (fields)
        frameAspect /= 2.0;
    return (double(type.uiWidth) / double(type.uiHeight)) / frameAspect;
}
