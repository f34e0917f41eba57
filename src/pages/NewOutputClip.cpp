/*
 * Prepares the new-clip dialog for a derived or a base clip, runs it, and tells from the project's
 * last clip ID whether a clip was made.
 */
#include "NewOutputClip.h"

#include "app/ProgramState.h"
#include "clips/frmNewClip.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"

CW_CLIP_ID eRunNewOutputClipDialog(CW_Instance project, CW_CLIP_ID familyClip, CW_CLIP_ID templateClip)
{
    if (!bIsValidInstance(project))
        return 0;
    frmNewClip dialog(g_pMainWindow, {});
    const CW_CLIP_ID parent = familyClip != 0 ? eGetBaseClipID(project, familyClip) : 0;
    dialog.iccboxParentClip->vConfigure(int(familyClip), false, false, familyClip == 0, false, false, false, 3);
    dialog.iccboxParentClip->vSetCurrentClipID(int(parent));
    dialog.iccboxParentClip->setEnabled(false);
    dialog.chkbxCopyContent->setEnabled(parent != 0);
    dialog.vSetTemplateClip(familyClip == 0 ? templateClip : 0);
    dialog.edtNewName->setText(qstrGenerateUniqueClipName(project, dialog.edtNewName->text()));
    // The result of exec is not used: with a last ID of 7 before and 8 after, 8 is returned; with
    // 7 both times, 0.
    const CW_CLIP_ID before = eGetLastClipID(project);
    dialog.exec();
    const CW_CLIP_ID after = eGetLastClipID(project);
    return after != before ? after : 0;
}
