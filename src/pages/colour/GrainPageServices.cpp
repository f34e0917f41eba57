/*
 * Carries out actions that the grain pages have in common, working on the page handed in. Where
 * the input clip may change, the page passes its own clip variable by reference, so a new choice
 * is already in the page when its parameters are restored. The engine work runs in callables given
 * to bCallReported; a return inside one leaves just that callable, and the code after the call is
 * still reached.
 */
#include "GrainPageServices.h"

#include "app/CWKCustomEvent.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKControlForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace grainpages {

void vPreviewToggled(CWKControlForm* page)
{
    page->sltStoreParameters();
    // Posted rather than sent, so the event is handled once control is back in the event loop; Qt
    // then owns and deletes it.
    if (g_pMainWindow)
        QCoreApplication::postEvent(g_pMainWindow, new CWKCustomEvent(2000));
}

void vRecordPointer(CWKControlForm* page, CW_CLIP_ID clip, float x, float y)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // Recorded ahead of the project check, so the position is kept even without a valid
        // project.
        page->lastPointerX = x;
        page->lastPointerY = y;
        if (!bIsValidInstance(project))
            return;
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip != 0 ? clip : eGetClipIDToDisplay(project));
        // On such a clip a y of 540 is recorded as 270; x is never scaled.
        if (base && (base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST))
            page->lastPointerY = y * 0.5f;
    });
}

void vQueryRenderRange(CWKControlForm* page, bool forwards)
{
    page->sltStoreParameters();
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, forwards ? "btnRenderForwards_clicked" : "btnRenderBackwards_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project) || !bIsEventAllowed(project, kiEventRenderRange))
            return;
        if (forwards)
            uiGetLastFrameSelectionOccurs(project);
        else
            uiGetFirstFrameSelectionOccurs(project);
    });
}

void vChooseInputClip(CWKControlForm* page, const CWKClipComboBox* combo, CW_CLIP_ID& inputClip, const char* tag)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_CLIP_ID chosen = CW_CLIP_ID(combo->eGetCurrentClipID());
        // With no input clip yet, or no valid project, this is false and the choice is taken as a
        // new one.
        const bool sameFamily = inputClip != 0 && bIsValidInstance(project)
            && eGetBaseClipID(project, inputClip) == eGetBaseClipID(project, chosen);
        if (!sameFamily) {
            inputClip = chosen;
            page->sltRestoreParameters(project);
            ViewOptionsManager* options = pGetViewOptionsManager();
            options->setClipToDisplay(chosen, true);
            options->setMatteViewState(0);
            options->showAlpha = false;
            options->applyChannelsToDisplay();
        }
    });
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

bool bImportClip(CWKControlForm* page, const char* tag)
{
    if (!bRunNewProjectDialog(0, false))
        return false;
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        page->sltRestoreParameters(ProjectManagerInstance::instance()->getInstance());
    });
    return true;
}

void vPageKey(CWKControlForm* page, QKeyEvent* e, bool withF4)
{
    // Qt offers an ignored key event to the parent widget, so ignoring is the starting point for
    // keys that nothing here takes.
    e->ignore();
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // Read before the map can click a button; it gates the function keys, not the mapped ones.
        const bool keysAllowed = bIsValidInstance(project) && bIsEventAllowed(project, kiEventKeys);
        if (page->bClickMappedKey(e))
            return;
        const int key = e->key();
        const bool functionKey
            = key == Qt::Key_F2 || key == Qt::Key_F3 || key == Qt::Key_F5 || (withF4 && key == Qt::Key_F4);
        if (functionKey && keysAllowed)
            CW_AutoLock(&g_mtxEngine, "keyPressEvent");
    });
}

void vEnterWidgetsState(CWKControlForm* page, int state, CW_Instance project, CW_CLIP_ID& inputClip)
{
    if (state == 2 && bIsValidInstance(project) && bIsEventAllowed(project, kiEventKeys)) {
        // The fallback goes into the page's own variable before the restore, so the restore meets
        // clip 1 and not the unregistered ID.
        if (!bIsClipRegistered(project, inputClip))
            inputClip = 1;
        page->sltRestoreParameters(project);
    }
    // The search covers nested children and subclasses of both types; combo boxes and buttons are
    // left to the calling page.
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QCheckBox*>(control))
            control->setEnabled(false);
    }
}

} // namespace grainpages
