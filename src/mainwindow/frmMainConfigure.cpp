// frmMain: the second construction phase (viewer, docks, pages, icons, layout actions) and
// the dock factory.
#include "frmMain.h"

#include "Vosk.h"
#include "app/ChoiceTables.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "clips/NewProjectDialog.h"
#include "clips/frmClipPage.h"
#include "clips/frmProxyControls.h"
#include "curves/CurveModel.h"
#include "curves/KeyframeControls.h"
#include "curves/frmCurveEditor.h"
#include "curves/frmKeyframeControls.h"
#include "pages/colour/frmAddGrainPage.h"
#include "pages/colour/frmColourPage.h"
#include "pages/colour/frmMatchGrainPage.h"
#include "pages/colour/frmRemoveGrainPage.h"
#include "pages/compositing/frmInsertPage.h"
#include "pages/compositing/frmPatchPage.h"
#include "pages/compositing/frmWarperPage.h"
#include "pages/removal/frmClosedCaptionPage.h"
#include "pages/removal/frmConcealPage.h"
#include "pages/removal/frmMarkUpPage.h"
#include "pages/removal/frmMattePage.h"
#include "pages/removal/frmRemovePage.h"
#include "pages/removal/frmSplineMattePage.h"
#include "pages/tracking/frmAdjustTrackPage.h"
#include "pages/tracking/frmLensPage.h"
#include "pages/tracking/frmStabilizePage.h"
#include "pages/tracking/frmTrackPage.h"
#include "preferences/frmPreferences.h"
#include "preferences/frmSystemPage.h"
#include "velmor.h"
#include "viewer/ViewControls.h"
#include "viewer/frmEdgeProperties.h"
#include "viewer/frmHistogramControls.h"
#include "viewer/frmLayerControls.h"
#include "viewer/frmLayerProperties.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmOverlayColours.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKRecentFilesMenu.h"

#include <QDockWidget>
#include <QScreen>
#include <QScrollArea>
#include <QResizeEvent>
#include <QScrollBar>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The parameter pages in a scroll area as large as they want to be, that asks for no more
// room than the screen can spare beside the viewer: a page taller or wider than that scrolls.
class ParametersScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // Asks for the content's full preferred size, raised where needed to its own minimum in either
    // direction, so that scroll bars stay away while the dock has room. With no content set yet it
    // falls back to Qt's default for a scroll area.
    QSize sizeHint() const override
    {
        const QWidget* pages = widget();
        return pages ? pages->sizeHint().expandedTo(pages->minimumSizeHint()) : QScrollArea::sizeHint();
    }

    // This is the hard lower bound the dock layout, and through it the window, must respect. It is
    // the content's own minimum cut down to the screen's share. With 1920 x 1040 available, the
    // cap is 1880 x 346 (1040 / 3 in whole numbers), so a page needing at least 500 x 400 reports
    // 500 x 346 and scrolls vertically.
    QSize minimumSizeHint() const override
    {
        const QWidget* pages = widget();
        if (!pages)
            return QScrollArea::minimumSizeHint();
        QSize wanted = pages->minimumSizeHint();
        // When no screen is known, the content's minimum goes out uncapped.
        if (const QScreen* shown = screen()) {
            // Room for the viewer above and the docks' edges: the page row takes at most a
            // third of the height and the width less a margin.
            const QRect area = shown->availableGeometry();
            // boundedTo takes the smaller value for width and height separately, so a page that is
            // only too tall keeps its full minimum width.
            wanted = wanted.boundedTo(QSize(area.width() - 40, area.height() / 3));
        }
        return wanted;
    }
};

// The viewer's strip of view controls, scrolled sideways where the viewer is narrower than the
// strip (a laptop's screen beside the panels), so that it does not hold the window wider than
// the screen. The bar takes room only while it is needed.
class ViewStripScrollArea : public QScrollArea {
public:
    explicit ViewStripScrollArea(QWidget* parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The strip stretches with the area when there is room, but Qt does not shrink it below
        // its minimum size hint. That leftover width is what makes the horizontal bar appear, and
        // iStripWidth measures the same minimum.
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A fixed vertical policy makes the layout give exactly the hinted height, so the hint
        // itself must include the bar whenever the bar shows.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The height hint depends on the area's current width, which is why resizeEvent has to
    // announce a change of width that alters it.
    QSize sizeHint() const override { return QSize(iStripWidth(), iHeightAt(width())); }
    // The area may be squeezed to 120 pixels, or to the strip's own minimum if that is less: a
    // strip of 700 gives 120, one of 90 gives 90. The height is not negotiable and equals the one
    // in sizeHint.
    QSize minimumSizeHint() const override { return QSize(std::min(iStripWidth(), 120), iHeightAt(width())); }

protected:
    // Layouts keep the size hints they have read and do not ask again because a widget was
    // resized. updateGeometry makes the surrounding layout fetch the new height. The hint depends
    // on width alone, so the height change that follows does not alter it again.
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        // Narrowed past the strip, the bar appears and the area grows by its height.
        if (iHeightAt(e->size().width()) != e->size().height())
            updateGeometry();
    }

private:
    // The narrowest width at which the whole strip is visible, or 0 before a widget is set, in
    // which case no width counts as too narrow.
    int iStripWidth() const { return widget() ? widget()->minimumSizeHint().width() : 0; }
    // Gives the height the area needs at a given width. For a strip 700 wide and 30 high with a
    // bar 14 high, a width of 600 gives 44 and a width of 700 gives 30, since an exact fit needs
    // no bar.
    int iHeightAt(int width) const
    {
        const int strip = widget() ? widget()->sizeHint().height() : 0;
        return strip + (width < iStripWidth() ? horizontalScrollBar()->sizeHint().height() : 0);
    }
};

