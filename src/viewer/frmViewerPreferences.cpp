/*
 * Keeps the viewer's grid, trace, skip and window position in the user settings, and lets a tool
 * dialog edit them along with the clip page's mask edges. The access methods both read and write:
 * INT_MIN, or the point (0, 0), asks for the stored value, and anything else is stored. Grid and
 * trace edits are stored at once and the viewer is redrawn. Mask edges are not stored here:
 * updateMask methods send an edit to the clip page, and updateClipMask methods copy the page's
 * values and limits back.
 */
#include "frmViewerPreferences.h"

#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "app/Settings.h"
#include "clips/frmClipPage.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"

#include <QSettings>
#include <algorithm>
#include <map>
#include <string>

namespace {

// The settings file is the user's to edit: anything outside what the dialog can set reads as
// the default.
int iVpAccess(const QString& key, int value, int fallback, int maximum, bool zeroIsDefault)
{
    int result = value;
    // INT_MIN means read. Only a read is checked against the range; a written value goes to the
    // settings as it is.
    if (value == INT_MIN)
        result = iReadSetting(key, fallback, 0, maximum);
    else
        pGetUserSettings()->setValue(key, value);
    // Zero stands for "use the default", which is also written to the settings. The second call
    // passes false, so it cannot recurse again, even with a default of 0.
    if (zeroIsDefault && result == 0)
        return iVpAccess(key, fallback, fallback, maximum, false);
    return result;
}

const QString& qstrVpKey(const char* name)
{
    // Built once, on first use, and kept for the run.
    static std::map<std::string, QString> keys;
    auto it = keys.find(name);
    if (it == keys.end())
        it = keys.emplace(name, QString::fromLatin1(name)).first;
    // The reference stays good when later keys are added, because a std::map does not move its
    // elements.
    return it->second;
}

// Frame counts beyond this are no clip's.
constexpr int kiVpLargestCount = 10000000;

} // namespace

// Called with 0, it stores 0, then 10 over it, and returns 10. Called with INT_MIN while the
// settings hold 250, it returns 10, as 250 is above the maximum of 100.
int frmViewerPreferences::iAccessViewerGridX(int value)
{
    return iVpAccess(qstrVpKey("ViewerGridX"), value, 10, 100, true);
}

int frmViewerPreferences::iAccessViewerGridY(int value)
{
    return iVpAccess(qstrVpKey("ViewerGridY"), value, 10, 100, true);
}

int frmViewerPreferences::iAccessViewerTrace(int value)
{
    return iVpAccess(qstrVpKey("ViewerTrace"), value, 5, kiVpLargestCount, true);
}

// Zero is a real value here, so unlike the grid and the trace it is kept and not replaced.
int frmViewerPreferences::iAccessViewerSkip(int value)
{
    return iVpAccess(qstrVpKey("ViewerSkip"), value, 0, kiVpLargestCount, false);
}

QPoint frmViewerPreferences::ptAccessViewerPosition(const QPoint& pos)
{
    // One coordinate other than 0 is enough to store: (0, 40) is written, while (0, 0) reads. A
    // window exactly at the origin therefore leaves the earlier stored position in place.
    if (pos.x() != 0 || pos.y() != 0) {
        pGetUserSettings()->setValue(qstrVpKey("ViewerPX"), pos.x());
        pGetUserSettings()->setValue(qstrVpKey("ViewerPY"), pos.y());
        return pos;
    }
    // Far enough for any desktop of several screens.
    constexpr int kiFar = 100000;
    return QPoint(
        iReadSetting(qstrVpKey("ViewerPX"), 0, -kiFar, kiFar), iReadSetting(qstrVpKey("ViewerPY"), 0, -kiFar, kiFar));
}

frmViewerPreferences::frmViewerPreferences(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Tool)
{
    ui.setupUi(this);
    connect(ui.editGridX, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateGridX);
    connect(ui.editGridY, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateGridY);
    connect(ui.editTrace, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateTrace);
    connect(ui.editMaskTop, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateMaskTop);
    connect(ui.editMaskBottom, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateMaskBottom);
    connect(ui.editMaskLeft, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateMaskLeft);
    connect(ui.editMaskRight, &CWKLineEditInt::valueChanged, this, &frmViewerPreferences::updateMaskRight);
    for (CWKLineEditInt* edit : {ui.editGridX, ui.editGridY, ui.editTrace, ui.editSkip, ui.editMaskTop, ui.editMaskLeft,
             ui.editMaskRight, ui.editMaskBottom})
        edit->vSetEmitWhileDragging(true);
    // This choice goes to the view options manager, not through the access methods above.
    connect(ui.reRenderOnParameterChangeCheckbox, &QCheckBox::toggled, this,
        [](bool on) { pGetViewOptionsManager()->setRenderOnParameterChange(on); });
    // Starts with a trace limit of 100, which lets the skip go up to 50; a later vLoadValues call
    // can set other limits.
    vLoadValues(0, 100, ptAccessViewerPosition(QPoint()));
}

// Stores what the edits show at the end; for the skip, which has no slot here, this is where it
// gets written. An edit without a number reads as 0, so the grids fall back to 10 and the trace to
// 5.
frmViewerPreferences::~frmViewerPreferences()
{
    ptAccessViewerPosition(pos());
    iAccessViewerGridX(ui.editGridX->text().toInt());
    iAccessViewerGridY(ui.editGridY->text().toInt());
    iAccessViewerTrace(ui.editTrace->text().toInt());
    iAccessViewerSkip(ui.editSkip->text().toInt());
}

