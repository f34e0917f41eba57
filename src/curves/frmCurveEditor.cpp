/*
 * Wraps the curve editor widget editCurve as a page and passes the main window's notices and tool
 * choices on to it. A parameter set without a parent is loaded as the root and later ones are
 * added below it; m_bLoaded records whether a root is there, and child sets are shown only while
 * it is. The play position travels both ways, with m_bSyncing keeping a move from coming back as a
 * new one.
 */
#include "frmCurveEditor.h"

#include "CurveController.h"
#include "CurveEditor.h"
#include "CurveModel.h"
#include "CurveTree.h"
#include "CurveTreeItem.h"
#include "CurveTreeModel.h"
#include "CurveWindow.h"
#include "Murn.h"
#include "app/ProgramState.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>

namespace {
// Set by a run's state 3, so that only the end of that run gives the window back.
bool g_bCurveEditorHeldByRun = false;
} // namespace

// setupUi has to run first: it creates editCurve, whose model vInitialize connects to.
frmCurveEditor::frmCurveEditor(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    setupUi(this);
    vInitialize();
}

frmCurveEditor::~frmCurveEditor()
{
    // The global is cleared only when it points at this page, so destroying one page does not drop
    // another that has taken its place.
    if (g_pCurveEditor == this)
        g_pCurveEditor = nullptr;
    editCurve->clear();
}

CurveModel* frmCurveEditor::model() const
{
    return editCurve->model();
}

// Runs from the constructor and can be called again as a slot. The flag prevents a second
// connection, which would handle each play head move twice.
void frmCurveEditor::vInitialize()
{
    if (m_bConnected)
        return;
    m_bConnected = true;
    connect(model(), &CurveModel::playPositionChanged, this, &frmCurveEditor::playPositionChanged);
}

// Climbs the whole parent chain because QTabWidget puts its pages in an inner stacked widget, so
// the tab widget is not the direct parent. Without a tab widget above, the answer is false.
bool frmCurveEditor::bIsCurrentTab() const
{
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(above))
            return tabs->currentWidget() == this;
    }
    return false;
}

// The pointers are recorded in every case, even when nothing is shown. A child set that comes
// before a root is not kept for later, so the root has to be announced first.
void frmCurveEditor::vSetActive(Murn::ParameterSet* parentSet, Murn::ParameterSet* set)
{
    m_pLastParentSet = parentSet;
    m_pLastSet = set;
    if (parentSet) {
        if (m_bLoaded && set)
            editCurve->addParameterSet(parentSet, set);
        return;
    }
    if (!set)
        return;
    if (m_bLoaded)
        editCurve->clear();
    editCurve->loadParameterSet(set);
    m_bLoaded = true;
}

void frmCurveEditor::vUndo(Murn::ParameterSet* set)
{
    m_pLastUndoneSet = set;
    ++m_iUndoCount;
    if (!m_bLoaded || !set)
        return;
    // The loaded root going takes the whole tree with it.
    CurveTreeModel* tree = editCurve->tree()->curveTreeModel();
    if (tree && tree->rootItem() && tree->rootItem()->parameterSet() == set) {
        editCurve->clear();
        // From here on child sets are ignored until the next root arrives.
        m_bLoaded = false;
        return;
    }
    editCurve->removeParameterSet(set);
}

// The choice is remembered even while another tab is in front, but the tree is moved to it only
// when this page is the current tab.
void frmCurveEditor::vSetSelectedParameter(Murn::ParameterWithoutType* parameter)
{
    m_pSelectedParameter = parameter;
    if (!parameter || !bIsCurrentTab())
        return;
    editCurve->tree()->revealParameter(parameter);
}

void frmCurveEditor::vRemoveParameter(Murn::ParameterWithoutType* parameter)
{
    if (!parameter)
        return;
    m_pLastRemovedParameter = parameter;
    // Drops the selection so that pGetSelectedParameter does not hand out a removed parameter.
    if (m_pSelectedParameter == parameter)
        m_pSelectedParameter = nullptr;
}

void frmCurveEditor::vForward1(bool on)
{
    editCurve->setZoomTool(on);
}

void frmCurveEditor::vForward2(bool on)
{
    editCurve->setPanTool(on);
}

void frmCurveEditor::vForward3(bool on)
{
    editCurve->setTranslateTool(on);
}

void frmCurveEditor::vForward4()
{
    if (CurveTreeModel* tree = editCurve->tree()->curveTreeModel())
        tree->refresh();
}

int frmCurveEditor::iGetToolMode() const
{
    return model()->iGetToolMode();
}

float frmCurveEditor::fGetPlayPosition() const
{
    return float(model()->playPosition());
}

void frmCurveEditor::vForward6(float frame)
{
    // The model's signal arrives inside setPlayPosition, so the flag has to be set around the
    // call; otherwise playPositionChanged would report the main window's own move back to it.
    m_bSyncing = true;
    model()->setPlayPosition(frame);
    m_bSyncing = false;
}

void frmCurveEditor::playPositionChanged(qreal x)
{
    if (m_bSyncing)
        return;
    m_bSyncing = true;
    // Rounds to the nearest frame: 41.4 gives 41 and 41.6 gives 42. Setting the rounded value can
    // raise the model's signal again, which the flag stops.
    const int frame = int(x + 0.5);
    model()->setPlayPosition(frame);
    m_bSyncing = false;
    emit sigPlayPositionChanged(frame);
}

void frmCurveEditor::sltSetWidgetsState(CWKGUI_STATE eState)
{
    if (eState == 3) {
        editCurve->setInteractive(false);
        g_bCurveEditorHeldByRun = true;
    } else if (eState == 2 && g_bCurveEditorHeldByRun) {
        editCurve->setInteractive(true);
        g_bCurveEditorHeldByRun = false;
    }
}

void frmCurveEditor::keyPressEvent(QKeyEvent* e)
{
    editCurve->keyPressEvent(e);
}

void frmCurveEditor::sltSetPlayRangeAndOffset(float start, float end, float offset)
{
    // Time code labels take no offset. Otherwise the fraction is cut off, so 100.8 becomes 100.
    model()->setFrameOffset(editCurve->window()->displayTimecode() ? 0 : int(offset));
    model()->setRangeStart(start);
    model()->setRangeEnd(end);
    editCurve->window()->viewport()->update();
}

void frmCurveEditor::sltSetDisplayTimecode(bool displayTimecode, float frameRate)
{
    editCurve->window()->setDisplayTimecode(displayTimecode, frameRate);
    // Switching time code off does not restore the offset; that takes another
    // sltSetPlayRangeAndOffset, made after this call because it reads the window's setting.
    if (displayTimecode)
        model()->setFrameOffset(0);
}

void frmCurveEditor::sltSetInterlaced(bool interlaced, bool lowerFieldFirst)
{
    model()->setInterlaced(interlaced, lowerFieldFirst);
}

void frmCurveEditor::clear()
{
    editCurve->clear();
    // Tells the controller that no node is selected now that the curves are cleared.
    editCurve->controller()->nodeSelected(nullptr);
    m_bLoaded = false;
}

void frmCurveEditor::enterEvent(QEnterEvent* event)
{
    m_bMouseInside = true;
    CWKControlForm::enterEvent(event);
}

void frmCurveEditor::leaveEvent(QEvent* event)
{
    m_bMouseInside = false;
    CWKControlForm::leaveEvent(event);
}