// Needs its own overload beside the one for buttons because QAction and QAbstractButton share no
// base class with setIcon. The image name is read as Latin-1, so it must stay plain ASCII or
// Latin-1 text.
void vSetConfigureIcon(QAction* action, const char* image)
{
    action->setIcon(qicnGetResourceIconSet(QLatin1String(image)));
}

void vSetConfigureIcon(QAbstractButton* button, const char* image)
{
    button->setIcon(qicnGetResourceIconSet(QLatin1String(image)));
}

} // namespace

// The bar is made on the first call and the same one is returned from then on. It starts without a
// parent, so it belongs to no widget until it is placed in one.
QStatusBar* frmMain::pGetStatusBar()
{
    if (!m_pStatusBar) {
        m_pStatusBar = new QStatusBar(nullptr);
        m_pStatusBar->setSizeGripEnabled(false);
    }
    return m_pStatusBar;
}

// Messages that arrive before the label exists are dropped, not queued. The text is set before the
// label is shown, so an old message does not flash up.
void frmMain::vShowStatusMessage(const QString& message)
{
    if (!m_pStatusLabel)
        return;
    m_pStatusLabel->setText(message);
    m_pStatusLabel->show();
}

// The text stays in the label; only its visibility changes, and the next vShowStatusMessage
// replaces the text.
void frmMain::vHideStatusMessage()
{
    if (m_pStatusLabel)
        m_pStatusLabel->hide();
}

