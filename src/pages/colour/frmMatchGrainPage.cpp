/*
 * Wires the controls of the grain matching page to its slots and sets them for each program state.
 * The constructor builds the widgets and then runs vInitialize, which makes the connections and
 * passes once through sltSetWidgetsState with state 0. Later state changes come in through that
 * same slot, while the user's choices come in through the button and combo box slots. Both paths
 * share m_eInputClip: state 2 reads it back from the input combo box, and a choice in that box
 * hands it to grainpages. The render slots start no run themselves; they call the store slot and
 * then vCheckpoint.
 */
#include "frmMatchGrainPage.h"

#include "GrainPageServices.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"

#include <QDebug>
#include <QKeyEvent>

frmMatchGrainPage::frmMatchGrainPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // The widgets have to exist before vInitialize, which maps keys to them and connects them
    // through ui. Although vInitialize is virtual, a call from the constructor runs this class's
    // version, even when the object is of a derived class.
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmMatchGrainPage::eGetModule() const
{
    return CW_MODULE_MATCHGRAIN;
}

void frmMatchGrainPage::vInitialize()
{
    vMapKey(QStringLiteral("t"), QStringLiteral("Tint Color"), ui.btnTintClr);
    vMapKey(QStringLiteral("p"), QStringLiteral("Render Preview"), ui.btnPreview);

    connect(ui.btnNewClip, &QPushButton::clicked, this, &frmMatchGrainPage::btnNewClip_clicked);
    connect(ui.btnShowSource, &QPushButton::clicked, this, &frmMatchGrainPage::btnShowSource_clicked);
    connect(ui.btnGrainPlates, &QPushButton::clicked, this, &frmMatchGrainPage::btnGrainPlates_clicked);
    connect(ui.btnTintClr, &QPushButton::clicked, this, &frmMatchGrainPage::btnTintClr_clicked);
    // The signal belongs to the control's class, so there is one loop for each type, and all of
    // them lead to sltStoreParameters. A control added to the form reaches that slot only if it is
    // put into the loop of its type.
    for (CWKLineEditDouble* edit :
        {ui.dedtIntensityAll, ui.dedtIntensityRed, ui.dedtIntensityGreen, ui.dedtIntensityBlue, ui.dedtSizeAll,
            ui.dedtSizeRed, ui.dedtSizeGreen, ui.dedtSizeBlue, ui.dedtBlurAll, ui.dedtBlurRed, ui.dedtBlurGreen,
            ui.dedtBlurBlue, ui.dedtShadowsAll, ui.dedtShadowsRed, ui.dedtShadowsGreen, ui.dedtShadowsBlue,
            ui.dedtMidtonesAll, ui.dedtMidtonesRed, ui.dedtMidtonesGreen, ui.dedtMidtonesBlue, ui.dedtHighlightsAll,
            ui.dedtHighlightsRed, ui.dedtHighlightsGreen, ui.dedtHighlightsBlue, ui.dedtExistingNoiseCompensation,
            ui.dedtAspectRatio, ui.dedtMidpoint, ui.dedtTintAmount, ui.dedtSaturation, ui.dedtSpeed})
        connect(edit, &CWKLineEditDouble::valueChanged, this, &frmMatchGrainPage::sltStoreParameters);
    for (CWKLineEditInt* edit : {ui.iedtSampleSize, ui.iedtNoSamples, ui.iedtDissolveWidth, ui.iedtSeed})
        connect(edit, &CWKLineEditInt::valueChanged, this, &frmMatchGrainPage::sltStoreParameters);
    connect(ui.tcedtSourceFrame, &CWKLineEditTimeCode::valueChanged, this, &frmMatchGrainPage::sltStoreParameters);
    // clicked follows a user's click but not setChecked, and activated below follows a user's
    // choice but not setCurrentIndex. Code that fills these controls therefore does not set off
    // the store slot.
    for (QCheckBox* box : {ui.chkbxAutoSampleSelection, ui.chkbxMono, ui.chkbxAnimateSmoothly})
        connect(box, &QCheckBox::clicked, this, &frmMatchGrainPage::sltStoreParameters);
    connect(ui.cboxBlendMode, qOverload<int>(&QComboBox::activated), this, &frmMatchGrainPage::sltStoreParameters);
    ui.iedtNoSamples->vSetEmitWhileDragging(true);
    ui.iedtSampleSize->vSetEmitWhileDragging(true);
    connect(
        ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmMatchGrainPage::iccboxInputClip_activated);
    connect(ui.iccboxPreviewBgClip, qOverload<int>(&QComboBox::activated), this,
        &frmMatchGrainPage::iccboxPreviewBackgroundClip_activated);
    connect(
        ui.iccboxSourceClip, qOverload<int>(&QComboBox::activated), this, &frmMatchGrainPage::sltStoreGlobalParameters);
    connect(
        ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this, &frmMatchGrainPage::sltStoreGlobalParameters);

    // With state 0 the slot reaches neither of its state branches, so it only prepares the page
    // and turns controls off. It does even that much only while the current tab's text is the one
    // it tests for.
    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    // Assigned after the state call, which hands m_eInputClip to grainpages, so the page starts on
    // clip 1 whatever that call did with it.
    m_eInputClip = 1;
    vConnectRenderButtons();
}

void frmMatchGrainPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The page knows its turn by the tab's text. If the tab is renamed or its text translated,
    // this literal has to follow, or the slot returns here each time.
    if (qstrGetCurrentTabText() != QLatin1String("Match Grain"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(0);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        grainpages::vEnterWidgetsState(this, state, project, m_eInputClip);
        // These go off before the state is looked at, so an unknown state also finds them
        // disabled.
        ui.btnTintClr->setEnabled(false);
        ui.cboxBlendMode->setEnabled(false);
        vDisableRenderControls();
        // The element type is spelled out because buttons and combo boxes have different pointer
        // types, and a braced list of mixed types gives the loop none to deduce.
        for (QWidget* control : std::initializer_list<QWidget*> {ui.btnShowSource, ui.iccboxInputClip,
                 ui.iccboxPreviewBgClip, ui.iccboxSourceClip, ui.iccboxOutputClip, ui.btnGrainPlates, ui.btnNewClip})
            control->setEnabled(false);

        // The return leaves the lambda only, but nothing follows bCallReported, so the slot ends
        // too. States 0, 1 and 4 pass this test and match neither branch below.
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        // The combo box has the last word on the input clip in this state, replacing what
        // vEnterWidgetsState was given above. An ID of 0 is kept in the member but skips the range
        // update.
        if (state == 2) {
            m_eInputClip = CW_CLIP_ID(ui.iccboxInputClip->eGetCurrentClipID());
            if (m_eInputClip != 0)
                vUpdateOutputClipRange(project);
        } else if (state == 3) {
            vShowRunControls();
        }
    });
}

void frmMatchGrainPage::sltStoreParameters()
{
}

void frmMatchGrainPage::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

void frmMatchGrainPage::sltRestoreParameters(CW_Instance)
{
}

void frmMatchGrainPage::vUpdateOutputClipRange(CW_Instance)
{
}

void frmMatchGrainPage::mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*)
{
}

void frmMatchGrainPage::mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&)
{
}

void frmMatchGrainPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
    grainpages::vRecordPointer(this, 0, x, y);
}

void frmMatchGrainPage::keyPressEvent(QKeyEvent* e)
{
    grainpages::vPageKey(this, e, true);
}

void frmMatchGrainPage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // The tab is tested again because an overlay call can come while another page is showing;
        // the warped frame is then left alone, as it is without a valid project.
        if (qstrGetCurrentTabText() == QLatin1String("Match Grain") && bIsValidInstance(project))
            vSetWarpedFrameDisplay(project, false);
    });
}

void frmMatchGrainPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}

void frmMatchGrainPage::vCheckpoint(const char* tag)
{
    CW_AutoLock(&g_mtxEngine, tag);
    ProjectManagerInstance::instance()->getInstance();
}

void frmMatchGrainPage::sltReRenderCurrentFrame()
{
    vCheckpoint("sltReRencedCurrentFrame");
}

void frmMatchGrainPage::btnRenderThis_clicked()
{
    sltStoreParameters();
    vCheckpoint("btnRenderThis_clicked");
}

void frmMatchGrainPage::btnRenderForwards_clicked()
{
    sltStoreParameters();
    vCheckpoint("btnRenderForwards_clicked");
}

void frmMatchGrainPage::btnRenderBackwards_clicked()
{
    sltStoreParameters();
    vCheckpoint("btnRenderBackwards_clicked");
}

void frmMatchGrainPage::btnPreview_toggled()
{
    grainpages::vPreviewToggled(this);
}

void frmMatchGrainPage::iccboxInputClip_activated(int selection)
{
    // Entry 0 of the list stands for importing a clip and is not a clip itself. The main window is
    // refreshed whether or not the import succeeded, since its result is not looked at, and
    // m_eInputClip is not touched here.
    if (selection == 0) {
        grainpages::bImportClip(this, "iccboxInputClip_activated");
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
        return;
    }
    grainpages::vChooseInputClip(this, ui.iccboxInputClip, m_eInputClip, "iccboxInputClip_activated");
}

void frmMatchGrainPage::iccboxPreviewBackgroundClip_activated(int selection)
{
    // Only the import entry has an effect; with any other choice the combo box itself holds the
    // selection.
    if (selection == 0)
        grainpages::bImportClip(this, "btnImportPreviewBg_clicked");
}

void frmMatchGrainPage::btnTintClr_clicked()
{
}

void frmMatchGrainPage::btnNewClip_clicked()
{
    vCheckpoint("btnNewClip_clicked");
}

void frmMatchGrainPage::btnShowSource_clicked()
{
    vCheckpoint("btnShowSource_clicked");
}

void frmMatchGrainPage::btnGrainPlates_clicked()
{
}
