/*
 * Connects the Add Grain page's widgets to its slots, sets which controls are enabled, and draws
 * the page's overlay in the viewer. Actions shared with other pages go to the grainpages helpers,
 * which call back into this page's store and restore methods. The input clip is held in
 * m_eInputClip, which the helpers change by reference and state 2 reads again from the input box.
 * Mouse moves record the last pointer, and the overlay later uses it to place the zoom window.
 */
#include "frmAddGrainPage.h"

#include "GrainPageServices.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "pages/removal/frmRemovePage.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"

#include <QDebug>
#include <QKeyEvent>
#include <limits>

namespace {

// The viewer shows an engine failure where the frame is.
void vAgShowDrawError(CW_Instance project, bool drawn, const std::string& error)
{
    // The error text matters only when drawing failed; without a main window or GL widget there is
    // nowhere to show it and it is dropped.
    if (!drawn && g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
}

// A pointer coordinate the page never recorded.
bool bAgUnset(float value)
{
    // The negated comparison also makes NaN count as unset, since any comparison with NaN is
    // false. A coordinate such as 960 is set; the largest float is not.
    return !(value < 1.7014117e38f);
}

} // namespace

frmAddGrainPage::frmAddGrainPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // The widgets exist only after setupUi, and vInitialize connects and changes them, so this
    // order is required.
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmAddGrainPage::eGetModule() const
{
    return CW_MODULE_ADDGRAIN;
}

void frmAddGrainPage::vInitialize()
{
    // Puts T in the page's key map, which vPageKey consults before it looks at the function keys.
    vMapKey(QStringLiteral("T"), QStringLiteral("Tint Color"), ui.btnTintClr);

    // The activated signal comes from a choice by the user and not from setting the index in code,
    // so filling or restoring a combo box cannot open the import dialog. qOverload picks the int
    // form where the signal is overloaded.
    connect(ui.iccboxPreviewBgClip, qOverload<int>(&QComboBox::activated), this,
        &frmAddGrainPage::iccboxPreviewBackgroundClip_activated);
    connect(
        ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmAddGrainPage::iccboxInputClip_activated);
    connect(
        ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this, &frmAddGrainPage::iccboxOutputClip_activated);
    connect(ui.btnNewClip, &QPushButton::clicked, this, &frmAddGrainPage::btnNewClip_clicked);
    connect(ui.btnTintClr, &QPushButton::clicked, this, &frmAddGrainPage::btnTintClr_clicked);
    connect(ui.cboxBlendMode, qOverload<int>(&QComboBox::activated), this, &frmAddGrainPage::cboxBlendMode_activated);
    connect(ui.cboxPresets, qOverload<int>(&QComboBox::activated), this, &frmAddGrainPage::cboxPresets_activated);
    // The numeric fields, unlike the combo boxes, report through valueChanged. Their slots in this
    // page have empty bodies, so a change in a field triggers no redraw from here.
    connect(ui.dedtIntensityAll, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtIntensityAll_changed);
    connect(ui.dedtIntensityRed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtIntensityRed_changed);
    connect(
        ui.dedtIntensityGreen, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtIntensityGreen_changed);
    connect(ui.dedtIntensityBlue, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtIntensityBlue_changed);
    connect(ui.dedtSizeAll, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtSizeAll_changed);
    connect(ui.dedtSizeRed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtSizeRed_changed);
    connect(ui.dedtSizeGreen, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtSizeGreen_changed);
    connect(ui.dedtSizeBlue, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtSizeBlue_changed);
    connect(ui.dedtBlurAll, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtBlurAll_changed);
    connect(ui.dedtBlurRed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtBlurRed_changed);
    connect(ui.dedtBlurGreen, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtBlurGreen_changed);
    connect(ui.dedtBlurBlue, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtBlurBlue_changed);
    connect(ui.dedtShadowsAll, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtShadowsAll_changed);
    connect(ui.dedtShadowsRed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtShadowsRed_changed);
    connect(ui.dedtShadowsGreen, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtShadowsGreen_changed);
    connect(ui.dedtShadowsBlue, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtShadowsBlue_changed);
    connect(ui.dedtMidtonesAll, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtMidtonesAll_changed);
    connect(ui.dedtMidtonesRed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtMidtonesRed_changed);
    connect(ui.dedtMidtonesGreen, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtMidtonesGreen_changed);
    connect(ui.dedtMidtonesBlue, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtMidtonesBlue_changed);
    connect(ui.dedtHighlightsAll, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtHighlightsAll_changed);
    connect(ui.dedtHighlightsRed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtHighlightsRed_changed);
    connect(
        ui.dedtHighlightsGreen, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtHighlightsGreen_changed);
    connect(
        ui.dedtHighlightsBlue, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtHighlightsBlue_changed);
    connect(ui.dedtSaturation, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtSaturation_changed);
    connect(ui.dedtTintAmount, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtTintAmount_changed);
    connect(ui.dedtGrainAspectRatio, &CWKLineEditDouble::valueChanged, this,
        &frmAddGrainPage::dedtGrainAspectRatio_changed);
    connect(ui.dedtMidpoint, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtMidpoint_changed);
    connect(ui.dedtSpeed, &CWKLineEditDouble::valueChanged, this, &frmAddGrainPage::dedtSpeed_changed);
    connect(ui.iedtSeed, &CWKLineEditInt::valueChanged, this, &frmAddGrainPage::iedtSeed_changed);
    connect(ui.iedtDissolveWidth, &CWKLineEditInt::valueChanged, this, &frmAddGrainPage::iedtDissolveWidth_changed);
    // The clicked signal is not emitted by setChecked, so code that sets the box does not run the
    // slot.
    connect(ui.chkbxMono, &QCheckBox::clicked, this, &frmAddGrainPage::chkbxMono_clicked);
    connect(ui.chkbxAnimateSmoothly, &QCheckBox::clicked, this, &frmAddGrainPage::chkbxAnimateSmoothly_clicked);

    // State 0 starts the page with its controls disabled, provided its tab is the current one;
    // otherwise the call returns at once.
    sltSetWidgetsState(0);
    ui.cboxPresets->clear();
    vRegisterKeyMappings();
    // The same clip that vEnterWidgetsState falls back to when the input clip is not registered.
    m_eInputClip = 1;
    vConnectRenderButtons();
}

void frmAddGrainPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The state is applied only while this page's tab is in front. The literal has to equal the
    // tab's text: if the label changes and this does not, the whole method stops having an effect.
    if (qstrGetCurrentTabText() != QLatin1String("Add Grain"))
        return;
    // The viewer mode is reset for every state that gets past the tab check, whether or not a
    // project is open.
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(0);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // This call disables the edits and check boxes, and in state 2 may restore the page first.
        // The lines after it disable the combo boxes, the remaining buttons and the render
        // controls, so each state starts from a fully disabled set.
        grainpages::vEnterWidgetsState(this, state, project, m_eInputClip);
        for (QWidget* control : std::initializer_list<QWidget*> {ui.btnTintClr, ui.cboxBlendMode, ui.cboxPresets,
                 ui.iccboxInputClip, ui.iccboxPreviewBgClip, ui.iccboxOutputClip})
            control->setEnabled(false);
        vDisableRenderControls();
        ui.btnNewClip->setEnabled(false);

