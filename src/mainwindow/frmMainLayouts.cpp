// frmMain: window geometry, dock state and the numbered layouts of the View menu.
#include "frmMain.h"

#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "frmProjectNotes.h"
#include "frmRenameLayout.h"
#include "preferences/frmPreferences.h"
#include "velmor.h"

#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

namespace {

QString qstrLayoutDockStateKey(int layout)
{
    return layout == 0 ? QStringLiteral("DockState") : QStringLiteral("DockState%1").arg(layout);
}

QVariant varLayoutSetting(const char* key, const QVariant& defaultValue)
{
    return pGetUserSettings()->value(QLatin1String(key), defaultValue);
}

// The place nearest to the wanted one where a window lies wholly inside the area, no larger
// than the area (a window smaller than its content's minimum grows back beyond it later).
QRect rectKeptInside(const QRect& wanted, const QRect& area)
{
    const QSize size = wanted.size().boundedTo(area.size());
    const int x = std::clamp(wanted.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int y = std::clamp(wanted.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

} // namespace

QString frmMain::qstrGetLayoutName(int index)
{
    QSettings* settings = pGetUserSettings();
    settings->beginReadArray(QStringLiteral("LayoutNames"));
    settings->setArrayIndex(index);
    const QString name = settings->value(QStringLiteral("Name")).toString();
    settings->endArray();
    if (name.trimmed().isEmpty())
        return tr("Layout %1").arg(index + 1);
    return name;
}

int frmMain::iGetCurrentLayout()
{
    return std::clamp(varLayoutSetting("Layout", 0).toInt(), 0, kiLayoutCount - 1);
}

void frmMain::sltStoreSettings()
{
    sltStoreRestoreSettings(true);
}

int frmMain::sltStoreRestoreSettings(bool store)
{
    const int layout = iGetCurrentLayout();
    const QString key = qstrLayoutDockStateKey(layout);
    if (store) {
        pGetUserSettings()->setValue(key, saveState(0));
        return 0;
    }
    vRestoreWindowGeometry();
    vRestoreDockState(unsigned(layout), key);

    return 0;
}

void frmMain::vRestoreWindowGeometry()
{
    QRect wanted(varLayoutSetting("WindowPosition", QPoint(30, 30)).toPoint(),
        varLayoutSetting("WindowSize", QSize(1024, 768)).toSize());
    // Stored on a larger screen, or on one that is gone, it still opens on this one.
    if (const QScreen* shown = screen())
        wanted = rectKeptInside(wanted, shown->availableGeometry());
    resize(wanted.size());
    move(wanted.topLeft());
    const bool fullScreen = varLayoutSetting("FullScreen", false).toBool();
    const bool maximized = varLayoutSetting("Maximized", true).toBool();
    Qt::WindowStates state = windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
    if (maximized && !fullScreen)
        state |= Qt::WindowMaximized;
    if (fullScreen)
        state |= Qt::WindowFullScreen;
    setWindowState(state);
}

bool frmMain::bRestoreDockStateBytes(const QByteArray& state)
{
    if (isVisible())
        return restoreState(state, 0);
    // A hidden window that is to open maximised or full screen keeps a copy of a restored
    // state to replay once shown; any dock moved meanwhile leaves that copy pointing at
    // deleted layout items, which the replay then reads. Restored as a normal window, the
    // state is applied once and no copy is kept.
    const Qt::WindowStates states = windowState();
    setWindowState(states & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    const bool restored = restoreState(state, 0);
    setWindowState(states);
    return restored;
}

void frmMain::vRestoreDockState(unsigned int layout, const QString& key)
{
    const QVariant stored = key.isEmpty() ? QVariant() : pGetUserSettings()->value(key);
    if (stored.isValid() && bRestoreDockStateBytes(stored.toByteArray())) {
        // Hidden, the panels have not their final sizes yet: the window checks once shown.
        if (isVisible())
            vFitDockStateToScreen(int(layout));
        return;
    }
    // Nothing stored, or nothing usable: the built-in arrangement, else the current one.
    if (layout <= 5)
        vApplyBuiltInLayout(int(layout));
}

bool frmMain::bFitsScreen(const QSize& size) const
{
    const QScreen* shown = screen();
    return !shown
        || (size.width() <= shown->availableGeometry().width() && size.height() <= shown->availableGeometry().height());
}

void frmMain::vFitDockStateToScreen(int layout)
{
    if (QLayout* own = QMainWindow::layout())
        own->activate();
    const QSize needed = minimumSizeHint();
    if (bFitsScreen(needed) || layout < 0 || layout > 5)
        return;
    // An arrangement made on a larger screen, whose panels this one cannot hold without
    // drawing them over each other, gives way to the built-in one, unless that is no smaller.
    const QByteArray arranged = saveState(0);
    vApplyBuiltInLayout(layout);
    if (!bFitsScreen(minimumSizeHint()) && minimumSizeHint().height() >= needed.height())
        bRestoreDockStateBytes(arranged);
    // The window grew to hold the arrangement it was given first.
    if (isVisible())
        vKeepWindowOnScreen();
}

void frmMain::vApplyBuiltInLayout(int layout)
{
    // Each intermediate arrangement resizes the viewer, and the picture follows each resize:
    // a layout already in place on the same screen is left as it is.
    const QSize screenArea = screen() ? screen()->availableGeometry().size() : QSize();
    if (layout == m_iBuiltInLayoutApplied && screenArea == m_sizeBuiltInLayoutScreen
        && saveState(0) == m_baBuiltInLayoutState)
        return;
    // Docks are moved one at a time, and a window would grow to fit each step on the way:
    // its minimum size is worked out once they are all in place.
    QLayout* own = QMainWindow::layout();
    const QLayout::SizeConstraint constraint = own ? own->sizeConstraint() : QLayout::SetDefaultConstraint;
    if (own)
        own->setSizeConstraint(QLayout::SetNoConstraint);
    const QList<QDockWidget*> panels = {m_pLayerControlsDock, m_pLayerPropertiesDock, m_pEdgePropertiesDock,
        m_pOverlayColoursDock, m_pKeyframeControlsDock, m_pHistogramControlsDock, m_pProxyControlsDock};
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        addToolBar(Qt::TopToolBarArea, bar);
        bar->show();
    }
    const auto place = [this](QDockWidget* dock, Qt::DockWidgetArea area, bool visible) {
        if (!dock)
            return;
        dock->setFloating(false);
        addDockWidget(area, dock);
        dock->setVisible(visible);
    };
    // Layouts 0 to 2 keep the histogram and proxy docks, 3 to 5 put the viewer's tools first.
    // Each arrangement leaves no column of panels taller than a 1080-line screen holds
    // above the Parameters dock: some panels share a place as tabs.
    const bool secondRow = layout >= 3;
    const auto side = [this, layout](QDockWidget* dock) {
        const bool histogramOrProxy = dock == m_pHistogramControlsDock || dock == m_pProxyControlsDock;
        if (dock == m_pKeyframeControlsDock)
            return Qt::LeftDockWidgetArea;
        switch (layout) {
        case 0:
            return m_mapFactoryDockAreas.value(dock, Qt::LeftDockWidgetArea);
        case 1:
        case 4:
            return histogramOrProxy ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
        case 3:
            return histogramOrProxy || dock == m_pLayerControlsDock ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
        default:
            return Qt::LeftDockWidgetArea;
        }
    };
    for (QDockWidget* dock : panels) {
        const bool visible = !(secondRow && (dock == m_pHistogramControlsDock || dock == m_pProxyControlsDock));
        place(dock, side(dock), visible);
    }
    const auto tabifyBeside = [this](QDockWidget* front, QDockWidget* behind) {
        if (!front || !behind || dockWidgetArea(front) != dockWidgetArea(behind))
            return;
        tabifyDockWidget(front, behind);
        front->raise();
    };
    if (layout % 3 == 2) {
        for (QDockWidget* dock : {m_pLayerPropertiesDock, m_pEdgePropertiesDock, m_pOverlayColoursDock})
            tabifyBeside(m_pLayerControlsDock, dock);
    } else {
        tabifyBeside(m_pEdgePropertiesDock, m_pOverlayColoursDock);
    }
    if (!secondRow)
        tabifyBeside(m_pHistogramControlsDock, m_pProxyControlsDock);
    // The parameter pages are as wide as the viewer beside its docks: below it they fit a
    // 1920-pixel screen, beside it they would not.
    place(m_pParametersDock, Qt::BottomDockWidgetArea, true);
    place(g_pProjectNotes, layout == 2 || layout == 5 ? Qt::BottomDockWidgetArea : Qt::TopDockWidgetArea,
        layout == 2 || layout == 5);
    if (own)
        own->activate();
    // A screen that cannot hold the arrangement (a laptop's) gets every side panel as a tab of
    // one column, the panel the user works in most in front.
    if (!bFitsScreen(minimumSizeHint()))
        vTabSidePanelsTogether(panels);
    if (own) {
        own->setSizeConstraint(constraint);
        own->activate();
    }
    m_iBuiltInLayoutApplied = layout;
    m_sizeBuiltInLayoutScreen = screenArea;
    m_baBuiltInLayoutState = saveState(0);
}

void frmMain::vTabSidePanelsTogether(const QList<QDockWidget*>& panels)
{
    QDockWidget* front = m_pLayerControlsDock;
    if (!front)
        return;
    const Qt::DockWidgetArea area = dockWidgetArea(front);
    for (QDockWidget* dock : panels) {
        if (!dock || dock == front || dock->isHidden())
            continue;
        if (dockWidgetArea(dock) != area)
            addDockWidget(area, dock);
        tabifyDockWidget(front, dock);
    }
    front->raise();
    // Notes below the viewer share the page row's width as its tab.
    if (g_pProjectNotes && m_pParametersDock && !g_pProjectNotes->isHidden() && !g_pProjectNotes->isFloating()
        && dockWidgetArea(g_pProjectNotes) == dockWidgetArea(m_pParametersDock)) {
        tabifyDockWidget(m_pParametersDock, g_pProjectNotes);
        m_pParametersDock->raise();
    }
    if (QLayout* own = QMainWindow::layout())
        own->activate();
}

void frmMain::vUpdateLayoutMenus()
{
    if (!m_pResetLayoutMenu)
        return;
    for (int i = 0; i < kiLayoutCount; ++i) {
        MenuView->removeAction(m_arrLayoutActions.at(size_t(i)));
        m_pResetLayoutMenu->removeAction(m_arrResetLayoutActions.at(size_t(i)));
    }
    MenuView->removeAction(m_pResetLayoutMenu->menuAction());
    const int count = frmPreferences::iGetNumberOfLayouts();
    // The layout entries follow "Default"; the rename and lock entries stay below them.
    QAction* before = m_pRenameLayoutAction && MenuView->actions().contains(m_pRenameLayoutAction)
        ? m_pRenameLayoutAction
        : nullptr;
    for (int i = 0; i < count; ++i) {
        MenuView->insertAction(before, m_arrLayoutActions.at(size_t(i)));
        m_pResetLayoutMenu->addAction(m_arrResetLayoutActions.at(size_t(i)));
    }
    MenuView->insertMenu(before, m_pResetLayoutMenu);
}

void frmMain::vUpdateLayoutIcons()
{
    const int current = iGetCurrentLayout();
    for (int i = 0; i < kiLayoutCount; ++i)
        if (QAction* action = m_arrLayoutActions.at(size_t(i)))
            action->setIcon(i == current ? m_iconCurrentLayout : m_iconLayout);
}

void frmMain::vSelectLayout(int index)
{
    index = std::clamp(index, 0, kiLayoutCount - 1);
    sltStoreRestoreSettings(true);
    pGetUserSettings()->setValue(QStringLiteral("Layout"), index);
    sltStoreRestoreSettings(false);
    vUpdateLayoutIcons();
}

void frmMain::vStepLayout(int delta)
{
    const int count = frmPreferences::iGetNumberOfLayouts();
    const int current = iGetCurrentLayout();
    vSelectLayout(((current + delta) % count + count) % count);
}

void frmMain::actNextLayout_triggered(bool)
{
    vStepLayout(+1);
}

void frmMain::actPreviousLayout_triggered(bool)
{
    vStepLayout(-1);
}

void frmMain::menuView_triggered(QAction* action)
{
    const auto found = std::find(m_arrLayoutActions.begin(), m_arrLayoutActions.end(), action);
    if (action && found != m_arrLayoutActions.end())
        vSelectLayout(int(found - m_arrLayoutActions.begin()));
}

void frmMain::menuResetLayoutTo_triggered(QAction* action)
{
    const auto found = std::find(m_arrResetLayoutActions.begin(), m_arrResetLayoutActions.end(), action);
    if (!action || found == m_arrResetLayoutActions.end())
        return;
    const int index = int(found - m_arrResetLayoutActions.begin());
    vRestoreDockState(unsigned(index), qstrLayoutDockStateKey(index));
}

void frmMain::actDefaultLayout_triggered(bool)
{
    vRestoreDockState(0, QString());
    vSelectLayout(0);
}

void frmMain::actRenameLayout_triggered(bool)
{
    const int index = iGetCurrentLayout();
    frmRenameLayout dialog(index, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = qstrGetLayoutName(index);
    m_arrLayoutActions.at(size_t(index))->setText(name);
    m_arrResetLayoutActions.at(size_t(index))->setText(name);
}

void frmMain::actLockLayout_toggled(bool lock)
{
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setMovable(!lock);
    const QDockWidget::DockWidgetFeatures abilities
        = QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        if (lock)
            dock->setFeatures(dock->features() & ~abilities);
        else
            dock->setFeatures(dock->features() | abilities);
    }
    pGetUserSettings()->setValue(QStringLiteral("LockLayouts"), lock);
}

void frmMain::actResetLayoutAllVisible_triggered(bool)
{
    CW_AutoLock lock(&g_mtxEngine, "sltHideAllControls");
    if (!bIsValidInstance(ProjectManagerInstance::instance()->getInstance()))
        return;
    menuBar()->show();
    pGetStatusBar()->show();
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->show();
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        dock->show();
}

void frmMain::actResetLayoutAllHidden_triggered(bool)
{
    CW_AutoLock lock(&g_mtxEngine, "sltHideAllControls");
    if (!bIsValidInstance(ProjectManagerInstance::instance()->getInstance()))
        return;
    pGetStatusBar()->hide();
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar->isVisible())
            bar->toggleViewAction()->trigger();
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        if (dock->isVisible())
            dock->toggleViewAction()->trigger();
}

void frmMain::vKeepWindowOnScreen()
{
    const QScreen* shown = screen();
    if (!shown || isFullScreen())
        return;
    const QRect area = shown->availableGeometry();
    if (area.contains(geometry()))
        return;
    const QRect kept = rectKeptInside(geometry(), area);
    resize(kept.size());
    move(kept.topLeft());
}

void frmMain::showEvent(QShowEvent* e)
{
    // The pages and the viewer came after the stored geometry was applied, and the window
    // grew to hold them: it opens within the screen all the same.
    if (!e->spontaneous()) {
        // Styled, the panels take their final sizes first.
        ensurePolished();
        vFitDockStateToScreen(iGetCurrentLayout());
        vKeepWindowOnScreen();
    }
    QMainWindow::showEvent(e);
}

void frmMain::moveEvent(QMoveEvent* e)
{
    if (e->pos() != e->oldPos() && !varLayoutSetting("FullScreen", false).toBool() && !isMaximized())
        pGetUserSettings()->setValue(QStringLiteral("WindowPosition"), pos());
    QWidget::moveEvent(e);
}

void frmMain::resizeEvent(QResizeEvent* e)
{
    if (e->size() != e->oldSize() && !varLayoutSetting("FullScreen", false).toBool() && !isMaximized())
        pGetUserSettings()->setValue(QStringLiteral("WindowSize"), size());
    QMainWindow::resizeEvent(e);
}

void frmMain::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange) {
        pGetUserSettings()->setValue(QStringLiteral("FullScreen"), isFullScreen());
        pGetUserSettings()->setValue(QStringLiteral("Maximized"), isMaximized());
    }
    QMainWindow::changeEvent(e);
}
