// The pages that render a layer's region into an output clip (Remove, Conceal) in the real
// main window, over the generated shot of RegionScene.h.
#pragma once

#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "RegionScene.h"
#include "TestEnvironment.h"

#include "standin/files/ClipFrames.h"
#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace regionscene {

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

    // Renders frames 5 to 9 forwards over a selection from 5, then takes frame 7 back with
    // the Render menu's "Undo ... in Current Frame" and the rest with its undo of all, the
    // selection's first frame among them. The first fault seen, or empty.
    QString qstrUndoRendersFault(const std::function<CW_CLIP_ID()>& output)
    {
        vGoTo(5);
        w.pWindow->sldrFrameNumber->setPrimaryRange(0, 9);
        vRefresh();
        vSetLayerRange(5, 40);
        if (!bRun(w.pWindow->btnRenderForwards))
            return QStringLiteral("the range did not render");
        const auto rendered = [&](int k) {
            return !standin::imgReadClipFrame(project(), output(), unsigned(k)).isNull();
        };
        const auto fault = [&](const QString& when, const QList<int>& kept) {
            for (int k = 0; k < kiFrames; ++k)
                if (rendered(k) != kept.contains(k))
                    return QStringLiteral("%1: frame %2 is %3").arg(when).arg(k).arg(rendered(k) ? "rendered" : "gone");
            return QString();
        };
        QString found = fault(QStringLiteral("after the render"), {5, 6, 7, 8, 9});
        if (!found.isEmpty())
            return found;
        vGoTo(7);
        vRefresh();
        if (!w.pWindow->actUndoRenderThis->isEnabled())
            return QStringLiteral("Undo in Current Frame is disabled on a rendered frame");
        w.pWindow->actUndoRenderThis->trigger();
        QCoreApplication::processEvents();
        found = fault(QStringLiteral("after undoing frame 7"), {5, 6, 8, 9});
        if (!found.isEmpty())
            return found;
        vRefresh();
        w.pWindow->actUndoRenderAll->trigger();
        QCoreApplication::processEvents();
        return fault(QStringLiteral("after undoing all"), {});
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
