// A generated shot for the pages that render a layer's region into an output clip (Remove,
// Conceal): a textured plane drifting across the frame, crossed by a disc that enters from
// the left, and a layer whose surface follows the plane and whose shape is a square around
// the disc at every frame; the page under test in the real main window.
#pragma once

#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>

namespace regionscene {

constexpr int kiW = 96;
constexpr int kiH = 72;
constexpr int kiFrames = 48;
constexpr double kdRadius = 7.0;

// The plane's shift at frame k, and the disc's centre (off the frame at frame 0).
inline QPointF ptShift(int k)
{
    return {0.75 * k, 0.25 * k};
}

inline QPointF ptDisc(int k)
{
    return {-14.0 + 3.0 * k, 36.0};
}

inline double dTexture(double u, double v, int channel)
{
    return 128.0 + 45.0 * std::sin(0.23 * u + 0.9 * channel) * std::cos(0.19 * v) + 30.0 * std::sin(0.07 * (u + 2 * v))
        + 15.0 * std::cos(0.31 * u - 0.27 * v + channel);
}

// Frame k of the shot; clean: without the disc.
inline QImage imgFrame(int k, bool clean)
{
    QImage image(kiW, kiH, QImage::Format_RGB32);
    const QPointF s = ptShift(k);
    const QPointF d = ptDisc(k);
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (!clean && std::hypot(x - d.x(), y - d.y()) <= kdRadius) {
                image.setPixel(x, y, qRgb(230, 30, 200));
                continue;
            }
            int c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = int(std::lround(std::clamp(dTexture(x - s.x(), y - s.y(), i), 0.0, 255.0)));
            image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    return image;
}

// The square the layer's shape keeps around the disc.
inline std::vector<standin::ShapePoint> vecShape(int k)
{
    const QPointF d = ptDisc(k);
    const double h = kdRadius + 3.0;
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        shape[std::size_t(i)].dX = d.x() + corners[i].x();
        shape[std::size_t(i)].dY = d.y() + corners[i].y();
    }
    return shape;
}

inline standin::SurfaceCorners stctSurface(int k)
{
    const QPointF s = ptShift(k);
    return {QPointF(20, 15) + s, QPointF(76, 15) + s, QPointF(76, 57) + s, QPointF(20, 57) + s};
}

// Mean absolute difference (of 255) inside the layer's square at frame k against the frame
// without the disc.
inline double dRegionError(const QImage& image, int k)
{
    const QImage truth = imgFrame(k, true);
    const QPointF d = ptDisc(k);
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (std::abs(x - d.x()) > kdRadius + 2.0 || std::abs(y - d.y()) > kdRadius + 2.0)
                continue;
            const QRgb a = image.pixel(x, y);
            const QRgb b = truth.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

// The main window over the shot "shot", its frames written once.
struct RegionPageHarness {
    TrackPageWindow w;
    QTemporaryDir dir;
    QString qstrClip;
    int iLayer = 0;

    CW_Instance project() const { return w.pProject; }

    // The shot's frames written as shot.1001.png on, and the window made.
    bool bMake()
    {
        if (!dir.isValid())
            return false;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("shot"));
        QDir().mkpath(folder);
        for (int k = 0; k < kiFrames; ++k)
            if (!imgFrame(k, false).save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))))
                return false;
        qstrClip = QDir(folder).filePath(QStringLiteral("shot.1001.png"));
        return w.bMake();
    }

    void vRefresh()
    {
        w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    void vGoTo(int frame)
    {
        w.pWindow->sltSetFrame(frame);
        QCoreApplication::processEvents();
    }

    // A new project of the shot with the layer keyed on the plane and around the disc at
    // every frame, the page of the caption current; frameOffset: the number the first frame
    // is shown by (0 keeps the clip's own).
    void vOpen(const QString& caption, int frameOffset = 0)
    {
        w.vClose();
        w.pProject = standin::testing::pCreateProjectFromClip(qstrClip, QStringLiteral("shot"));
        ProjectManagerInstance::instance()->setInstance(w.pProject);
        if (frameOffset != 0) {
            CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
            base.iFrameOffset = frameOffset;
            standin::testing::vRegisterClip(project(), 1, base);
        }
        vSetOutputDirectory(
            project(), true, QDir(dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(project()))));
        const standin::SurfaceCorners first = stctSurface(0);
        iLayer = testenv::iDrawTrackingLayer(project(), {first[0], first[1], first[2], first[3]});
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), iLayer);
        geometry.mapShapeKeys.clear();
        geometry.mapSurfaceKeys.clear();
        for (int k = 0; k < kiFrames; ++k) {
            geometry.mapShapeKeys[unsigned(k)] = vecShape(k);
            geometry.mapSurfaceKeys[unsigned(k)] = stctSurface(k);
        }
        standin::testing::vSetLayerGeometry(project(), iLayer, geometry);
        w.vShowTab(caption);
        vRefresh();
    }

    void vSetLayerRange(int in, int out)
    {
        // The layer panel keys the points when it shows the layer: the keys go too.
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), iLayer);
        pGetLayerInPoint(layer)->vClearKeys();
        pGetLayerInPoint(layer)->setStaticValue(in);
        pGetLayerOutPoint(layer)->vClearKeys();
        pGetLayerOutPoint(layer)->setStaticValue(out);
    }

    // A real click on the button and the run it starts waited for; false when the button is
    // disabled or the run does not end.
    bool bRun(QAbstractButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return w.bWaitIdle();
    }

    // The frames the engine steps whose names start so rendered, in order.
    QList<int> lstRendered(const char* steps)
    {
        QList<int> frames;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String(steps)))
                frames << int(step.uiFrame);
        return frames;
    }
};

} // namespace regionscene
