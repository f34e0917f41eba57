/*
 * Connects the viewer's buttons, menus and value boxes with the shared ViewOptionsManager. The
 * typical slot stores its option there and then asks the main window's GL widget to redraw, while
 * quick stabilising and brightness also go to the engine. In the other direction the manager's
 * signals enable the bar for a valid project, make the clip box follow the displayed clip and put
 * the widgets back to their defaults. The menu choices are recognised by their translated texts,
 * so these must be the same where they are created and where they are compared.
 */
#include "ViewControls.h"

#include "ViewOptionsManager.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "curves/BackgroundColourToggler.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "viewer/frmMainGLWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

// Asked anew for each engine call rather than stored, so a project that was closed or replaced is
// not used by mistake.
CW_Instance pVcProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// An engine call for the open project, reported in the standard box when it throws.
template <class Fn> void vVcEngine(QWidget* parent, const char* tag, Fn fn)
{
    CW_AutoLock(&g_mtxEngine, tag);
    bCallReported(parent, [&] {
        // Without a valid project fn is skipped and no error is raised, so callers may use this
        // before a project is open.
        const CW_Instance project = pVcProject();
        if (bIsValidInstance(project))
            fn(project);
    });
}

} // namespace

ViewControls::ViewControls(QWidget* parent)
    : QWidget(parent)
    , m_pMatteMenu(std::make_shared<QMenu>())
    , m_pLayerMenu(std::make_shared<QMenu>())
    , m_pTangentMenu(std::make_shared<QMenu>())
    , m_pMatteGroup(std::make_shared<QActionGroup>(nullptr))
    , m_pLayerGroup(std::make_shared<QActionGroup>(nullptr))
    , m_pTangentGroup(std::make_shared<QActionGroup>(nullptr))
{
    // Creates the buttons and boxes that the rest of the constructor uses, so it has to come
    // first. The bar then stays disabled until projectChanged brings a valid project.
    setupUi(this);
    setEnabled(false);

    const std::pair<QAbstractButton*, const char*> icons[]
        = {{rgbButton, "rgb.png"}, {alphaButton, "alpha.png"}, {colouriseButton, "Colorize.png"},
            {layersButton, "Layers.png"}, {tangentsButton, "Tangents_Splines.png"}, {showSurfaceButton, "Surface.png"},
            {showGridButton, "Grid.png"}, {zoomWinButton, "ZoomWindow.png"}, {brightnessButton, "View_Brightness.png"}};
    for (const auto& [button, name] : icons)
        button->setIcon(qicnGetResourceIconSet(QLatin1String(name)));
    const QColor buttonColour = palette().color(QPalette::Button);
    const QColor windowColour = palette().color(QPalette::Window);
    // The casts give the list one element type; the buttons' own classes may differ, and a braced
    // list in a range loop cannot mix them.
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(rgbButton),
             static_cast<QAbstractButton*>(alphaButton), static_cast<QAbstractButton*>(mattesButton),
             static_cast<QAbstractButton*>(colouriseButton), static_cast<QAbstractButton*>(showOverlaysButton),
             static_cast<QAbstractButton*>(layersButton), static_cast<QAbstractButton*>(tangentsButton),
             static_cast<QAbstractButton*>(showGridButton), static_cast<QAbstractButton*>(zoomWinButton),
             static_cast<QAbstractButton*>(stabiliseButton), static_cast<QAbstractButton*>(traceButton),
             static_cast<QAbstractButton*>(previewButton), static_cast<QAbstractButton*>(brightnessButton)})
        m_vecTogglers.push_back(std::make_unique<BackgroundColourToggler>(button, buttonColour, windowColour));
    // This button is left out of the loop above because it has its own pair of blues instead of
    // the palette colours.
    m_vecTogglers.push_back(
        std::make_unique<BackgroundColourToggler>(showSurfaceButton, QColor(0, 0, 150), QColor(0, 0, 85)));

    // The connections are made before resetAllWidgets runs at the end, so a button whose state
    // changes there reports it through its slot.
    ViewOptionsManager* options = pGetViewOptionsManager();
    connect(options, &ViewOptionsManager::projectChanged, this, &ViewControls::projectChanged);
    connect(options, &ViewOptionsManager::clipChanged, this, &ViewControls::clipChanged);
    connect(options, &ViewOptionsManager::reset, this, &ViewControls::resetAllWidgets);
    connect(showGridButton, &QAbstractButton::toggled, this, &ViewControls::gridButtonToggled);
    connect(showSurfaceButton, &QAbstractButton::toggled, this, &ViewControls::surfaceButtonToggled);
    connect(showOverlaysButton, &QAbstractButton::toggled, this, &ViewControls::overlaysButtonToggled);
    connect(zoomWinButton, &QAbstractButton::toggled, this, &ViewControls::zoomWinToggled);
    connect(rgbButton, &QAbstractButton::toggled, this, &ViewControls::rgbToggled);
    connect(alphaButton, &QAbstractButton::toggled, this, &ViewControls::alphaToggled);
    connect(mattesButton, &QAbstractButton::toggled, this, &ViewControls::matteButtonToggled);
    connect(layersButton, &QAbstractButton::toggled, this, &ViewControls::layersButtonToggled);
    connect(tangentsButton, &QAbstractButton::toggled, this, &ViewControls::tangentsButtonToggled);
    connect(stabiliseButton, &QAbstractButton::toggled, this, &ViewControls::stabiliseButtonToggled);
    connect(traceButton, &QAbstractButton::toggled, this, &ViewControls::traceButtonToggled);
    connect(colouriseButton, &QAbstractButton::toggled, this, &ViewControls::colouriseButtonToggled);
    connect(previewButton, &QAbstractButton::toggled, this, &ViewControls::previewButtonToggled);
    connect(brightnessButton, &QAbstractButton::toggled, this, &ViewControls::brightnessButtonToggled);
    // QComboBox emits activated for a choice by the user and not when code sets the index, so
    // filling or following a box does not come back as a choice.
    connect(clipCombo, &QComboBox::activated, this, &ViewControls::clipComboChanged);
    connect(proxyScaleCombo, &QComboBox::activated, this, &ViewControls::proxyScaleChanged);

    for (QWidget* widget : {static_cast<QWidget*>(mattesButton), static_cast<QWidget*>(layersButton),
             static_cast<QWidget*>(tangentsButton), static_cast<QWidget*>(clipCombo),
             static_cast<QWidget*>(proxyScaleCombo)}) {
        // Each widget gets its own copy of the palette, with the button colour replaced by the
        // window colour of the same state.
        QPalette pal = widget->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Button, pal.color(group, QPalette::Window));
        widget->setPalette(pal);
    }
    m_pMatteGroup->setExclusive(true);
    // matteButtonToggled, layerSelectionChanged and tangentSelectionChanged compare against these
    // texts, so new wording must be changed in both places. The last argument marks the entry that
    // a reset checks again.
    pAddChoice(m_pMatteMenu.get(), m_pMatteGroup.get(), tr("All mattes"), false);
    pAddChoice(m_pMatteMenu.get(), m_pMatteGroup.get(), tr("Selected mattes"), true);
    pAddChoice(m_pMatteMenu.get(), m_pMatteGroup.get(), tr("Selected track mattes"), false);
    pAddChoice(m_pLayerMenu.get(), m_pLayerGroup.get(), tr("Selected layer"), false);
    pAddChoice(m_pLayerMenu.get(), m_pLayerGroup.get(), tr("All layers"), true);
    pAddChoice(m_pTangentMenu.get(), m_pTangentGroup.get(), tr("Selected tangents"), false);
    pAddChoice(m_pTangentMenu.get(), m_pTangentGroup.get(), tr("All tangents"), true);
    m_pTangentMenu->addSeparator();
    // Added to the menu but not to the group, so splines can be switched independently of the
    // choice between selected and all tangents.
    m_pSplinesAction = m_pTangentMenu->addAction(tr("Splines"));
    m_pSplinesAction->setCheckable(true);
    m_pSplinesAction->setChecked(true);
    // Checked before its signal is connected, so the slot does not run yet. Being in this list
    // makes resetAllWidgets check it again.
    m_vecDefaultActions.push_back(m_pSplinesAction);
    connect(m_pSplinesAction, &QAction::toggled, this, &ViewControls::splinesToggled);
    // A button does not take ownership of its menu; the shared pointers keep it, and the
    // destructor has to detach it.
    mattesButton->setMenu(m_pMatteMenu.get());
    layersButton->setMenu(m_pLayerMenu.get());
    tangentsButton->setMenu(m_pTangentMenu.get());
    // An action group emits triggered when the user picks an entry and not on setChecked, so
    // resetting the choices does not run these slots.
    connect(m_pMatteGroup.get(), &QActionGroup::triggered, this, &ViewControls::matteSelectionChanged);
    connect(m_pLayerGroup.get(), &QActionGroup::triggered, this, &ViewControls::layerSelectionChanged);
    connect(m_pTangentGroup.get(), &QActionGroup::triggered, this, &ViewControls::tangentSelectionChanged);

    // The limits repeat those of the clamps in colouriseOpacityChanged and brightnessValueChanged,
    // and the pairs have to stay equal.
    colouriseOpacityEdit->vSetRange(0.1, 1.0, 1);
    brightnessEdit->vSetRange(0.1, 9.9, 1);
    connect(colouriseOpacityEdit, &CWKLineEditDouble::valueChanged, this, &ViewControls::colouriseOpacityChanged);
    connect(brightnessEdit, &CWKLineEditDouble::valueChanged, this, &ViewControls::brightnessValueChanged);
    // The action is looked up by object name. With no main window or no such action, the button
    // simply gets no default action.
    if (g_pMainWindow)
        if (auto* preferences = g_pMainWindow->findChild<QAction*>(QStringLiteral("actViewerPreferences")))
            viewerPrefsButton->setDefaultAction(preferences);
    // Comes after setDefaultAction, which copies the action's own tool tip onto the button.
    viewerPrefsButton->setToolTip(tr("Show viewer preferences"));
    resetAllWidgets();
}

