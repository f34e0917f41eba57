// The viewer's tool strip: channels, mattes, overlays, zoom windows, quick stabilise,
// trace, preview, brightness, proxy scale and the clip shown. Each control writes its
// view option and redraws; the strip follows the option record back.
#pragma once

#include "cwbase.h"
#include "ui_ViewControls.h"
#include "velmor/viewer.h"

#include <QWidget>
#include <memory>
#include <vector>

class BackgroundColourToggler;
class QAction;
class QActionGroup;
class QMenu;

class ViewControls : public QWidget, public Ui_ViewControls {
    Q_OBJECT
public:
    explicit ViewControls(QWidget* parent = nullptr);
    ~ViewControls() override;

    // The module tab's text: the stabilise button is off and disabled on "Stabilize".
    void setCurrentModule(const QString& tabText);
    QMenu* pGetMatteMenu() const { return m_pMatteMenu.get(); }
    QMenu* pGetLayerMenu() const { return m_pLayerMenu.get(); }
    QMenu* pGetTangentMenu() const { return m_pTangentMenu.get(); }

public slots:
    void gridButtonToggled(bool checked);
    void surfaceButtonToggled(bool checked);
    void overlaysButtonToggled(bool checked);
    void zoomWinToggled(bool checked);
    void rgbToggled(bool checked);
    void alphaToggled(bool checked);
    void matteButtonToggled(bool checked);
    void layersButtonToggled(bool checked);
    void tangentsButtonToggled(bool checked);
    void stabiliseButtonToggled(bool checked);
    void traceButtonToggled(bool checked);
    void colouriseButtonToggled(bool checked);
    void previewButtonToggled(bool checked);
    void brightnessButtonToggled(bool checked);
    void matteSelectionChanged(QAction* action);
    void layerSelectionChanged(QAction* action);
    void tangentSelectionChanged(QAction* action);
    void splinesToggled(bool checked);
    void colouriseOpacityChanged();
    void brightnessValueChanged();
    void clipComboChanged(int index);
    void proxyScaleChanged(int index);
    void clipChanged(CW_CLIP_ID clip);
    void projectChanged(CW_Instance project);
    void resetAllWidgets();

private:
    void vRedraw();
    void vRefillClips();
    QAction* pAddChoice(QMenu* menu, QActionGroup* group, const QString& text, bool isDefault);

    std::shared_ptr<QMenu> m_pMatteMenu;
    std::shared_ptr<QMenu> m_pLayerMenu;
    std::shared_ptr<QMenu> m_pTangentMenu;
    std::shared_ptr<QActionGroup> m_pMatteGroup;
    std::shared_ptr<QActionGroup> m_pLayerGroup;
    std::shared_ptr<QActionGroup> m_pTangentGroup;
    QAction* m_pSplinesAction = nullptr;
    std::vector<QAction*> m_vecDefaultActions;
    std::vector<std::unique_ptr<BackgroundColourToggler>> m_vecTogglers;
};