// Runs to the end once per window; the flag set on the last line turns later calls into no-ops,
// which keeps connections, docks and pages from being doubled. The order matters: the layout
// actions and docks come before the View menu that lists them, the docks also supply the frame
// that the parameter pages are put into, and the tab widgets must exist before vCreatePages adds
// to them.
void frmMain::sltConfigureGUI()
{
    if (m_bConfigured)
        return;

    connect(m_pRecentFilesMenu, &CWKRecentFilesMenu::fileSelected, this,
        qOverload<const QString&>(&frmMain::sltFileOpenProject));
    connect(actHelp, &QAction::triggered, this, &frmMain::actHelp_activated);
    connect(actReportError, &QAction::triggered, this, &frmMain::actReportError_activated);
    vConnectImportExportAndHelpActions();
    // The lambdas drop the checked flag that triggered carries, so it cannot end up as an argument
    // of the project slots.
    connect(actFileOpenProject, &QAction::triggered, this, [this] { sltFileOpenProject(); });
    connect(actFileCloseProject, &QAction::triggered, this, [this] { sltFileCloseProject(); });
    connect(actFileNewProject, &QAction::triggered, this, [this] { sltFileNewProject(); });
    connect(actFileSave, &QAction::triggered, this, &frmMain::sltFileSaveProject);
    connect(actFileSaveProjectAs, &QAction::triggered, this, &frmMain::sltFileSaveProjectAs);
    // One slot hears about every entry chosen in the View menu. The numbered layout actions made
    // in vCreateLayoutActions get no connection of their own there.
    connect(MenuView, &QMenu::triggered, this, &frmMain::menuView_triggered);

    m_pViewerPreferences = std::make_shared<frmViewerPreferences>(this);
    vInitChoiceTables();

    for (QPushButton* button : {btnClipEnd, btnClipStart, btnNextFrame, btnPreviousFrame, btnNextKeyframe,
             btnPreviousKeyframe, btnPlayBackwards, btnPlayForwards, btnStopPlayback})
        button->setMinimumWidth(22);
    vAssignIcons();
    // The keys that stop playback are added to the action's own ones rather than replacing them.
    // Qt treats a key shared by two enabled actions in the same context as ambiguous and triggers
    // neither, so the key works only while one of the two is enabled.
    actStopRendering->setShortcuts(actStopRendering->shortcuts() + actPlayStop->shortcuts());
    for (QPushButton* button : std::initializer_list<QPushButton*> {btnRenderThis, btnRenderForwards,
             btnRenderBackwards, btnRenderNext, btnRenderPrevious, btnStopRendering, btnPreview})
        button->setMinimumWidth(22);
    btnPreview->hide();
    actSaveLayerData->setVisible(false);
    actImportLayers->setVisible(false);
    // These buttons are left with just the pictures that vAssignIcons gave them.
    for (QPushButton* button : {btnSetInPoint, btnResetInPoint, btnResetOutPoint, btnSetOutPoint})
        button->setText(QString());

    // The file name is built from the product identifier, so each product needs a resource picture
    // named after it with this ending.
    setWindowIcon(QIcon(qpixGetResourcePixmap(qstrGetProduct() + QStringLiteral("Icon.png"))));

    // These three calls depend on one another: vBuildViewMenu puts the actions from the first and
    // the toggle actions of the docks from the second into the menu, and it would use pointers not
    // yet set if it ran earlier.
    vCreateLayoutActions();
    vCreateDockWidgets();
    vBuildViewMenu();

    {
        // The engine lock covers this single update and is released at the closing brace, before
        // the viewer and the pages are built.
        CW_AutoLock lock(&g_mtxEngine, "sltSetWidgetState");
        sltUpdateGUI(0);
    }

    m_pGLWidget = new frmMainGLWidget(fmeRenderArea, this);
    // A picture's worth of room: panels that would squeeze the viewer below it are tabbed
    // together instead (the built-in layouts on a small screen).
    m_pGLWidget->setMinimumHeight(200);
    auto* renderLayout = new QVBoxLayout(fmeRenderArea);
    renderLayout->setContentsMargins(0, 0, 0, 0);
    renderLayout->setSpacing(3);
    auto* viewStrip = new ViewStripScrollArea(fmeRenderArea);
    viewStrip->setObjectName(QStringLiteral("scrlViewControls"));
    m_pViewControls = new ViewControls;
    // setWidget hands the controls, created without a parent, to the scroll area, which then owns
    // them and lets iStripWidth and iHeightAt measure them.
    viewStrip->setWidget(m_pViewControls);
    renderLayout->addWidget(viewStrip);
    renderLayout->addWidget(m_pGLWidget);

    m_pPreferences = new frmPreferences(this, {});
    g_pPreferences = m_pPreferences;
    // The preferences re-arm auto-save when they are loaded and on every OK.
    connect(m_pPreferences, &frmPreferences::autosaveChanged, this, &frmMain::vSetAutosave);
    connect(m_pPreferences, &frmPreferences::displayCacheChanged, this, &frmMain::sltApplyDisplayCache);

    auto* parameterLayout = new QHBoxLayout;
    parameterLayout->setContentsMargins(0, 0, 0, 0);
    parameterLayout->setSpacing(0);
    // On a screen too small for a page it scrolls, rather than the window growing past the
    // screen's edge.
    auto* parameterScroll = new ParametersScrollArea(g_pParametersFrame);
    parameterScroll->setObjectName(QStringLiteral("scrlParameters"));
    parameterScroll->setFrameShape(QFrame::NoFrame);
    parameterScroll->setWidgetResizable(true);
    m_pOuterTabWidget = new QTabWidget;
    m_pOuterTabWidget->setTabPosition(QTabWidget::West);
    m_pOuterTabWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The scroll area takes over the outer tab widget, so the hints in ParametersScrollArea now
    // describe the whole set of tabs, not one page.
    parameterScroll->setWidget(m_pOuterTabWidget);
    parameterLayout->addWidget(parameterScroll);
    // The frame comes from vCreateDockWidgets, where it was put empty into the Parameters dock;
    // filling it here is what gives that dock its content.
    g_pParametersFrame->setLayout(parameterLayout);
    // Tabs are nested two deep: the outer ones along the left edge choose between the parameters
    // and the curve editor, the inner ones choose the page within the parameters.
    m_pModuleTabWidget = new QTabWidget;
    m_pOuterTabWidget->addTab(m_pModuleTabWidget, tr("Parameters"));
    // Must be cleared before vCreatePages, because vAddPage records a page here only while this is
    // null.
    m_pFirstLayerPage = nullptr;

    auto* curveEditor = new frmCurveEditor(nullptr, {});
    g_pCurveEditor = curveEditor;
    curveEditor->setAutoFillBackground(true);
    // The curve editor sits in the outer tabs and does not go through vAddPage, so it is joined to
    // the window's update signal and to the frame slider by hand.
    connect(this, &frmMain::updateModuleUI, curveEditor, &CWKControlForm::sltSetWidgetsState);
    connect(sldrFrameNumber, qOverload<int, bool, int>(&CWKSlider::valueChanged), curveEditor,
        &CWKControlForm::sltInputClipRangeChanged);
    // The link runs both ways: the slider tells the editor about the clip range, and a play
    // position moved in the editor comes back as a frame change.
    connect(curveEditor, &frmCurveEditor::sigPlayPositionChanged, this, &frmMain::sltSetFrame);
    connect(curveEditor->model(), &CurveModel::updateUndoRedoGUI, this, qOverload<>(&frmMain::sltUpdateGUI));
    m_pOuterTabWidget->addTab(curveEditor, QStringLiteral("Curve Editor"));

    vCreatePages();

    m_pNewProjectDialog = std::make_shared<NewProjectDialog>(this, 0);
    actGotoProductWebsite->setText(tr("%1 &Online...").arg(qstrGetProductName(qstrGetProduct())));

    menuBar()->addSeparator();
    m_pFullScreenTitleAction = menuBar()->addAction(QStringLiteral("My Caption"));
    // Has to follow the building of the menus, as it connects to those the menu bar holds at that
    // moment; a menu added to the bar later would not switch the one-key tools off.
    vFillOneKeyTools();

    // Without a page that supports layers, the tab widget keeps the page it made current by
    // itself, which is the first one added, and this update is skipped.
    if (m_pFirstLayerPage) {
        m_pModuleTabWidget->setCurrentWidget(m_pFirstLayerPage);
        sltUpdateGUI(5);
    }
    actFinishOpenContour->setVisible(false);
    vConnectViewerServices();
    vConnectTransport();
    // After the window's own frame change, so that the strip asks about the new frame.
    connect(
        sldrFrameNumber, qOverload<int>(&QSlider::valueChanged), keyframeControlsWidget, &KeyframeControls::updateGUI);
    vConnectTools();
    // The first page became current before page changes were followed: its render buttons
    // and captions are set here.
    vConnectRenderButtonsToPage(m_pModuleTabWidget->currentWidget());
    vUpdateRenderActions();
    m_bConfigured = true;
}

