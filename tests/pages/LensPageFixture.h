// The real main window with its real pages, the Lens page current, over a project made from
// a generated calibration clip: a grid of straight lines seen through a known lens.
#pragma once

#include "LensClips.h"
#include "TrackPageFixture.h"

#include "pages/tracking/frmLensPage.h"

#include <QAbstractItemView>
#include <QComboBox>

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

// Opens the combo's list with a click and takes the entry there with Return, as the user
// does: activated() follows, also for the entry that was chosen already.
inline void vChooseInList(QComboBox* combo, int index)
{
    QVERIFY(combo->isEnabled());
    QVERIFY(index >= 0 && index < combo->count());
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    while (list->currentIndex().row() != index)
        QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCoreApplication::processEvents();
}