// The menus hold the actions; the groups go first so that they never see a deleted action.
ViewControls::~ViewControls()
{
    // The menus are members and go before the child buttons, which the QWidget base deletes last,
    // so the buttons must let go of them here.
    mattesButton->setMenu(nullptr);
    layersButton->setMenu(nullptr);
    tangentsButton->setMenu(nullptr);
    m_pMatteGroup.reset();
    m_pLayerGroup.reset();
    m_pTangentGroup.reset();
}

// The menu owns the new action, and the group makes it exclusive with its neighbours.
// m_vecDefaultActions keeps a plain pointer, valid as long as the menu lives.
QAction* ViewControls::pAddChoice(QMenu* menu, QActionGroup* group, const QString& text, bool isDefault)
{
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    group->addAction(action);
    if (isDefault) {
        action->setChecked(true);
        m_vecDefaultActions.push_back(action);
    }
    return action;
}

void ViewControls::vRedraw()
{
    // The main window or its GL widget may not exist yet, for instance when the constructor's
    // reset sets off the slots; there is then nothing to redraw.
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        bCallReported(this, [] { g_pMainWindow->pGetGLWidget()->sltUpdateGL(); });
}

void ViewControls::gridButtonToggled(bool checked)
{
    pGetViewOptionsManager()->showGrid = checked;
    vRedraw();
}

