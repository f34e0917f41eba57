/*
 * Lets the user choose which clips stand in for the main clip at half and quarter resolution.
 * vUpdateGUI brings the panel in line with the project, showing the current proxies in two combo
 * boxes. Both combos pass a choice to vApplyChoice, where the scale, 1 or 2, selects the engine
 * setter. The first entry runs the import dialog and accepts only a fitting clip, while the other
 * entries set the chosen clip directly.
 */
#include "frmProxyControls.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"

#include <cstdlib>

namespace {

// Whether the clip is a proxy of the main clip at the scale: on its base, and about half
// (or a quarter of) its size.
bool bPcIsProxyOfMainClip(CW_Instance project, CW_CLIP_ID clip, int scale)
{
    // Clip 1 is the main clip and is ruled out by its ID, since it lies on base 1 as well. An ID
    // without clip information gives false, so a failed import is refused in the same way as an
    // unsuitable clip.
    const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
    return info && clip != 1 && eGetBaseClipID(project, clip) == 1 && info->iProxyResolution == scale;
}

} // namespace

frmProxyControls::frmProxyControls(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    vConnectCombos();
}

// Runs from the constructor and again from vInitialize. Qt::UniqueConnection makes the second run
// harmless; without it one choice would be applied twice and could open the import dialog twice.
void frmProxyControls::vConnectCombos()
{
    connect(iccboxProxyHalfResClip, qOverload<int>(&QComboBox::activated), this,
        &frmProxyControls::iccboxProxyHalfResClip_activated, Qt::UniqueConnection);
    connect(iccboxProxyQuarterResClip, qOverload<int>(&QComboBox::activated), this,
        &frmProxyControls::iccboxProxyQuarterResClip_activated, Qt::UniqueConnection);
}

void frmProxyControls::vInitialize()
{
    vConnectCombos();
}

void frmProxyControls::sltRestoreParameters(CW_Instance project)
{
    iccboxProxyHalfResClip->vSetCurrentClipID(int(getProxyHalfResClipID(project)));
    iccboxProxyQuarterResClip->vSetCurrentClipID(int(getProxyQuarterResClipID(project)));
}

void frmProxyControls::vUpdateGUI(CW_Instance project)
{
    CW_AutoLock(&g_mtxEngine, "vUpdateGUI");
    const bool valid = bIsValidInstance(project);
    if (valid && bIsEventAllowed(project, 54)) {
        // The panel shows itself only inside a visible parent, so a refresh does not bring it up
        // while its surroundings are hidden.
        if (!isVisible() && parentWidget() && parentWidget()->isVisible())
            show();
        sltRestoreParameters(project);
    }
    // Each control is set once to its final state: switching them off and on again at every
    // refresh repainted the panel at every frame step.
    for (QWidget* widget : {static_cast<QWidget*>(lblProxyHalfRes), static_cast<QWidget*>(iccboxProxyHalfResClip),
             static_cast<QWidget*>(lblProxyQuarterRes), static_cast<QWidget*>(iccboxProxyQuarterResClip)})
        widget->setEnabled(valid);
    // Without a valid project the combos are left disabled with their old entries, as there is
    // nothing to ask the engine for.
    if (!valid)
        return;
    iccboxProxyHalfResClip->vConfigure(0, false, false, true, false, true, false, 1);
    iccboxProxyHalfResClip->vSetCurrentClipID(int(getProxyHalfResClipID(project)));
    iccboxProxyQuarterResClip->vConfigure(0, false, false, true, false, true, false, 2);
    iccboxProxyQuarterResClip->vSetCurrentClipID(int(getProxyQuarterResClipID(project)));
}

void frmProxyControls::iccboxProxyHalfResClip_activated(int index)
{
    vApplyChoice(1, iccboxProxyHalfResClip, index);
}

void frmProxyControls::iccboxProxyQuarterResClip_activated(int index)
{
    vApplyChoice(2, iccboxProxyQuarterResClip, index);
}

// The setter is picked once here, so both scales share the code below. An index of 0 is the import
// entry; other indexes stand for clips of the project.
void frmProxyControls::vApplyChoice(int scale, CWKClipComboBox* combo, int index)
{
    auto setProxy = scale == 1 ? &setProxyHalfResClipID : &setProxyQuarterResClipID;
    if (index == 0) {
        // Read before the import, which may itself mark the project as changed. It starts as true
        // so that, if the state cannot be read, the mark is not cleared later.
        bool changedBefore = true;
        bCallReported(g_pMainWindow, [&] {
            CW_AutoLock(&g_mtxEngine, "vApplyChoice");
            const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
            changedBefore = !bIsValidInstance(project) || bProjectHasChanged(project);
        });
        if (!bRunNewProjectDialog(0, false)) {
            // Cancelled: the combo shows the proxy that stays.
            if (g_pMainWindow)
                g_pMainWindow->sltUpdateGUI();
            return;
        }
        bCallReported(g_pMainWindow, [&] {
            CW_AutoLock(&g_mtxEngine,
                scale == 1 ? "btnImportProxyHalfResClip_clicked" : "btnImportProxyQuarterResClip_clicked");
            const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
            // The dialog does not return the new clip, so it is taken to be the project's last
            // one. The project is fetched again because the dialog has run since the first look.
            const CW_CLIP_ID imported = eGetLastClipID(project);
            // A clip of another shot or size would be drawn in the main clip's place. The
            // refused clip goes again: the project stays as it was, and is saved so.
            if (!bPcIsProxyOfMainClip(project, imported, scale)) {
                // The test for an ID above 1 keeps the main clip from being deleted. The changed
                // mark is cleared only if the deletion worked and the project was unchanged
                // before, so earlier unsaved edits stay marked.
                if (imported > 1 && bDeleteClip(project, imported) && !changedBefore)
                    vSetProjectHasChanged(project, false);
                vShowInformation(g_pMainWindow,
                    (scale == 1 ? tr("The imported clip is not a half-resolution proxy of the main clip.")
                                : tr("The imported clip is not a quarter-resolution proxy of the main clip."))
                        + tr("\nA proxy must be imported with the main clip as its parent, at %1 of its size.\n"
                             "The proxy is unchanged.")
                              .arg(scale == 1 ? tr("half") : tr("a quarter")));
                // Leaves only the lambda. The sltUpdateGUI call after it still runs and sets the
                // combo back from the import entry to the proxy in force.
                return;
            }
            setProxy(project, imported);
        });
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
        return;
    }
    bCallReported(g_pMainWindow, [&] {
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        // A combo without a clip gives an ID of 0 or less, which is passed on as 0 to clear the
        // proxy.
        setProxy(project, CW_CLIP_ID(std::max(0, combo->eGetCurrentClipID())));
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}
