// The real main window with its real pages, the Lens page current, over a project made from
// a generated calibration clip: a grid of straight lines seen through a known lens.
#pragma once

#include "LensClips.h"
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "clips/frmExportLensData.h"
#include "pages/tracking/frmLensPage.h"

#include <QAbstractButton>

struct LensPageWindow : TrackPageWindow {
    frmLensPage* pLens = nullptr;

    bool bMakeLens(int width = 1300, int height = 1000)
    {
        if (!bMake(width, height))
            return false;
        pLens = pWindow->findChild<frmLensPage*>();
        vShowTab(QStringLiteral("Lens"));
        return pLens != nullptr;
    }

    // The project's camera of clip 1.
    CW_CameraParameterSet* pCamera() const { return pGetClipCameraParameters(pProject, 1); }
};

// The document the page's lens-data export shows when its button is clicked; the dialog is
// then closed.
inline QString qstrExportedLensDocument(QAbstractButton* button)
{
    QString document;
    testenv::DialogDriver driver;
    driver.handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<frmExportLensData*>(modal);
        if (!dialog)
            return false;
        document = dialog->tedtData->toPlainText();
        dialog->reject();
        return true;
    };
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    return driver.seen.size() == 1 ? document : QString();
}