        // The check comes after the disabling, so an unknown state such as 5 leaves the controls
        // disabled. States 0, 1 and 4 pass it but match no branch below, with the same result.
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        if (state == 2) {
            // In state 2 the input box has the last word: its current clip replaces whatever
            // vEnterWidgetsState left in the variable, even when the box gives 0. With 0 there is
            // no input clip and the output range is not updated.
            m_eInputClip = CW_CLIP_ID(ui.iccboxInputClip->eGetCurrentClipID());
            if (m_eInputClip != 0)
                vUpdateOutputClipRange(project);
        } else if (state == 3) {
            vShowRunControls();
        }
    });
}

// This page stores nothing, but the method is still needed: vPreviewToggled and vQueryRenderRange
// call it through the base class before they do their own work.
void frmAddGrainPage::sltStoreParameters()
{
}

void frmAddGrainPage::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

// Nothing is read back either. The calls come from vChooseInputClip, bImportClip and
// vEnterWidgetsState, which count on the page's clip variable and not on this method to carry the
// new input clip.
void frmAddGrainPage::sltRestoreParameters(CW_Instance)
{
}

void frmAddGrainPage::vUpdateOutputClipRange(CW_Instance)
{
}

void frmAddGrainPage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    // The press is handled by the Remove page's static method, which receives this page as its
    // target. A change there therefore changes presses here too. The unnamed flag parameter is
    // left as the caller set it.
    frmRemovePage::vSharedMousePress(this, x, y, flags, redraw, menuItems);
}

void frmAddGrainPage::mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&)
{
}

void frmAddGrainPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
    // Clip 0 makes the helper take the field mode from the clip on display. The redraw flag and
    // cursor are not touched, so a move by itself requests no redraw; the position waits for the
    // next overlay.
    grainpages::vRecordPointer(this, 0, x, y);
}

void frmAddGrainPage::btnPreview_toggled()
{
    grainpages::vPreviewToggled(this);
}

void frmAddGrainPage::keyPressEvent(QKeyEvent* e)
{
    // With false, F4 is not treated as one of the function keys on this page.
    grainpages::vPageKey(this, e, false);
}

void frmAddGrainPage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        vSetWarpedFrameDisplay(project, false);
        vInitialiseReferencePointsAndLayer(project, false);
        // Both start at 0 so that the render calls below receive defined values even when there is
        // no tool; hasTool tells the two cases apart.
        float toolX = 0.0f;
        float toolY = 0.0f;
        const bool hasTool = bGetToolPosition(project, toolX, toolY);
        const ViewOptionsManager* view = pGetViewOptionsManager();
        // Without a main window the background colour stays black.
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        if (g_pMainWindow)
            g_pMainWindow->getViewerBackgroundColour(red, green, blue);
        const bool layers = view->bShowLayers();
        std::string error;
        // The arguments are positional and many are plain bools, so two swapped ones would still
        // compile; check any change against the declaration. Splines and the layer overlay option
        // are combined with the layers switch: when layers are hidden they are passed as false,
        // whatever their own settings say.
        const bool drawn = bRenderSelections(project, CW_MODULE_ADDGRAIN, view->selectedTrackMattes, view->colourise,
            view->colouriseOpacity, CW_Color {red, green, blue}, error, hasTool, toolX, toolY, 0.0f, layers,
            view->bShowAllLayers(), layers && view->showSplines, view->bShowTangents(), view->bShowAllTangents(),
            view->bShowLayerExtras(), layers && view->layerOverlayOptionB, view->bShowSurface(), false, false, false,
            view->bShowGrid(), frmViewerPreferences::iGetViewerGridX(), frmViewerPreferences::iGetViewerGridY(), false,
            false, false, true, true, unsigned(-1), false, 0, false, false, false, false, false);
        // Reported before the zoom window is considered, so the message appears even when the
        // method returns just below.
        vAgShowDrawError(project, drawn, error);

        // The zoom window needs both its own setting and visible layers.
        if (!view->showZoomWindows || !layers)
            return;
        // A selected control point gets keyframe markers in place of the zoom window, hence the
        // return. The three flags are only there to satisfy the call, and their values are
        // dropped.
        if (bGetControlPointSelected(project)) {
            bool first = false, second = false, third = false;
            vRenderKeyframeMarkers(project, eGetClipIDToDisplay(project), uiGetFrameNumber(project), toolX, toolY,
                first, second, third);
            return;
        }
        vDrawZoomWindow(project, hasTool, toolX, toolY);
    });
}

void frmAddGrainPage::vDrawZoomWindow(CW_Instance project, bool hasTool, float toolX, float toolY)
{
    float x = lastPointerX;
    float y = lastPointerY;
    // Without a recorded pointer the window follows the tool, and without either it has
    // nothing to look at.
    if (bAgUnset(x) || bAgUnset(y)) {
        if (!hasTool)
            return;
        // Both coordinates are replaced even if just one was unset, so the window never mixes a
        // pointer x with a tool y.
        x = toolX;
        y = toolY;
    }
    std::string error;
    // The tool position and the point to look at are passed separately; they are equal only when
    // the tool position was the fallback. A failure is shown in the viewer in the same way as one
    // from the overlay.
    const bool drawn = bRenderMousePosition(project, 0, eGetClipIDToDisplay(project), true, 0, false,
        uiGetFrameNumber(project), toolX, toolY, false, std::string(), 0, 0, true, x, y, error);
    vAgShowDrawError(project, drawn, error);
}

void frmAddGrainPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    // The three flags are the caller's, so what the tool position gives reaches it directly.
    vZoomWindowsFromToolPosition(project, first, second, third);
}

void frmAddGrainPage::sltReRenderCurrentFrame()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        ProjectManagerInstance::instance()->getInstance();
    });
}

void frmAddGrainPage::btnRenderThis_clicked()
{
    sltStoreParameters();
    CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
}

void frmAddGrainPage::btnRenderForwards_clicked()
{
    grainpages::vQueryRenderRange(this, true);
}

