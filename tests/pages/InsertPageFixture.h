// The real main window with the Insert page current, over a project made from the generated
// plane clip with a layer whose surface follows the plane on every frame, and a checkerboard
// clip to insert.
#pragma once

#include "ComboDriving.h"
#include "TrackPageFixture.h"

#include "pages/compositing/frmInsertPage.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmLayerProperties.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace insertpage {

constexpr int kiFrames = 12;
constexpr int kiCheckerWidth = 64;
constexpr int kiCheckerHeight = 48;
constexpr int kiSquare = 8;

// The plane's corners at a frame (the generated clip's translation motion).
inline std::vector<QPointF> vecPlane(int frame)
{
    return testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, frame);
}

// Frames name.1001.png ... of a checkerboard: white where (column + row) of its squares is
// even, black elsewhere.
inline QString qstrWriteChecker(const QString& folder, const QString& name, int frames)
{
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(kiCheckerWidth, kiCheckerHeight, QImage::Format_RGB32);
        for (int y = 0; y < kiCheckerHeight; ++y)
            for (int x = 0; x < kiCheckerWidth; ++x)
                image.setPixel(x, y, ((x / kiSquare + y / kiSquare) % 2 == 0) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        if (!image.save(QDir(folder).filePath(QStringLiteral("%1.%2.png").arg(name).arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("%1.1001.png").arg(name));
}

// A clip of its own (a base clip) from numbered files folder/name.1001.png ..., RGB.
inline CW_CLIP_ID eRegisterFileClip(CW_Instance project, const QString& folder, const QString& name, int frames,
    int imageFormat = 2)
{
    CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
    base.uiWidth = kiCheckerWidth;
    base.uiHeight = kiCheckerHeight;
    base.uiCount = unsigned(frames);
    base.iFrameOffset = 1001;
    base.eParentClip = 0;
    CW_ClipInfo files;
    files.qstrFolder = folder;
    files.qstrFileName = name + QLatin1Char('.');
    files.qstrThirdPart = QStringLiteral(".png");
    files.iFirstFileNumber = 1001;
    files.iLastFileNumber = 1000 + frames;
    files.iThirdNumber = 4;
    files.iImageFormat = imageFormat;
    files.iImageType = 1;
    return eRegisterBaseClip(project, name, base, files);
}

// Types the text over the edit's value and presses Return, as a user changes a field.
inline void vTypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
}

} // namespace insertpage

struct InsertPageWindow : TrackPageWindow {
    frmInsertPage* pInsert = nullptr;
    int iLayer = 0;

    bool bMakeInsert()
    {
        if (!bMake())
            return false;
        pInsert = pWindow->findChild<frmInsertPage*>();
        vShowTab(QStringLiteral("Insert"));
        return pInsert != nullptr;
    }

    // The plane clip's project with a layer tracked on every frame: its surface on the
    // plane, its shape a little larger so that the whole insert shows.
    int iOpenWithTrackedLayer(const QString& firstImage)
    {
        pOpen(firstImage);
        return iKeyLayerOnPlane(insertpage::vecPlane, insertpage::kiFrames);
    }

    // A layer drawn around the plane (its corners at a frame) in the current project, keyed on
    // each of the frames as a track leaves it: its surface on the plane, its shape a little
    // larger.
    int iKeyLayerOnPlane(const std::function<std::vector<QPointF>(int)>& planeAt, int frames)
    {
        CW_Instance project = pProject;
        iLayer = testenv::iDrawTrackingLayer(project, planeAt(0));
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project, iLayer);
        geometry.mapShapeKeys.clear();
        geometry.mapSurfaceKeys.clear();
        for (int k = 0; k < frames; ++k) {
            const std::vector<QPointF> plane = planeAt(k);
            const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
            std::vector<standin::ShapePoint> shape(4);
            standin::SurfaceCorners surface;
            for (std::size_t i = 0; i < 4; ++i) {
                const QPointF outer = centre + (plane[i] - centre) * 1.15;
                shape[i].dX = outer.x();
                shape[i].dY = outer.y();
                surface[i] = plane[i];
            }
            geometry.mapShapeKeys[unsigned(k)] = shape;
            geometry.mapSurfaceKeys[unsigned(k)] = surface;
        }
        standin::testing::vSetLayerGeometry(project, iLayer, geometry);
        pWindow->sltUpdateGUI(2);
        return iLayer;
    }

    CW_InsertParameterSet* pParameters() const { return pGetInsertParameters(pProject, iLayer); }

    // Chooses the clip as the current layer's insert clip in the layer panel, as a user does.
    bool bChooseInsertClip(CW_CLIP_ID clip)
    {
        auto* panel = pWindow->findChild<frmLayerProperties*>();
        if (!panel)
            return false;
        pWindow->sltUpdateGUI(2);
        auto* combo = panel->iccboxInsertClip;
        const std::vector<int>& ids = combo->vecGetClipIDs();
        const auto found = std::find(ids.begin(), ids.end(), int(clip));
        if (found == ids.end() || !combo->isEnabled())
            return false;
        testenv::vChooseComboEntry(combo, int(found - ids.begin()));
        QCoreApplication::processEvents();
        return getInsertClipIDForCurrentLayer(pProject) == clip;
    }

    void vGoTo(int frame)
    {
        pWindow->sltSetFrame(frame);
        QCoreApplication::processEvents();
    }

    // Clicks a button of the window and waits until the run it starts has ended.
    bool bRun(QAbstractButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return bWaitIdle();
    }
};
