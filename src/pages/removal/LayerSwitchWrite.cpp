/*
 * Writes one switch of the current layer under the engine lock, then redraws the view and the page
 * through the main window.
 */
#include "LayerSwitchWrite.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "widgets/MurnSetter.h"

void vWriteLayerSwitch(
    QWidget* page, bool value, const std::function<Murn::NumericParameter<bool>*(CW_Instance, int)>& pick)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // An invalid project counts as layer 0, and pick is called just for layer numbers above 0,
        // so it needs no check of its own.
        const int layer = bIsValidInstance(project) ? iGetCurrentSelectionID(project) : 0;
        if (Murn::NumericParameter<bool>* parameter = layer > 0 ? pick(project, layer) : nullptr)
            bSetParameterValueCmd<bool>(parameter, value, project);
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}