void ViewControls::surfaceButtonToggled(bool checked)
{
    pGetViewOptionsManager()->setShowSurface(checked);
    vRedraw();
}

void ViewControls::overlaysButtonToggled(bool checked)
{
    pGetViewOptionsManager()->setShowOverlays(checked);
    vRedraw();
}

void ViewControls::zoomWinToggled(bool checked)
{
    pGetViewOptionsManager()->showZoomWindows = checked;
    vRedraw();
}

// The channel switches go through applyChannelsToDisplay instead of vRedraw, with errors reported
// to the user.
void ViewControls::rgbToggled(bool checked)
{
    pGetViewOptionsManager()->showRGB = checked;
    bCallReported(this, [] { pGetViewOptionsManager()->applyChannelsToDisplay(); });
}

void ViewControls::alphaToggled(bool checked)
{
    pGetViewOptionsManager()->showAlpha = checked;
    bCallReported(this, [] { pGetViewOptionsManager()->applyChannelsToDisplay(); });
}

// Works out the matte state from the button and the checked menu entry: 0 when off, 2 for all
// mattes, 1 for selected ones. Selected track mattes also use 1 and are told apart by the extra
// flag.
void ViewControls::matteButtonToggled(bool checked)
{
    ViewOptionsManager* options = pGetViewOptionsManager();
    // Cleared up front, so changing from track mattes to another choice, or switching off, cannot
    // leave the flag behind.
    options->selectedTrackMattes = false;
    bCallReported(this, [&] {
        if (!checked) {
            options->setMatteViewState(0);
        } else {
            QAction* chosen = m_pMatteGroup->checkedAction();
            // With no entry checked the text is empty, none of the comparisons matches, and the
            // view state stays as it was.
            const QString text = chosen ? chosen->text() : QString();
            if (text == tr("All mattes")) {
                options->setMatteViewState(2);
            } else if (text == tr("Selected mattes")) {
                options->setMatteViewState(1);
            } else if (text == tr("Selected track mattes")) {
                options->setMatteViewState(1);
                options->selectedTrackMattes = true;
            }
        }
    });
    vRedraw();
}

