// Renders of deep plates through the engine calls the pages make, checked on the files they
// write: a 10-bit DPX, a half OpenEXR (values to 4.0 and below 0) and a 16-bit TIFF plate give
// files of the same depth (the OpenEXR plate's TIFF files floats) whose pixels the render
// leaves alone are the plate's exactly.
#include "RegionScene.h"
#include "TestEnvironment.h"

#include "Vosk.h"
#include "brandor.h"
#include "standin/files/ClipFrames.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/conceal.h"
#include "velmor/insert.h"
#include "velmor/layers.h"
#include "velmor/matte.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cmath>
#include <set>

using namespace regionscene;
namespace im = standin::imaging;

namespace {

constexpr int kiDrFrames = 12;
constexpr int kiDrFrame = 10;

QStringList g_drMessages;

void vDrWarning(void*, const char* where, const char* text)
{
    g_drMessages << QString::fromUtf8(where) + QStringLiteral(": ") + QString::fromUtf8(text);
}

im::SampleDepth depthOf(const QString& plate)
{
    if (plate == QLatin1String("dpx"))
        return im::SampleDepth::u16(10);
    if (plate == QLatin1String("exr"))
        return im::SampleDepth::half();
    return im::SampleDepth::u16(16);
}

// Frame k of the region shot at the plate's depth: codes between the 8-bit levels for the
// integer plates, the texture's levels spread over about -0.3..4.0 in half for the OpenEXR one.
im::Frame frDrPlate(int k, const im::SampleDepth& depth, bool clean = false)
{
    const im::Image8 bytes = im::imgFromQImage(imgFrame(k, clean));
    im::Frame deep(bytes.width(), bytes.height(), 3, depth);
    for (int y = 0; y < bytes.height(); ++y)
        for (int x = 0; x < bytes.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                // BGRA bytes to RGB values.
                const int v = bytes.at(x, y, 2 - c);
                const int wobble = (x * 7 + y * 3 + c) % 4;
                float value = 0.0f;
                if (depth.floating())
                    value = im::fFromHalf(im::uHalfFromFloat(float(v - 50) / 42.0f + 0.001f * wobble));
                else if (depth.iBits == 10)
                    value = float(std::min(1023, v * 4 + wobble)) / 1023.0f;
                else
                    value = float(v * 256 + (x * 37 + y * 11 + c) % 256) / 65535.0f;
                deep.imageF().at(x, y, c) = value;
            }
    return deep;
}

} // namespace

