/*
 * Collects a name and an optional parent for a clip and registers it with the engine when OK is
 * clicked. The OK handler trims the name, has bAcceptableName check it against the project, and
 * hands it to vCreateClip. That either derives a clip from the parent, copying its images if
 * asked, or registers a new base clip, after the template if one is set. A refused name leaves the
 * dialog open with the focus in the name field.
 */
#include "frmNewClip.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "velmor.h"

#include <algorithm>

frmNewClip::frmNewClip(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    connect(btnOK, &QPushButton::clicked, this, &frmNewClip::btnOK_clicked);
    connect(btnCancel, &QPushButton::clicked, this, &frmNewClip::btnCancel_clicked);
    connect(iccboxParentClip, qOverload<int>(&QComboBox::activated), this, &frmNewClip::iccboxParentClip_activated);
    m_eTemplateClip = 0;
}

// Copying content needs a parent to copy from. A disabled box may still be ticked, which does no
// harm because vCreateClip reads it only when there is a parent.
void frmNewClip::iccboxParentClip_activated()
{
    chkbxCopyContent->setEnabled(iccboxParentClip->eGetCurrentClipID() != 0);
}

void frmNewClip::btnCancel_clicked()
{
    hide();
}

void frmNewClip::btnOK_clicked()
{
    // Surrounding blanks would make a name the pages cannot find the clip by.
    const QString name = edtNewName->text().trimmed();
    const CW_CLIP_ID parent = CW_CLIP_ID(std::max(0, iccboxParentClip->eGetCurrentClipID()));
    CW_AutoLock(&g_mtxEngine, "");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bool refused = false;
    bCallReported(this, [&] {
        refused = !bAcceptableName(project, name);
        if (!refused)
            vCreateClip(project, name, parent);
    });
    // A refused name keeps the dialog open for another.
    if (!refused)
        hide();
}

bool frmNewClip::bAcceptableName(CW_Instance project, const QString& name)
{
    if (name.isEmpty()) {
        vShowInformation(this, tr("Please enter a name for the new clip."));
        edtNewName->setFocus();
        return false;
    }
    // The lookup needs a valid project, so without one only the empty name is refused here. An ID
    // of 0 means that no clip has the name yet.
    if (bIsValidInstance(project) && eGetClipID(project, name) != 0) {
        vShowInformation(this, tr("A clip named \"%1\" already exists.\nPlease choose another name.").arg(name));
        edtNewName->setFocus();
        edtNewName->selectAll();
        return false;
    }
    return true;
}

void frmNewClip::vCreateClip(CW_Instance project, const QString& name, CW_CLIP_ID parent)
{
    CW_ClipInfo clip;
    if (parent != 0) {
        // The parent's attributes, with the new clip's own name, files and kind: a result
        // of the project, at full resolution, with no frames yet.
        if (const CW_ClipInfo* attributes = pcstctGetClipInfo(project, parent)) {
            clip.iImageFormat = attributes->iImageFormat;
            clip.iImageType = attributes->iImageType;
            clip.iFileFormat = attributes->iFileFormat;
            clip.qstrHeaderInfo = attributes->qstrHeaderInfo;
            clip.colourspace = attributes->colourspace;
            clip.bPulldown = attributes->bPulldown;
        }
        clip.qstrFileName = name;
        clip.bSourceClip = false;
        // The new clip goes on the parent's base clip, not on the parent itself, so deriving from
        // a derived clip gives another clip on the same base. If the parent's attributes were not
        // found, the defaults of CW_ClipInfo are registered.
        const CW_CLIP_ID created = eRegisterDerivedClip(project, eGetBaseClipID(project, parent), &clip, name, false);
        // Copying needs the new clip's ID and so follows registration. An incomplete copy only
        // warns: the clip stays registered with the frames it received.
        if (chkbxCopyContent->isChecked() && !bCopyImageDataFromClipToClip(project, parent, created))
            vShowWarning(this, tr("Not every frame of \"%1\" could be copied into the new clip.")
                                   .arg(qstrGetClipName(project, parent)));
        return;
    }
    CW_BaseClipInfo base;
    // Only the base description comes from the template. The clip's own attributes keep their
    // defaults, and a template that can no longer be found gives a plain base clip.
    if (m_eTemplateClip != 0) {
        if (const CW_BaseClipInfo* model = pcstctGetBaseClipInfo(project, m_eTemplateClip)) {
            base = *model;
            base.eParentClip = m_eTemplateClip;
        }
    }
    clip.qstrFileName = name;
    clip.bSourceClip = false;
    eRegisterBaseClip(project, name, base, clip);
}