void frmAddGrainPage::btnRenderBackwards_clicked()
{
    grainpages::vQueryRenderRange(this, false);
}

void frmAddGrainPage::iccboxInputClip_activated(int selection)
{
    // Entry 0 of the box is the import command and not a clip. For other entries the clip is read
    // from the box itself, not worked out from the index.
    if (selection == 0) {
        grainpages::bImportClip(this, "btnImportImage_clicked");
        return;
    }
    grainpages::vChooseInputClip(this, ui.iccboxInputClip, m_eInputClip, "iccboxInputClip_activated");
}

void frmAddGrainPage::iccboxPreviewBackgroundClip_activated(int selection)
{
    // Only the import entry acts at once; choosing a clip as preview background does nothing
    // further here.
    if (selection != 0)
        return;
    grainpages::bImportClip(this, "btnImportPreviewBg_clicked");
    // The result of the import is not looked at, so the window is refreshed after a cancelled
    // dialog as well. The input clip's import has no such refresh in its slot.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmAddGrainPage::iccboxOutputClip_activated(int)
{
}

void frmAddGrainPage::btnTintClr_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnTintClr_clicked");
}

void frmAddGrainPage::btnNewClip_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
}

void frmAddGrainPage::cboxBlendMode_activated(int)
{
    CW_AutoLock(&g_mtxEngine, "cboxBlendMode_activated");
    if (!g_pMainWindow)
        return;
    // The chosen index is not used; the viewer and then the window are refreshed whatever was
    // picked. The preset slot follows the same pattern.
    g_pMainWindow->sltUpdateGL();
    g_pMainWindow->sltUpdateGUI();
}

void frmAddGrainPage::cboxPresets_activated(int)
{
    CW_AutoLock(&g_mtxEngine, "cboxPresets_activated");
    if (!g_pMainWindow)
        return;
    g_pMainWindow->sltUpdateGL();
    g_pMainWindow->sltUpdateGUI();
}

// The grain settings are kept by their widgets alone.
void frmAddGrainPage::dedtIntensityAll_changed()
{
}

// vInitialize connects these slots by member pointer, so removing one means removing its connect
// line too, or the code no longer builds.
void frmAddGrainPage::dedtIntensityRed_changed()
{
}

void frmAddGrainPage::dedtIntensityGreen_changed()
{
}

void frmAddGrainPage::dedtIntensityBlue_changed()
{
}

void frmAddGrainPage::dedtSizeAll_changed()
{
}

void frmAddGrainPage::dedtSizeRed_changed()
{
}

void frmAddGrainPage::dedtSizeGreen_changed()
{
}

void frmAddGrainPage::dedtSizeBlue_changed()
{
}

void frmAddGrainPage::dedtBlurAll_changed()
{
}

void frmAddGrainPage::dedtBlurRed_changed()
{
}

void frmAddGrainPage::dedtBlurGreen_changed()
{
}

void frmAddGrainPage::dedtBlurBlue_changed()
{
}

void frmAddGrainPage::dedtShadowsAll_changed()
{
}

void frmAddGrainPage::dedtShadowsRed_changed()
{
}

void frmAddGrainPage::dedtShadowsGreen_changed()
{
}

void frmAddGrainPage::dedtShadowsBlue_changed()
{
}

void frmAddGrainPage::dedtMidtonesAll_changed()
{
}

void frmAddGrainPage::dedtMidtonesRed_changed()
{
}

void frmAddGrainPage::dedtMidtonesGreen_changed()
{
}

void frmAddGrainPage::dedtMidtonesBlue_changed()
{
}

void frmAddGrainPage::dedtHighlightsAll_changed()
{
}

void frmAddGrainPage::dedtHighlightsRed_changed()
{
}

void frmAddGrainPage::dedtHighlightsGreen_changed()
{
}

void frmAddGrainPage::dedtHighlightsBlue_changed()
{
}

void frmAddGrainPage::chkbxMono_clicked()
{
}

void frmAddGrainPage::dedtSaturation_changed()
{
}

void frmAddGrainPage::dedtTintAmount_changed()
{
}

void frmAddGrainPage::dedtGrainAspectRatio_changed()
{
}

void frmAddGrainPage::dedtMidpoint_changed()
{
}

void frmAddGrainPage::dedtSpeed_changed()
{
}

void frmAddGrainPage::iedtSeed_changed()
{
}

void frmAddGrainPage::chkbxAnimateSmoothly_clicked()
{
}

void frmAddGrainPage::iedtDissolveWidth_changed()
{
}