// Actions and their matching buttons are given pictures separately, since the buttons do not take
// theirs from the actions. Goto_End.png, for instance, is set on both btnClipEnd and actLastFrame,
// so a changed picture name has to be changed in each place.
void frmMain::vAssignIcons()
{
    vSetConfigureIcon(btnClipEnd, "Goto_End.png");
    vSetConfigureIcon(btnClipStart, "Goto_Start.png");
    vSetConfigureIcon(btnNextFrame, "Goto_Next.png");
    vSetConfigureIcon(btnPreviousFrame, "Goto_Previous.png");
    vSetConfigureIcon(btnNextKeyframe, "Goto_NextKeyframe.png");
    vSetConfigureIcon(btnPreviousKeyframe, "Goto_PreviousKeyframe.png");
    vSetConfigureIcon(btnPlayBackwards, "Play_Backwards.png");
    vSetConfigureIcon(btnPlayForwards, "Play_Forwards.png");
    vSetConfigureIcon(btnStopPlayback, "Play_Stop.png");
    vSetConfigureIcon(btnPlayMode, "Play_PingPong.png");
    vSetConfigureIcon(btnZoomToInOutPoints, "ZoomToInOutPoints.png");
    vSetConfigureIcon(btnZoomToFullFrameRange, "ZoomToFullRange.png");

    vSetConfigureIcon(actNextFrame, "Goto_Next.png");
    vSetConfigureIcon(actNextKeyframe, "Goto_NextKeyframe.png");
    vSetConfigureIcon(actPreviousFrame, "Goto_Previous.png");
    vSetConfigureIcon(actPreviousKeyframe, "Goto_PreviousKeyframe.png");
    vSetConfigureIcon(actFirstFrame, "Goto_Start.png");
    vSetConfigureIcon(actLastFrame, "Goto_End.png");
    vSetConfigureIcon(actPlayForwards, "Play_Forwards.png");
    vSetConfigureIcon(actPlayBackwards, "Play_Backwards.png");
    vSetConfigureIcon(actPlayStop, "Play_Stop.png");
    vSetConfigureIcon(actSetInPoint, "SetInPoint.png");
    vSetConfigureIcon(actSetOutPoint, "SetOutPoint.png");
    vSetConfigureIcon(actResetInPoint, "ResetInPoint.png");
    vSetConfigureIcon(actResetOutPoint, "ResetOutPoint.png");
    vSetConfigureIcon(actZoomToInOutPoints, "ZoomToInOutPoints.png");
    vSetConfigureIcon(actZoomToFullFrameRange, "ZoomToFullRange.png");

    vSetConfigureIcon(actFileNewProject, "FileNew.png");
    vSetConfigureIcon(actFileOpenProject, "FileOpen.png");
    vSetConfigureIcon(actFileSave, "FileSave.png");

    vSetConfigureIcon(actPointerTool, "ToolPointer.png");
    vSetConfigureIcon(actInsertMode, "ToolPointerInsert.png");
    vSetConfigureIcon(actZoomTool, "ToolZoom.png");
    vSetConfigureIcon(actPanTool, "ToolHand.png");
    vSetConfigureIcon(actRotateTool, "ToolRotate.png");
    vSetConfigureIcon(actScaleTool, "ToolScale.png");
    vSetConfigureIcon(actTranslateTool, "ToolTranslate.png");
    vSetConfigureIcon(actAddXSplineLayerTool, "ToolAddXSplineLayer.png");
    vSetConfigureIcon(actAddXSplineContourTool, "ToolAddXSpline.png");
    vSetConfigureIcon(actAddBezierLayerTool, "ToolAddBezierLayer.png");
    vSetConfigureIcon(actAddBezierContourTool, "ToolAddBezierSpline.png");
    vSetConfigureIcon(actSoftConstraintTool, "ToolConstraint.png");
    // Tangent locking is a switch of its own, not one of the exclusive tools.
    actgrpTools->removeAction(actTangentsLockedMode);
    vSetConfigureIcon(actTangentsLockedMode, "TangentsLocked.png");
    // Checked only after it has left the group: inside an exclusive group, checking it would
    // uncheck the current tool.
    actTangentsLockedMode->setChecked(true);
    vSetConfigureIcon(actPointModeBoth, "ToolPointModeBoth.png");
    vSetConfigureIcon(actPointModeEdge, "ToolPointModeEdge.png");
    vSetConfigureIcon(actPointModeInner, "ToolPointModeInner.png");
    vSetConfigureIcon(actPointModeAny, "ToolPointModeAny.png");

    vSetConfigureIcon(actEditUndo, "Undo.png");
    vSetConfigureIcon(actEditRedo, "Redo.png");
    vSetConfigureIcon(actRenderThis, "Render_This.png");
    vSetConfigureIcon(actRenderForwards, "Render_Forwards.png");
    vSetConfigureIcon(actRenderBackwards, "Render_Backwards.png");
    vSetConfigureIcon(actRenderNext, "Render_Next.png");
    vSetConfigureIcon(actRenderPrevious, "Render_Previous.png");
    // Uses the same picture as actPlayStop, whose shortcuts it also takes on in sltConfigureGUI.
    vSetConfigureIcon(actStopRendering, "Play_Stop.png");
    vSetConfigureIcon(actUndoRenderThis, "UndoThis.png");
    vSetConfigureIcon(actUndoRenderAll, "UndoAll.png");
    vSetConfigureIcon(actPreview, "Preview.png");
    vSetConfigureIcon(actViewerPreferences, "ViewerPreferences.png");

    vSetConfigureIcon(btnRenderThis, "Render_This.png");
    vSetConfigureIcon(btnRenderForwards, "Render_Forwards.png");
    vSetConfigureIcon(btnRenderBackwards, "Render_Backwards.png");
    vSetConfigureIcon(btnStopRendering, "Play_Stop.png");
    vSetConfigureIcon(btnRenderNext, "Render_Next.png");
    vSetConfigureIcon(btnRenderPrevious, "Render_Previous.png");
    vSetConfigureIcon(btnPreview, "Preview.png");
    vSetConfigureIcon(actFinishClosedContour, "MenuFinishClosedContour.png");
    vSetConfigureIcon(actFinishOpenContour, "MenuFinishOpenContour.png");

    vSetConfigureIcon(btnResetInPoint, "ResetInPoint.png");
    vSetConfigureIcon(btnResetOutPoint, "ResetOutPoint.png");
    // Each set-point button shows its own picture.
    vSetConfigureIcon(btnSetInPoint, "SetInPoint.png");
    vSetConfigureIcon(btnSetOutPoint, "SetOutPoint.png");
}

