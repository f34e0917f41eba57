// The Layer Controls panel: the layer table and the whole-layer operations on the project.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "cwbase.h"
#include "ui_frmLayerControls.h"

#include <QDialog>

class CWKLayerTable;
class CW_LayerParameterSet;
namespace Murn {
template <typename T> class NumericParameter;
}

class frmLayerControls : public QDialog, public Ui_frmLayerControls {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE explicit frmLayerControls(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CWKLayerTable* pGetLayerTable() const { return tblLayers; }

public slots:
    // The panel refresh: buttons by the project, the worker and the page; then the table.
    void vUpdateLockIcons(CW_Instance project);
    void vUpdateLayerTable(CW_Instance project);
    virtual void sltStoreParameters();
    virtual void sltStoreGlobalParameters();
    virtual void sltRestoreParameters(CW_Instance project);
    void reject() override { }
    void sltUpdateGUI() { }

    void btnDuplicateLayer_clicked();
    void btnDeleteLayer_clicked();
    void btnDeleteContour_clicked();
    void btnAlignSurface_clicked();
    void btnLockAllLayers_clicked();
    void btnLockUnselectedLayers_clicked();
    void btnLockLayer_clicked();
    void btnDisableLayer_clicked();
    void tblLayers_layerSelectedForEdit(int layer, bool selected);
    void tblLayers_layerSelectedForRender(int layer, bool render);
    void tblLayers_layerNameChanged(int layer, QString name);
    void tblLayers_layerDepthOrderingChanged();
    void tblLayers_deleteLayerCurrentlySelectedForEdit();
    void tblLayers_duplicateLayerCurrentlySelectedForEdit();
    void tblLayers_alignSurfaceOfLayerCurrentlySelectedForEdit();
    void tblLayers_lockLayerCurrentlySelectedForEdit();
    void tblLayers_hideLayerCurrentlySelectedForEdit();
    void tblLayers_switchOnOffLayerCurrentlySelectedForEdit();
    void tblLayers_updateGUI();
    void tblLayers_updateMainGUI();

private:
    using SwitchGetter = Murn::NumericParameter<bool>* (*)(CW_LayerParameterSet*);
    // Writes the current layer's switch, given its present value, as one undo step; false
    // without a layer.
    bool bWriteSwitch(const char* tag, SwitchGetter getter, const std::function<bool(bool)>& value, float frameStep);
    // Writes the opposite of the current layer's switch at the current frame, one undo step.
    void vToggleSwitch(SwitchGetter getter);
    // Runs an engine call on the current project, reporting a failure, then redraws.
    void vRunThenRedraw(const char* tag, const std::function<void(CW_Instance)>& work);
    void vToggleLockAll(const char* tag, bool unselectedOnly);
    void vRedraw();
    void vRefresh();
    void vPanelRefresh();
    // During a refresh, buttons are switched on and off in the pending list and each is set
    // once to its final state at the end: switching one off and on again repaints the panel.
    void vEnable(QWidget* widget, bool enabled);
    void vSetIconOnce(QPushButton* button, const QString& resource);
    std::vector<std::pair<QWidget*, bool>>* m_pPendingEnables = nullptr;
};
