/*
 * Runs the import dialog and then decides whether the new clip is shown. Inside the reported call
 * the clip is looked up as the last one in the project; a half or quarter size version of clip 1
 * is filed as a proxy and not displayed, and another clip with no frame at the current position
 * brings a message instead.
 */
#include "ClipImport.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmClipPage.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"

CW_CLIP_ID bImportClip(frmClipPage* page, int dialogMode, int dialogOption)
{
    if (!bRunNewProjectDialog(CW_CLIP_ID(dialogMode), dialogOption != 0))
        return 0;
    CW_CLIP_ID newId = 0;
    bCallReported(g_pMainWindow, [&] {
        CW_AutoLock(&g_mtxEngine, "btnImportClip_clicked");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        newId = eGetLastClipID(project);
        bool show = true;
        // Clips based on clip 1 skip the range test in the other branch, even when they are not
        // proxies.
        if (eGetBaseClipID(project, newId) == 1) {
            const CW_ClipInfo* info = pcstctGetClipInfo(project, newId);
            const int kind = info ? info->iProxyResolution : 0;
            if (kind == 1 || kind == 2) {
                if (kind == 1)
                    setProxyHalfResClipID(project, newId);
                else
                    setProxyQuarterResClipID(project, newId);
                show = false;
            }
        } else if (uiGetFrameNumberWithinClip(project, newId) == 0xffffffffu) {
            vShowInformation(g_pMainWindow,
                QObject::tr("Current frame out of range of new clip.\nReverting display to previously displayed clip."));
            show = false;
        }
        if (show && page)
            pGetViewOptionsManager()->setClipToDisplay(newId, true);
    });
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
    return newId;
}