// Only creates and connects the actions; apart from the reset menu's own parentage, nothing is
// placed in a menu until vBuildViewMenu. It must therefore run first.
void frmMain::vCreateLayoutActions()
{
    m_pResetLayoutMenu = new QMenu(tr("Reset Current Layout to.."), this);
    m_iconLayout = qicnGetResourceIconSet(QStringLiteral("Layout.png"));
    m_iconCurrentLayout = qicnGetResourceIconSet(QStringLiteral("CurrentLayout.png"));
    // Every layout gets two actions with the same name, one to switch to it and one in the reset
    // menu to copy from. Both arrays use the layout's index, so entry i in each refers to the same
    // layout.
    for (int i = 0; i < kiLayoutCount; ++i) {
        const QString name = qstrGetLayoutName(i);
        QAction* layout = new QAction(name, this);
        // The index counts from 0 and the key from 1, so layout 0 gets Ctrl+1 and layout 8 gets
        // Ctrl+9. A tenth would ask for Ctrl+10, which is not a key, so this scheme serves nine
        // layouts at most.
        layout->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        m_arrLayoutActions.at(size_t(i)) = layout;
        m_arrResetLayoutActions.at(size_t(i)) = new QAction(name, m_pResetLayoutMenu);
    }
    m_pNextLayoutAction = new QAction(tr("Next Layout"), this);
    m_pNextLayoutAction->setShortcut(QKeySequence(tr("Alt+X")));
    m_pNextLayoutAction->setVisible(false);
    m_pPreviousLayoutAction = new QAction(tr("Previous Layout"), this);
    m_pPreviousLayoutAction->setShortcut(QKeySequence(tr("`")));
    m_pPreviousLayoutAction->setVisible(false);
    m_pRenameLayoutAction = new QAction(tr("Rename Current Layout..."), this);
    m_pResetAllVisibleAction = new QAction(tr("All Controls Visible"), m_pResetLayoutMenu);
    m_pResetAllHiddenAction = new QAction(tr("All Controls Hidden"), m_pResetLayoutMenu);
    //: Def. Layout
    m_pDefaultLayoutAction = new QAction(tr("Default"), this);
    m_pLockLayoutAction = new QAction(tr("Lock Layout"), this);
    m_pLockLayoutAction->setCheckable(true);

    // A menu's triggered signal fires for each action in it, so this slot also hears the
    // all-visible and all-hidden actions, which have slots of their own, and has to tell them
    // apart from the layouts.
    connect(m_pResetLayoutMenu, &QMenu::triggered, this, &frmMain::menuResetLayoutTo_triggered);
    connect(m_pResetAllVisibleAction, &QAction::triggered, this, &frmMain::actResetLayoutAllVisible_triggered);
    connect(m_pResetAllHiddenAction, &QAction::triggered, this, &frmMain::actResetLayoutAllHidden_triggered);
    connect(m_pNextLayoutAction, &QAction::triggered, this, &frmMain::actNextLayout_triggered);
    connect(m_pPreviousLayoutAction, &QAction::triggered, this, &frmMain::actPreviousLayout_triggered);
    connect(m_pRenameLayoutAction, &QAction::triggered, this, &frmMain::actRenameLayout_triggered);
    connect(m_pDefaultLayoutAction, &QAction::triggered, this, &frmMain::actDefaultLayout_triggered);
    // Connected to toggled rather than triggered, so that setting the check mark from the stored
    // value in vBuildViewMenu reaches the slot as well as a click does.
    connect(m_pLockLayoutAction, &QAction::toggled, this, &frmMain::actLockLayout_toggled);
}