void ViewControls::layersButtonToggled(bool checked)
{
    pGetViewOptionsManager()->setShowLayers(checked);
    vRedraw();
}

void ViewControls::tangentsButtonToggled(bool checked)
{
    pGetViewOptionsManager()->setShowTangents(checked);
    vRedraw();
}

void ViewControls::stabiliseButtonToggled(bool checked)
{
    pGetViewOptionsManager()->stabilise = checked;
    // The option above is stored even without a project, while the engine call then does nothing.
    vVcEngine(this, "stabiliseButtonToggled", [checked](CW_Instance p) { vSetQuickStabilise(p, checked); });
    vRedraw();
}

void ViewControls::traceButtonToggled(bool checked)
{
    pGetViewOptionsManager()->showTrace = checked;
    vRedraw();
}

void ViewControls::colouriseButtonToggled(bool checked)
{
    pGetViewOptionsManager()->colourise = checked;
    vRedraw();
}

void ViewControls::previewButtonToggled(bool checked)
{
    pGetViewOptionsManager()->showPreview = checked;
    vRedraw();
}

// Switching on applies the value still in the box, so a brightness of 2.0 comes back after being
// switched off. Switching off sets the four multipliers to 1.0, which leaves the picture
// unchanged.
void ViewControls::brightnessButtonToggled(bool checked)
{
    brightnessEdit->setEnabled(checked);
    if (checked) {
        brightnessValueChanged();
        return;
    }
    vVcEngine(this, "brightnessButtonToggled", [](CW_Instance p) { vSetRGBAMultipliers(p, 1.0f, 1.0f, 1.0f, 1.0f); });
    vRedraw();
}

// Passes on the button's present state, so picking an entry while mattes are off leaves them off.
// The group remembers the choice for the next time the button is switched on.
void ViewControls::matteSelectionChanged(QAction*)
{
    matteButtonToggled(mattesButton->isChecked());
}

// Whatever entry is not "Selected layer" counts as all layers; a null action counts as selected
// only.
void ViewControls::layerSelectionChanged(QAction* action)
{
    pGetViewOptionsManager()->showAllLayers = action && action->text() != tr("Selected layer");
    vRedraw();
}

void ViewControls::tangentSelectionChanged(QAction* action)
{
    pGetViewOptionsManager()->showAllTangents = action && action->text() != tr("Selected tangents");
    vRedraw();
}

void ViewControls::splinesToggled(bool checked)
{
    pGetViewOptionsManager()->showSplines = checked;
    vRedraw();
}

// Text that is no number keeps the former opacity, and values are clamped, so "2" becomes 1.0.
// toFloat expects a decimal point whatever the locale, so "0,5" is refused.
void ViewControls::colouriseOpacityChanged()
{
    bool ok = false;
    const float value = colouriseOpacityEdit->text().toFloat(&ok);
    if (ok)
        pGetViewOptionsManager()->colouriseOpacity = std::clamp(value, 0.1f, 1.0f);
    vRedraw();
}

