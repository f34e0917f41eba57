/*
 * Finds pictures among the compiled-in resources, and style sheets and fonts under the
 * installation folder. Missing items are not reported: pictures come back null, and a missing
 * style sheet or font folder changes nothing. The style sheet and font loaders take their paths
 * from qstrGetInstallPath, so the settings object must exist before they run.
 */
#include "ResourceLoading.h"

#include "ProductStrings.h"
#include "Settings.h"
#include "velmor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

namespace {
const QString kResourcePrefix = QStringLiteral(":/Resources/");
}

// The pictures are a library of their own and nothing refers to their generated registration,
// so a static link would leave them out of the program without this call.
static int iResourceLoadingRegisterImages()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function is static at
    // file level rather than in the unnamed namespace above.
    Q_INIT_RESOURCE(images);
    return 0;
}
static const int g_iResourceLoadingImagesRegistered = iResourceLoadingRegisterImages();

QString qstrGetLogoFileName(const QString& product)
{
    return product + QStringLiteral("Logo.png");
}

QString qstrGetSplashFileName(const QString& product)
{
    return product + QStringLiteral("Splash.png");
}

QString qstrGetIconFileName(const QString& product)
{
    return product + QStringLiteral("Icon.png");
}

QPixmap qpixGetResourcePixmap(const QString& name)
{
    return QPixmap(QLatin1Char(':') + name);
}

QIcon qicnGetResourceIconSet(const QString& fileName)
{
    // The state name goes in before the extension: "Open.png" becomes ":/Resources/Open%1.png",
    // which loads "Open.png" for the normal picture and "OpenDisabled.png" for the disabled one. A
    // name without a dot gets no marker, so each state loads the same picture.
    QString pattern = kResourcePrefix + fileName;
    const int dot = pattern.lastIndexOf(QLatin1Char('.'));
    if (dot > kResourcePrefix.size() - 1)
        pattern.insert(dot, QStringLiteral("%1"));
    const auto load = [&pattern](const char* state) {
        return QPixmap(pattern.contains(QStringLiteral("%1")) ? pattern.arg(QLatin1String(state)) : pattern);
    };

    const QPixmap normal = load("");
    if (normal.isNull())
        return QIcon();
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    const struct {
        const char* state;
        QIcon::Mode mode;
    } kStates[] = {{"Disabled", QIcon::Disabled}, {"Active", QIcon::Active}, {"Selected", QIcon::Selected}};
    for (const auto& state : kStates) {
        const QPixmap picture = load(state.state);
        if (!picture.isNull())
            icon.addPixmap(picture, state.mode, QIcon::Off);
    }
    return icon;
}

QPixmap qpixGetResourcePixmapWithAlpha(const QString& fileName)
{
    QImage image(kResourcePrefix + fileName);
    if (image.isNull())
        return QPixmap();
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The alpha must be copied before the fill overwrites it. With an opaque product colour, a red
    // pixel of alpha 128 ends as the product colour at alpha 128; a picture without transparency
    // becomes a solid rectangle.
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    image.fill(qcolGetProductColour(qstrGetProduct()));
    image.setAlphaChannel(alpha);
    return QPixmap::fromImage(image);
}

QBitmap qbmpGetResourceBitmap(const QString& fileName, bool convert)
{
    QBitmap bitmap(kResourcePrefix + fileName);
    if (convert && !bitmap.isNull())
        bitmap = QBitmap::fromImage(bitmap.toImage().convertToFormat(QImage::Format_Mono));
    return bitmap;
}

QBitmap qpixGetResourcePixmapMasked(const QString& fileName)
{
    return qbmpGetResourceBitmap(fileName, true);
}

void vLoadStyleSheet(const QString& fileName)
{
    QFile file(qstrGetInstallPath(QStringLiteral("resources/stylesheets/") + fileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty())
        return;
    // Appending keeps the rules loaded earlier, and where rules are equally specific the later
    // sheet wins, so the order of calls matters.
    qApp->setStyleSheet(qApp->styleSheet() + QLatin1Char('\n') + text);
}

void vLoadApplicationFonts()
{
    const QDir folder(qstrGetInstallPath(QStringLiteral("resources/fonts")));
    if (!folder.isReadable())
        return;
    const QStringList fonts = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Unsorted);
    for (const QString& font : fonts)
        QFontDatabase::addApplicationFont(folder.absoluteFilePath(font));
}