// Builds a panel from its meta-object, wraps it in a dock and docks it on a chosen side. A null
// sideKey means defaultArea is used as it is; any other key overrides it. The new dock comes back
// through the reference argument and the panel as the result, or null when no widget could be
// made.
QWidget* frmMain::pCreateDockPanel(const QMetaObject& panelClass, QDockWidget*& dock, const QString& title,
    const QString& objectName, const QString* sideKey, Qt::DockWidgetArea defaultArea)
{
    dock = new QDockWidget(title, this, {});
    // newInstance works only for classes whose constructor is marked Q_INVOKABLE and callable
    // without arguments here; otherwise it returns null.
    QObject* created = panelClass.newInstance();
    auto* panel = qobject_cast<QWidget*>(created);
    if (!panel) {
        // The object may exist without being a widget, and nothing else owns it then. Deleting
        // null does nothing, so both failures share this path.
        delete created;
        return nullptr;
    }
    // Qt's saveState and restoreState recognise a dock by its object name, so renaming one makes
    // its stored position unusable.
    dock->setObjectName(objectName);
    dock->setWidget(panel);
    dock->setSizePolicy(panel->sizePolicy());
    Qt::DockWidgetArea area = defaultArea;
    // The key names a product feature. If the current product lists it, in exactly this case, the
    // panel goes left; if not, or if the key is empty, it goes right. With layer_controls_onleft
    // listed, the layer controls start on the left even if defaultArea said otherwise.
    if (sideKey) {
        if (sideKey->isEmpty())
            area = Qt::RightDockWidgetArea;
        else if (qstrGetFeatures(qstrGetProduct()).contains(*sideKey, Qt::CaseSensitive))
            area = Qt::LeftDockWidgetArea;
        else
            area = Qt::RightDockWidgetArea;
    }
    addDockWidget(area, dock);
    // Remembers the side chosen here for each dock, since the user can move the dock afterwards
    // and its current area would no longer tell.
    m_mapFactoryDockAreas.insert(dock, area);
    return panel;
}