void ViewControls::brightnessValueChanged()
{
    bool ok = false;
    const float value = brightnessEdit->text().toFloat(&ok);
    if (!ok)
        return;
    // Red, green and blue share this factor and the fourth multiplier stays at 1.0. An entry of
    // "12" is applied as 9.9.
    const float v = std::clamp(value, 0.1f, 9.9f);
    vVcEngine(this, "brightnessValueChanged", [v](CW_Instance p) { vSetRGBAMultipliers(p, v, v, v, 1.0f); });
    vRedraw();
}

void ViewControls::clipComboChanged(int)
{
    // The index argument is not used: the manager wants a clip ID, which need not equal the
    // position in the list.
    const int clip = clipCombo->eGetCurrentClipID();
    bCallReported(this, [clip] { pGetViewOptionsManager()->setClipToDisplay(clip, true); });
}

void ViewControls::proxyScaleChanged(int index)
{
    // Also rejects -1, the index a combo box has when nothing is chosen.
    if (index < 0 || index > 2)
        return;
    bCallReported(this, [index] { pGetViewOptionsManager()->setProxyScale(index); });
}

void ViewControls::clipChanged(CW_CLIP_ID clip)
{
    // Signals are held back while the box follows the manager, so the clip is not sent back as if
    // the user had chosen it.
    const QSignalBlocker blocker(clipCombo);
    clipCombo->vSetCurrentClipID(int(clip));
}

void ViewControls::vRefillClips()
{
    clipCombo->vConfigure(0, false, false, false, false, false, false, 3);
}

// An invalid project just disables the bar and leaves the boxes as they are. For a valid one the
// clips are refilled and a scale is set before the user can reach the controls.
void ViewControls::projectChanged(CW_Instance project)
{
    if (!bIsValidInstance(project)) {
        setEnabled(false);
        return;
    }
    vRefillClips();
    // Fills in the first scale only when none is chosen, so an earlier choice outlasts a change of
    // project. The blocker keeps this from being reported as a change.
    if (proxyScaleCombo->currentIndex() < 0) {
        const QSignalBlocker blocker(proxyScaleCombo);
        proxyScaleCombo->setCurrentIndex(0);
    }
    setEnabled(true);
}

// Puts the widgets back to their starting state, both from the constructor and on the manager's
// reset signal. A button emits toggled only when its state really changes, so those already at
// their default do not run their slots.
void ViewControls::resetAllWidgets()
{
    showGridButton->setChecked(false);
    showOverlaysButton->setChecked(true);
    showSurfaceButton->setChecked(false);
    zoomWinButton->setChecked(true);
    rgbButton->setChecked(true);
    alphaButton->setChecked(false);
    stabiliseButton->setChecked(false);
    traceButton->setChecked(false);
    previewButton->setChecked(true);
    brightnessButton->setChecked(false);
    // Set explicitly because unchecking a button that is already off emits nothing, and
    // brightnessButtonToggled would then not disable the box.
    brightnessEdit->setEnabled(false);
    colouriseButton->setChecked(true);
    layersButton->setChecked(true);
    tangentsButton->setChecked(true);
    colouriseOpacityEdit->setText(QStringLiteral("0.5"));
    brightnessEdit->setText(QStringLiteral("1.0"));
    // Checking a default entry unchecks the others of its exclusive group, so one call per group
    // is enough.
    for (QAction* action : m_vecDefaultActions)
        action->setChecked(true);
    vRefillClips();
}

void ViewControls::setCurrentModule(const QString& tabText)
{
    if (tabText == QLatin1String("Stabilize")) {
        // Unchecked before being disabled, so that the slot switches quick stabilising off in the
        // engine as well. Leaving this tab enables the button again but does not restore its
        // former state.
        stabiliseButton->setChecked(false);
        stabiliseButton->setEnabled(false);
    } else {
        stabiliseButton->setEnabled(true);
    }
}
