/*
 * Sorts the project's clips into those listed in the answer regardless and those listed only when
 * the retain box is unticked, then records the answer for the button pressed. vInitSelectClips has
 * to run before a button is clicked, because vRecord builds its list from the two vectors filled
 * there. Save and Discard record and accept; Cancel rejects and leaves the shared choices
 * untouched.
 */
#include "frmCloseProject.h"

#include "app/ProgramState.h"
#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "velmor.h"

#include <QFileInfo>
#include <QPushButton>

frmCloseProject::frmCloseProject(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Sheet)
{
    setupUi(this);
    setWindowModality(Qt::WindowModal);
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this, &frmCloseProject::btnSave_clicked);
    connect(
        buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &frmCloseProject::btnCancel_clicked);
    connect(
        buttonBox->button(QDialogButtonBox::Discard), &QPushButton::clicked, this, &frmCloseProject::btnDSave_clicked);
}

void frmCloseProject::vInitSelectClips()
{
    CW_AutoLock(&g_mtxEngine, "SelectClips-init");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    // Emptied first so that a repeated call does not list clips twice.
    m_vecAlwaysDelete.clear();
    m_vecCachedRenders.clear();
    for (CW_CLIP_ID clip : pglGetClipList(project)) {
        const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
        if (!info)
            continue;
        // The order matters: a disposable clip is listed whatever else it is. Source clip 1
        // without a cached original lands in neither vector.
        if (info->bDisposable)
            m_vecAlwaysDelete.push_back(clip);
        else if (!info->bSourceClip)
            m_vecCachedRenders.push_back(clip);
        else if (clip != 1 || bGetOriginalClipCached(project))
            m_vecAlwaysDelete.push_back(clip);
    }
    const bool changed = bProjectHasChanged(project);
    if (changed) {
        chkbxRetain->setChecked(true);
        chkbxRetain->setEnabled(true);
    }
    const QString name = QFileInfo(qstrGetProjectName(project)).baseName();
    setWindowTitle(name);
    // A project saved as it is has nothing to save or lose: the one question left is whether
    // its cached renders stay, and closing is the answer that goes ahead.
    label->setText((changed ? hiddenLabel : hiddenLabelUnchanged)->text().arg(name));
    label_2->setVisible(changed);
    QPushButton* save = buttonBox->button(QDialogButtonBox::Save);
    QPushButton* discard = buttonBox->button(QDialogButtonBox::Discard);
    save->setVisible(changed);
    if (!changed)
        discard->setText(tr("&Close"));
    // Without changes the default is the Discard button, relabelled Close, so the answer recorded
    // is iSave 0.
    QPushButton* answer = changed ? save : discard;
    answer->setDefault(true);
    answer->setFocus();
}

void frmCloseProject::vRecord(int save)
{
    CW_AutoLock(&g_mtxEngine, "SelectClips-init");
    if (!bIsValidInstance(ProjectManagerInstance::instance()->getInstance()))
        return;
    CloseProjectChoices& choices = stctGetCloseProjectChoices();
    choices.vecClips = m_vecAlwaysDelete;
    // With clip 2 always listed and renders 4 and 5, a ticked box records 2 and bRetain true;
    // unticked, it records 2, 4, 5 and false. Ticked without renders also gives false.
    if (chkbxRetain->isChecked()) {
        choices.bRetain = !m_vecCachedRenders.empty();
    } else {
        choices.vecClips.insert(choices.vecClips.end(), m_vecCachedRenders.begin(), m_vecCachedRenders.end());
        choices.bRetain = false;
    }
    choices.iSave = save;
    choices.bRecorded = true;
}

void frmCloseProject::btnSave_clicked()
{
    vRecord(1);
    accept();
}

void frmCloseProject::btnDSave_clicked()
{
    vRecord(0);
    accept();
}

void frmCloseProject::btnCancel_clicked()
{
    reject();
}