void frmMain::vCreateDockWidgets()
{
    m_pParametersDock = new QDockWidget(tr("Parameters"), this, {});
    m_pParametersDock->setObjectName(QStringLiteral("dwdgtParameters"));
    m_pParametersDock->toggleViewAction()->setText(tr("&Parameters"));
    m_pParametersDock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    addDockWidget(Qt::BottomDockWidgetArea, m_pParametersDock);
    auto* frame = new QFrame;
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    frame->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    m_pParametersDock->setWidget(frame);
    g_pParametersFrame = frame;

    const QString layerControlsKey = QStringLiteral("layer_controls_onleft");
    const QString histogramKey = QStringLiteral("histogram_controls_onleft");
    const QString layerPropertiesKey = QStringLiteral("layer_properties_onleft");
    const QString proxyKey;
    pCreateDockPanel(frmLayerControls::staticMetaObject, m_pLayerControlsDock, tr("Layer Controls"),
        QStringLiteral("dwdgtLayerControls"), &layerControlsKey, Qt::LeftDockWidgetArea);
    pCreateDockPanel(frmHistogramControls::staticMetaObject, m_pHistogramControlsDock, tr("Histogram Controls"),
        QStringLiteral("dwdgtHistogramControls"), &histogramKey, Qt::LeftDockWidgetArea);
    pCreateDockPanel(frmLayerProperties::staticMetaObject, m_pLayerPropertiesDock, tr("Layer Properties"),
        QStringLiteral("dwdgtLayerProperties"), &layerPropertiesKey, Qt::LeftDockWidgetArea);
    // Edge Properties and Overlay Colours use the key of Layer Properties, so the three start on
    // the same side whatever the product.
    pCreateDockPanel(frmEdgeProperties::staticMetaObject, m_pEdgePropertiesDock, tr("Edge Properties"),
        QStringLiteral("dwdgtEdgeProperties"), &layerPropertiesKey, Qt::LeftDockWidgetArea);
    pCreateDockPanel(frmOverlayColours::staticMetaObject, m_pOverlayColoursDock, tr("Overlay Colours"),
        QStringLiteral("dwdgtOverlayColours"), &layerPropertiesKey, Qt::LeftDockWidgetArea);
    pCreateDockPanel(frmProxyControls::staticMetaObject, m_pProxyControlsDock, tr("Proxy Clips"),
        QStringLiteral("dwdgtProxyControls"), &proxyKey, Qt::LeftDockWidgetArea);
    // The null key pins this panel to the left for every product. It is the one panel whose
    // pointer is kept from the factory's result, and the cast passes a failed creation on as null.
    m_pKeyframePanel = qobject_cast<frmKeyframeControls*>(
        pCreateDockPanel(frmKeyframeControls::staticMetaObject, m_pKeyframeControlsDock, tr("Keyframe Controls"),
            QStringLiteral("dwdgtKeyframeControls"), nullptr, Qt::LeftDockWidgetArea));
}

