/*
 * Shows the project's choice between whole-spline and single-point keying in a two-entry box and
 * writes the user's pick to the engine. The engine holds the state: sltUpdateGUI reads it when the
 * panel is shown, when the project changes and when the project is gone.
 */
#include "frmKeyframeControls.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "velmor.h"
#include "widgets/CWKControlForm.h"

frmKeyframeControls::frmKeyframeControls(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    init();
}

frmKeyframeControls::frmKeyframeControls(QWidget* parent)
    : frmKeyframeControls(parent, {})
{
}

frmKeyframeControls::frmKeyframeControls()
    : frmKeyframeControls(nullptr, {})
{
}

void frmKeyframeControls::init()
{
    // A second run would add both entries again and double the connections.
    if (m_bInitialised)
        return;
    connect(ProjectManagerInstance::instance(), &ProjectManagerInstance::projectManagerChanged, this,
        &frmKeyframeControls::onProjectManagerChanged);
    // activated fires only on a user's pick, so setCurrentIndex in sltUpdateGUI does not write the
    // value back to the engine.
    connect(iccboxKeyframeOptions, qOverload<int>(&QComboBox::activated), this,
        &frmKeyframeControls::iccboxKeyframeOptions_activated);
    // The choices are the panel's own: the box is never configured, so the project's clips
    // never replace them.
    iccboxKeyframeOptions->addItem(tr("Spline"));
    // The order is fixed: index 0 is read and written as whole-spline keying, 1 as points.
    iccboxKeyframeOptions->addItem(tr("Points"));
    keyframeByEndisable(false);
    m_bInitialised = true;
}

void frmKeyframeControls::sltUpdateGUI()
{
    bCallReported(this, [this] {
        CW_AutoLock(&g_mtxEngine, "frmKeyframeControls::sltUpdateGUI");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool valid = bIsValidInstance(project);
        CWKControlForm* page = pGetCurrentControlForm();
        // Set before the return below, so that the box is also greyed out when the project has
        // gone.
        keyframeByEndisable(valid && page && page->bSupportsKeyframeableParameters());
        // Without a project there is no state to show and no engine to ask.
        if (!valid)
            return;
        CW_AutoLock(&g_mtxEngine, "frmKeyframeControls::unifiedSplineKeyframingOn");
        iccboxKeyframeOptions->setCurrentIndex(unifiedSplineKeyframing(project) ? 0 : 1);
    });
}

void frmKeyframeControls::onProjectChanged()
{
    sltUpdateGUI();
}

// The panel's own connections follow projects, not pages, so the state is read again on each
// showing.
void frmKeyframeControls::showEvent(QShowEvent* e)
{
    sltUpdateGUI();
    QDialog::showEvent(e);
}

void frmKeyframeControls::onProjectManagerChanged(CW_Instance project)
{
    if (!project) {
        sltUpdateGUI();
        return;
    }
    // The same project may be announced more than once; the unique connection keeps that to one
    // refresh per change. The panel itself is refreshed when projectChanged arrives, not here.
    if (CW_ProjectObject* object = pGetProjectObject(project))
        connect(object, &CW_ProjectObject::projectChanged, this, &frmKeyframeControls::onProjectChanged,
            Qt::UniqueConnection);
}

// Without a valid project the pick is not stored anywhere, and the next refresh with a project
// shows the engine's value.
void frmKeyframeControls::iccboxKeyframeOptions_activated(int index)
{
    bCallReported(this, [index] {
        CW_AutoLock(&g_mtxEngine, "frmKeyframeControls::setUnifiedSplineKeyframing");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (bIsValidInstance(project))
            setUnifiedSplineKeyframing(project, index == 0);
    });
}

void frmKeyframeControls::keyframeByEndisable(bool on)
{
    keyframeByLabel->setEnabled(on);
    iccboxKeyframeOptions->setEnabled(on);
}