void frmViewerPreferences::vLoadValues(CWKGUI_STATE state, int maxTrace, const QPoint& position)
{
    // Moves the dialog only while it is still at the origin, so one that has been placed stays
    // where it is. A position other than (0, 0) is also stored on the way.
    if (pos() == QPoint(0, 0))
        move(ptAccessViewerPosition(position));
    // At least 1, so that the trace range starting at 1 is never empty: a maxTrace of 0 gives a
    // trace range of 1 to 1 and a skip range of 0 to 0.
    const int traceTop = std::clamp(maxTrace, 1, kiVpLargestCount);
    ui.editGridX->vSetRange(1, 100);
    ui.editGridY->vSetRange(1, 100);
    ui.editTrace->vSetRange(1, traceTop);
    ui.editSkip->vSetRange(0, int(unsigned(traceTop) / 2u));
    // The ranges are set before the texts, so the stored values arrive under the new limits.
    ui.editGridX->setText(QString::number(iAccessViewerGridX(INT_MIN)));
    ui.editGridY->setText(QString::number(iAccessViewerGridY(INT_MIN)));
    ui.editTrace->setText(QString::number(iAccessViewerTrace(INT_MIN)));
    ui.editSkip->setText(QString::number(iAccessViewerSkip(INT_MIN)));

    frmClipPage* page = g_pClipPage;
    if (!page)
        return;
    // A maximum of INT_MAX is no usable limit for an edit, so the page first updates its camera
    // widgets; the mirroring below then reads its maxima.
    if (page->iGetClipMaskTopMaximum() == INT_MAX || page->iGetClipMaskBottomMaximum() == INT_MAX
        || page->iGetClipMaskLeftMaximum() == INT_MAX || page->iGetClipMaskRightMaximum() == INT_MAX)
        page->sltSetCameraWidgetsState(state);
    updateClipMaskTop();
    updateClipMaskBottom();
    updateClipMaskLeft();
    updateClipMaskRight();
}

// Stores before asking for the redraw, so that the new value is already in the settings when the
// viewer draws. The other grid and trace slots keep the same order.
void frmViewerPreferences::updateGridX()
{
    iAccessViewerGridX(ui.editGridX->text().toInt());
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

void frmViewerPreferences::updateGridY()
{
    iAccessViewerGridY(ui.editGridY->text().toInt());
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

void frmViewerPreferences::updateTrace()
{
    iAccessViewerTrace(ui.editTrace->text().toInt());
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

// Sets the edge on the page first and then has the page store its parameters, so the stored set
// includes the new edge. Without a clip page the edit has no effect; the other three edges work
// alike.
void frmViewerPreferences::updateMaskTop()
{
    if (frmClipPage* page = g_pClipPage) {
        page->vSetClipMaskTop(ui.editMaskTop->text().toInt());
        page->sltStoreParameters();
    }
}

void frmViewerPreferences::updateMaskBottom()
{
    if (frmClipPage* page = g_pClipPage) {
        page->vSetClipMaskBottom(ui.editMaskBottom->text().toInt());
        page->sltStoreParameters();
    }
}

void frmViewerPreferences::updateMaskLeft()
{
    if (frmClipPage* page = g_pClipPage) {
        page->vSetClipMaskLeft(ui.editMaskLeft->text().toInt());
        page->sltStoreParameters();
    }
}

void frmViewerPreferences::updateMaskRight()
{
    if (frmClipPage* page = g_pClipPage) {
        page->vSetClipMaskRight(ui.editMaskRight->text().toInt());
        page->sltStoreParameters();
    }
}

// The opposite direction to updateMaskTop: the page's value is copied into this dialog.
void frmViewerPreferences::updateClipMaskTop()
{
    vMirrorClipMask(ui.editMaskTop, &frmClipPage::iGetClipMaskTop);
}

void frmViewerPreferences::updateClipMaskBottom()
{
    vMirrorClipMask(ui.editMaskBottom, &frmClipPage::iGetClipMaskBottom);
}

void frmViewerPreferences::updateClipMaskLeft()
{
    vMirrorClipMask(ui.editMaskLeft, &frmClipPage::iGetClipMaskLeft);
}

void frmViewerPreferences::updateClipMaskRight()
{
    vMirrorClipMask(ui.editMaskRight, &frmClipPage::iGetClipMaskRight);
}

// The member pointer picks which edge's value goes into the edit, so one routine serves all four.
void frmViewerPreferences::vMirrorClipMask(CWKLineEditInt* edit, int (frmClipPage::*value)() const)
{
    frmClipPage* page = g_pClipPage;
    if (!page)
        return;
    // The page's edits limit each other, so every mirrored edit takes the page's ranges anew,
    // whichever edge changed.
    ui.editMaskTop->vSetRange(0, page->iGetClipMaskTopMaximum());
    ui.editMaskBottom->vSetRange(0, page->iGetClipMaskBottomMaximum());
    ui.editMaskLeft->vSetRange(0, page->iGetClipMaskLeftMaximum());
    ui.editMaskRight->vSetRange(0, page->iGetClipMaskRightMaximum());
    // Comes after the ranges, so the value is set under the limits that belong to it.
    edit->setText(QString::number((page->*value)()));
}