void frmMain::vBuildViewMenu()
{
    // Only direct children are searched, which leaves out toolbars nested inside panels. The menu
    // reflects the bars and docks that exist now, so one created later has to be added separately.
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        MenuView->addAction(bar->toggleViewAction());
    MenuView->addSeparator();
    for (QDockWidget* dock : findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        MenuView->addAction(dock->toggleViewAction());
    MenuView->addSeparator();

    sltStoreRestoreSettings(false);
    vStepLayout(0);

    MenuView->addAction(m_pNextLayoutAction);
    MenuView->addAction(m_pPreviousLayoutAction);
    MenuView->addSeparator();
    m_pResetLayoutMenu->addAction(m_pResetAllVisibleAction);
    m_pResetLayoutMenu->addAction(m_pResetAllHiddenAction);
    m_pResetLayoutMenu->addSeparator();
    MenuView->addMenu(m_pResetLayoutMenu);

    MenuView->addAction(m_pDefaultLayoutAction);
    MenuView->addAction(m_pRenameLayoutAction);
    vUpdateLayoutMenus();
    MenuView->addAction(m_pLockLayoutAction);
    // Unlocked is the default when nothing is stored. setChecked emits toggled only on a change,
    // so actLockLayout_toggled runs here just when the stored value is true.
    m_pLockLayoutAction->setChecked(pGetUserSettings()->value(QStringLiteral("LockLayouts"), false).toBool());
}

// Adds a page to the inner tabs and joins it to the window's signals. offerAsLayerPage lets the
// page compete for the starting page, and rangeConnection makes it follow the clip range of the
// frame slider.
void frmMain::vAddPage(CWKControlForm* page, const QString& caption, bool offerAsLayerPage, bool rangeConnection)
{
    page->setAutoFillBackground(true);
    // Adding the first tab makes it current at once, before the connection to currentChanged
    // below, so that page does not hear of its own selection.
    m_pModuleTabWidget->addTab(page, caption);
    connect(this, &frmMain::updateModuleUI, page, &CWKControlForm::sltSetWidgetsState);
    // Every page hears every change of tab, not just its own, so the slot can serve for leaving a
    // page as well as entering one.
    connect(m_pModuleTabWidget, &QTabWidget::currentChanged, page, &CWKControlForm::sltControlFormChanged);
    if (rangeConnection)
        connect(sldrFrameNumber, qOverload<int, bool, int>(&CWKSlider::valueChanged), page,
            &CWKControlForm::sltInputClipRangeChanged);
    // The first page that passes wins and later ones leave it alone, so the order of calls in
    // vCreatePages decides which page opens.
    if (offerAsLayerPage && !m_pFirstLayerPage && page->bSupportsLayerDisplay())
        m_pFirstLayerPage = page;
}

// The order of the calls is the order of the tabs. Remove Grain and Match Grain are never offered
// as the starting page, and only Remove, Matte, Roto and Stabilize follow the clip range.
void frmMain::vCreatePages()
{
    vAddPage(new frmSystemPage(nullptr, {}), QStringLiteral("System"), true, false);
    auto* clipPage = new frmClipPage(nullptr, {});
    // Relies on m_pViewerPreferences, which sltConfigureGUI creates well before it calls
    // vCreatePages.
    clipPage->vConnectViewerPreferences(m_pViewerPreferences);
    vAddPage(clipPage, QStringLiteral("Clip"), true, false);
    vAddPage(new frmLensPage(nullptr, {}), QStringLiteral("Lens"), true, false);
    vAddPage(new frmTrackPage(nullptr, {}), QStringLiteral("Track"), true, false);
    vAddPage(new frmAdjustTrackPage(nullptr, {}), QStringLiteral("AdjustTrack"), true, false);
    vAddPage(new frmInsertPage(nullptr, {}), QStringLiteral("Insert"), true, false);
    vAddPage(new frmPatchPage(nullptr, {}), QStringLiteral("Patch"), true, false);
    vAddPage(new frmRemovePage(nullptr, {}), QStringLiteral("Remove"), true, true);
    vAddPage(new frmMattePage(nullptr, {}), QStringLiteral("Matte"), true, true);
    vAddPage(new frmWarperPage(nullptr, {}), QStringLiteral("Warp"), true, false);
    vAddPage(new frmSplineMattePage(nullptr, {}), QStringLiteral("Roto"), true, true);
    vAddPage(new frmStabilizePage(nullptr, {}), QStringLiteral("Stabilize"), true, true);
    vAddPage(new frmAddGrainPage(nullptr, {}), QStringLiteral("Add Grain"), true, false);
    vAddPage(new frmRemoveGrainPage(nullptr, {}), QStringLiteral("Remove Grain"), false, false);
    vAddPage(new frmMatchGrainPage(nullptr, {}), QStringLiteral("Match Grain"), false, false);
    vAddPage(new frmConcealPage(nullptr, {}), QStringLiteral("Conceal"), true, false);
    vAddPage(new frmColourPage(nullptr, {}), QStringLiteral("Colour"), true, false);
    vAddPage(new frmClosedCaptionPage(nullptr, {}), QStringLiteral("Closed Caption Text"), true, false);
    vAddPage(new frmMarkUpPage(nullptr, {}), QStringLiteral("Mark-Up"), true, false);
}

// Maps single keys to tools and shows the keys in the menus. The captions are extended in place,
// so a second run would append each key again; sltConfigureGUI's guard prevents that.
void frmMain::vFillOneKeyTools()
{
    m_mapOneKeyTools.insert(QStringLiteral(" "), actPointerTool);
    m_mapOneKeyTools.insert(QStringLiteral("I"), actInsertMode);
    m_mapOneKeyTools.insert(QStringLiteral("X"), actPanTool);
    m_mapOneKeyTools.insert(QStringLiteral("Z"), actZoomTool);
    m_mapOneKeyTools.insert(QStringLiteral("W"), actRotateTool);
    m_mapOneKeyTools.insert(QStringLiteral("Q"), actTranslateTool);
    m_mapOneKeyTools.insert(QStringLiteral("E"), actScaleTool);
    // Qt menus draw the text after a tab in the shortcut column without registering a shortcut, so
    // the key is shown but not bound here. The space key is blank when trimmed, so the pointer
    // tool's text is left unchanged.
    for (auto it = m_mapOneKeyTools.cbegin(); it != m_mapOneKeyTools.cend(); ++it)
        if (!it.key().trimmed().isEmpty())
            it.value()->setText(it.value()->text() + QLatin1Char('\t') + it.key());
    for (QMenu* menu : menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        connect(menu, &QMenu::aboutToShow, this, &frmMain::disableOneKeyTools);
        connect(menu, &QMenu::aboutToHide, this, &frmMain::enableOneKeyTools);
    }
}

// Switches the one-key tools off while a menu is open and back on afterwards. m_lstOneKeyToolsOff
// holds exactly the actions this method disabled, which is what lets it leave alone those that
// were already off.
void frmMain::endisableOneKeyTools(bool enable)
{
    if (!enable) {
        // Calling this twice without an enable between, as may happen when moving from one menu to
        // the next, is harmless: a tool already off or already listed is not added again.
        for (QAction* action : std::as_const(m_mapOneKeyTools))
            if (action->isEnabled() && !m_lstOneKeyToolsOff.contains(action)) {
                m_lstOneKeyToolsOff.append(action);
                action->setEnabled(false);
            }
        return;
    }
    // Only what the menu turned off comes back: a tool off for want of a project stays off.
    for (QAction* action : std::as_const(m_lstOneKeyToolsOff))
        if (m_mapOneKeyTools.values().contains(action))
            action->setEnabled(true);
    // Emptied after each round, so that the next menu records afresh which tools were enabled when
    // it opened.
    m_lstOneKeyToolsOff.clear();
}

// Exists because aboutToShow carries no argument to pass on as the flag; enableOneKeyTools does
// the same for aboutToHide.
void frmMain::disableOneKeyTools()
{
    endisableOneKeyTools(false);
}

void frmMain::enableOneKeyTools()
{
    endisableOneKeyTools(true);
}