class TstDeepRenders : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CW_Instance m_pProject = nullptr;
    int m_iLayer = 0;
    QString m_qstrPlate;

    QString qstrPlate(const QString& plate, int k) const
    {
        return QDir(m_dir.path()).filePath(plate + QStringLiteral("/shot.%1.%2").arg(1001 + k).arg(plate));
    }

    CW_CLIP_ID eNewOutput(const QString& name)
    {
        CW_ClipInfo info;
        info.qstrFileName = name;
        info.bSourceClip = false;
        info.iImageFormat = 2;
        info.iImageType = 1;
        return eRegisterDerivedClip(m_pProject, 1, &info, name, false);
    }

    // A project of the plate writing results of its format, with the disc's square as a layer.
    void vOpen(const QString& plate)
    {
        m_qstrPlate = plate;
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = standin::testing::pCreateProjectFromClip(qstrPlate(plate, 0), QStringLiteral("shot"));
        QVERIFY(m_pProject);
        vSetDefaultFileExtension(m_pProject, ("." + plate).toUtf8().constData());
        vSetOutputDirectory(m_pProject, true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(m_pProject))));
        m_iLayer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Disc"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiDrFrames; ++k) {
            geometry.mapShapeKeys[unsigned(k)] = vecShape(k);
            geometry.mapSurfaceKeys[unsigned(k)] = stctSurface(k);
        }
        standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, geometry);
        bSetCurrentSelection(m_pProject, m_iLayer, false);
    }

    // Renders frame kiDrFrame with the named render; the clip it wrote, 0 on failure.
    CW_CLIP_ID eRender(const QString& render)
    {
        if (!bMakeFrameCurrent(m_pProject, unsigned(kiDrFrame)))
            return 0;
        if (render == QLatin1String("Conceal")) {
            vSetRenderLayer(m_pProject, CW_MODULE_CONCEAL, m_iLayer, true, nullptr);
            CW_ConcealParameterSet* p = pGetConcealParameters(m_pProject, m_iLayer);
            const CW_CLIP_ID out = eNewOutput(QStringLiteral("Conceal_deep"));
            p->pOutputClip->setStaticValue(out);
            p->pSmoothing->setStaticValue(true);
            p->pSmoothingSize->setStaticValue(3.0f);
            return bConcealSelectionCurrentFrame(m_pProject) ? out : 0;
        }
        if (render == QLatin1String("Lens")) {
            CW_CameraParameterSet* set = pGetClipCameraParameters(m_pProject, 1);
            set->pCameraModel->setStaticValue(1);
            set->pK1->setStaticValue(-0.14f);
            CW_ClipInfo info;
            info.bSourceClip = false;
            const CW_CLIP_ID out = eRegisterBaseClip(
                m_pProject, QStringLiteral("Undistort_deep"), *pcstctGetBaseClipInfo(m_pProject, 1), info);
            set->pInputClip->setStaticValue(1);
            set->pUndistortedClip->setStaticValue(out);
            return bUndistortCurrentFrame(m_pProject) ? out : 0;
        }
        if (render == QLatin1String("Insert fill")) {
            // The black filter fills the plate's darker pixels, wherever they are.
            CW_InsertParameterSet* p = pGetInsertParameters(m_pProject, m_iLayer);
            const CW_CLIP_ID filled = eNewOutput(QStringLiteral("Filled_deep"));
            p->pOutputClip->setStaticValue(eNewOutput(QStringLiteral("Insert_deep")));
            p->pFilledClip->setStaticValue(filled);
            p->pApplyBlackFilter->setStaticValue(true);
            p->pBlackThreshold->setStaticValue(0.6f);
            p->pRestrictFillToRenderedArea->setStaticValue(false);
            return bRenderSurfaceCurrentFrame(m_pProject) ? filled : 0;
        }
        if (render == QLatin1String("Warper")) {
            // The layer's mesh as made: every point at rest, so the warp moves nothing.
            CW_WarperParameterSet* p = pGetWarperParameters(m_pProject, m_iLayer);
            const CW_CLIP_ID out = eNewOutput(QStringLiteral("Warp_deep"));
            p->pInputClip->setStaticValue(1);
            p->pOutputClip->setStaticValue(out);
            return bWarpSelectionCurrentFrame(m_pProject) ? out : 0;
        }
        vSetRenderLayer(m_pProject, CW_MODULE_SPLINEMATTE, m_iLayer, true, nullptr);
        if (render == QLatin1String("Keyed matte")) {
            // The shot without the disc, of the same depth, to pull the disc's matte against.
            const QFileInfo plate(qstrPlate(m_qstrPlate, 0));
            CW_ClipInfo files;
            files.qstrFolder = plate.absolutePath();
            files.qstrFileName = QStringLiteral("clean.");
            files.qstrThirdPart = "." + m_qstrPlate;
            files.iFirstFileNumber = 1001;
            files.iLastFileNumber = 1000 + kiDrFrames;
            files.iThirdNumber = 4;
            files.iImageFormat = 2;
            files.iImageType = 1;
            const CW_CLIP_ID clean = eRegisterBaseClip(
                m_pProject, QStringLiteral("clean"), *pcstctGetBaseClipInfo(m_pProject, 1), files);
            pGetMatteParameters(m_pProject, m_iLayer)->pBackgroundClip->setStaticValue(clean);
        }
        const CW_CLIP_ID out = eGetMatteOutputClipID(m_pProject);
        return bMatteSelectionCurrentFrame(m_pProject) ? out : 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const QString& plate : {QStringLiteral("dpx"), QStringLiteral("exr"), QStringLiteral("tif")}) {
            QVERIFY(QDir(m_dir.path()).mkpath(plate));
            for (int k = 0; k < kiDrFrames; ++k)
                for (const bool clean : {false, true}) {
                    QString path = qstrPlate(plate, k);
                    if (clean)
                        path.replace(QStringLiteral("/shot."), QStringLiteral("/clean."));
                    const im::Status written
                        = im::stWriteFrame(path.toStdString(), frDrPlate(k, depthOf(plate), clean));
                    QVERIFY2(written.ok(), written.error().c_str());
                }
        }
        CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
        QVERIFY(callbacks);
        callbacks->pfnWarningMessage = &vDrWarning;
    }

    void init()
    {
        g_drMessages.clear();
    }

    void cleanup()
    {
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = nullptr;
    }

    void deepPlateKeepsItsDepth_data()
    {
        QTest::addColumn<QString>("render");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("format");
        for (const char* render : {"Conceal", "Lens", "Matte", "Keyed matte", "Warper", "Insert fill"}) {
            for (const char* plate : {"dpx", "exr", "tif"})
                QTest::addRow("%s, %s plate", render, plate)
                    << QString::fromLatin1(render) << QString::fromLatin1(plate) << QString::fromLatin1(plate);
            // TIFF holds the half values as floats, beyond 0..1 too.
            QTest::addRow("%s, exr plate into TIFF", render) << QString::fromLatin1(render) << "exr" << "tif";
        }
    }

    // The file written holds the plate's depth (a half plate's in TIFF as floats); Conceal
    // leaves the pixels away from the layer's square as the plate's, Matte every colour value
    // (the alpha is the square's), Warper with its mesh at rest every value; the Insert's
    // filled clip changes some values and keeps the depth's levels; the keyed matte (pulled
    // against the clean shot) the disc's colour; Lens warps every pixel, and its values keep
    // more levels than 8 bits have (and the OpenEXR plate's beyond 0..1, in TIFF too).
    void deepPlateKeepsItsDepth()
    {
        QFETCH(QString, render);
        QFETCH(QString, plate);
        QFETCH(QString, format);
        vOpen(plate);
        vSetDefaultFileExtension(m_pProject, ("." + format).toUtf8().constData());
        const CW_CLIP_ID out = eRender(render);
        QVERIFY2(out != 0, qPrintable(g_drMessages.join(QLatin1Char(';'))
                                + QString::fromStdString(standin::testing::strGetLastRemovalMessage(m_pProject))));
        const QString written = standin::qstrClipFramePath(m_pProject, out, unsigned(kiDrFrame));
        QVERIFY2(written.endsWith("." + format), qPrintable(written));
        const im::Result<im::Frame> made = im::frReadFrame(written.toStdString());
        QVERIFY2(made.ok(), made.error().c_str());
        const im::Result<im::Frame> source = im::frReadFrame(qstrPlate(plate, kiDrFrame).toStdString());
        QVERIFY(source.ok());
        const im::SampleDepth depth = format == plate ? source->depth() : im::SampleDepth::f32();
        QVERIFY2(made->depth() == depth, im::strDepthName(made->depth()).c_str());
        QCOMPARE(made->width(), kiW);
        QCOMPARE(made->height(), kiH);
        QVERIFY(made->channels() >= 3);
        const im::ImageF a = made->imageF();
        const im::ImageF b = source->imageF();
        const QPointF d = ptDisc(kiDrFrame);
        const double square = kdRadius + 3.0;
        int same = 0;
        int inside = 0;
        int changed = 0;
        std::set<float> levels;
        float lowest = 0.0f;
        float highest = 0.0f;
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x) {
                const bool in = std::abs(x - d.x()) < square - 1.0 && std::abs(y - d.y()) < square - 1.0;
                const bool near = std::abs(x - d.x()) <= square + 12.0 && std::abs(y - d.y()) <= square + 12.0;
                for (int c = 0; c < 3; ++c) {
                    levels.insert(a.at(x, y, c));
                    lowest = std::min(lowest, a.at(x, y, c));
                    highest = std::max(highest, a.at(x, y, c));
                }
                if (render == QLatin1String("Lens"))
                    continue;
                if (render == QLatin1String("Keyed matte")) {
                    // The disc is keyed whole against the clean shot; beyond the square nothing.
                    QCOMPARE(a.channels(), 4);
                    const bool disc = std::hypot(x - d.x(), y - d.y()) < kdRadius - 1.5;
                    if (disc) {
                        QCOMPARE(a.at(x, y, 3), 1.0f);
                        for (int c = 0; c < 3; ++c)
                            QCOMPARE(a.at(x, y, c), b.at(x, y, c));
                        ++same;
                    } else if (!near) {
                        QCOMPARE(a.at(x, y, 3), 0.0f);
                    }
                    continue;
                }
                if (render == QLatin1String("Matte")) {
                    QCOMPARE(a.channels(), 4);
                    if (in)
                        QCOMPARE(a.at(x, y, 3), 1.0f);
                    else if (!near)
                        QCOMPARE(a.at(x, y, 3), 0.0f);
                }
                if (render == QLatin1String("Insert fill")) {
                    ++inside;
                    changed += a.at(x, y, 0) != b.at(x, y, 0);
                    continue;
                }
                if (render == QLatin1String("Conceal") && in) {
                    ++inside;
                    changed += a.at(x, y, 0) != b.at(x, y, 0);
                }
                if (render == QLatin1String("Conceal") && near)
                    continue;
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(a.at(x, y, c) == b.at(x, y, c),
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, the plate's %5")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(double(a.at(x, y, c)), 0, 'g', 9)
                                       .arg(double(b.at(x, y, c)), 0, 'g', 9)));
                ++same;
            }
        if (render == QLatin1String("Keyed matte"))
            QVERIFY2(same > 80, qPrintable(QString::number(same)));
        else if (render != QLatin1String("Lens") && render != QLatin1String("Insert fill"))
            QVERIFY(same > kiW * kiH / 2);
        if (render == QLatin1String("Insert fill"))
            QVERIFY2(changed > 0, "nothing was filled");
        if (render == QLatin1String("Conceal"))
            QVERIFY2(changed > inside / 2, qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(inside)));
        // Through 8 bits no more than 256 levels would be left (the keyed disc is one colour).
        if (render != QLatin1String("Keyed matte"))
            QVERIFY2(levels.size() > 300, qPrintable(QString::number(levels.size())));
        if (plate == QLatin1String("exr")) {
            QVERIFY2(highest > 3.0f, qPrintable(QString::number(double(highest))));
            QVERIFY2(lowest < -0.1f, qPrintable(QString::number(double(lowest))));
        }
    }

    void insertOnlyWhereItReaches_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("format");
        for (const char* plate : {"dpx", "exr", "tif"})
            for (const char* format : {"tif", "png", "dpx", "exr"})
                QTest::addRow("%s plate, %s out", plate, format) << QString::fromLatin1(plate) << QString::fromLatin1(format);
    }

    // An Insert render of a deep plate that changes the frame only where the insert reaches
    // works on the plate's own buffer there and writes the layer clip from that part alone:
    // the composite's and the layer's files are those of the frame made whole (byte for byte;
    // DPX and OpenEXR files, which carry their time of making, value for value).
    void insertOnlyWhereItReaches()
    {
        QFETCH(QString, plate);
        QFETCH(QString, format);
        vOpen(plate);
        vSetDefaultFileExtension(m_pProject, ("." + format).toUtf8().constData());
        // The layer's shape a little beyond its surface, so that the whole insert shows.
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiDrFrames; ++k) {
            const standin::SurfaceCorners surface = stctSurface(k);
            const QPointF centre = (surface[0] + surface[1] + surface[2] + surface[3]) / 4.0;
            std::vector<standin::ShapePoint> shape(4);
            for (std::size_t i = 0; i < 4; ++i) {
                shape[i].dX = centre.x() + (surface[i].x() - centre.x()) * 1.1;
                shape[i].dY = centre.y() + (surface[i].y() - centre.y()) * 1.1;
            }
            geometry.mapShapeKeys[unsigned(k)] = shape;
            geometry.mapSurfaceKeys[unsigned(k)] = surface;
        }
        standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, geometry);
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("checker"));
        QVERIFY(QDir().mkpath(folder));
        QImage checker(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < checker.height(); ++y)
            for (int x = 0; x < checker.width(); ++x)
                checker.setPixel(x, y, ((x / 5 + y / 5) % 2) ? qRgb(20, 40, 200) : qRgb(250, 240, 30));
        QVERIFY(checker.save(QDir(folder).filePath(QStringLiteral("checker.0001.png"))));
        CW_BaseClipInfo base;
        base.uiWidth = 40;
        base.uiHeight = 30;
        base.uiCount = 1;
        CW_ClipInfo files;
        files.qstrFolder = folder;
        files.qstrFileName = QStringLiteral("checker.");
        files.qstrThirdPart = QStringLiteral(".png");
        files.iFirstFileNumber = 1;
        files.iLastFileNumber = 1;
        files.iThirdNumber = 4;
        files.iImageFormat = 2;
        files.iImageType = 1;
        CW_InsertParameterSet* p = pGetInsertParameters(m_pProject, m_iLayer);
        QVERIFY(p);
        p->pInsertClip->setStaticValue(eRegisterBaseClip(m_pProject, QStringLiteral("checker"), base, files));
        const CW_CLIP_ID composite = eNewOutput(QStringLiteral("Composite_deep"));
        const CW_CLIP_ID layer = eNewOutput(QStringLiteral("Layer_deep"));
        p->pOutputClip->setStaticValue(composite);
        p->pLayerClip->setStaticValue(layer);
        const auto restore = qScopeGuard([] { standin::testing::vSetInsertBytesOutsideReach(true); });
        const auto render = [&](bool reach, std::vector<im::Frame>& frames) {
            standin::testing::vSetInsertBytesOutsideReach(reach);
            QByteArrayList written;
            if (!bMakeFrameCurrent(m_pProject, unsigned(kiDrFrame)) || !bRenderSurfaceCurrentFrame(m_pProject))
                return written;
            for (const CW_CLIP_ID clip : {composite, layer}) {
                const QString path = standin::qstrClipFramePath(m_pProject, clip, unsigned(kiDrFrame));
                QFile file(path);
                written << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
                im::Result<im::Frame> read = im::frReadFrame(path.toStdString());
                frames.push_back(read ? *read : im::Frame());
            }
            return written;
        };
        std::vector<im::Frame> wholeFrames;
        std::vector<im::Frame> reachFrames;
        const QByteArrayList whole = render(false, wholeFrames);
        const QByteArrayList reach = render(true, reachFrames);
        QVERIFY2(whole.size() == 2 && reach.size() == 2, qPrintable(g_drMessages.join(QLatin1Char(';'))));
        // The insert is there: the layer's alpha covers part of the frame, not all of it.
        const im::Frame& alone = reachFrames[1];
        QCOMPARE(alone.channels(), 4);
        QCOMPARE(alone.width(), kiW);
        int covered = 0;
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x)
                covered += alone.toImageF().at(x, y, 3) > 0.0f;
        QVERIFY2(covered > 100 && covered < kiW * kiH / 2, qPrintable(QString::number(covered)));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!whole[i].isEmpty());
            if (format != QLatin1String("dpx") && format != QLatin1String("exr")) {
                QVERIFY2(reach[i] == whole[i], i == 0 ? "the composite" : "the layer");
                continue;
            }
            const im::ImageF a = reachFrames[std::size_t(i)].toImageF();
            const im::ImageF b = wholeFrames[std::size_t(i)].toImageF();
            QVERIFY(a.sameSize(b) && a.channels() == b.channels());
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width() * a.channels(); ++x)
                    QVERIFY2(a.row(y)[x] == b.row(y)[x], qPrintable(QStringLiteral("clip %1, (%2, %3)").arg(i).arg(x).arg(y)));
        }
    }
};

PLINTRA_TEST_MAIN(TstDeepRenders)
#include "tst_deeprenders.moc"
