// The Warper page's mesh controls: the twelve global coefficients, the resets, the selected
// points' weights and the nudges, each one undo step; a drag or wheel gesture on an edit is
// one step too.
#include "frmWarperPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "widgets/MurnSetter.h"

#include <QEvent>
#include <QWidget>

namespace {

// Points along one side of the mesh. Point k is split row first: k = 40 is row 40 / 17 = 2, column
// 40 % 17 = 6. The mesh arrays are declared [17][17], so this number can't change alone.
constexpr int kiWmSide = 17;

CW_Instance pWmProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// Copies the mesh as it stands at frame, so that coefficients come from one fixed state while new
// values are written to the parameters. kiMeshPoints must not exceed 17 * 17, or the row index
// would leave the array.
void vWmReadMesh(CW_WarperParameterSet* w, float frame, Tam_Vector2_f mesh[17][17])
{
    for (int k = 0; k < CW_WarperParameterSet::kiMeshPoints; ++k) {
        mesh[k / kiWmSide][k % kiWmSide].x = w->apMeshX[std::size_t(k)]->valueAt(frame);
        mesh[k / kiWmSide][k % kiWmSide].y = w->apMeshY[std::size_t(k)]->valueAt(frame);
    }
}

} // namespace

// The edge terms are measured from the mesh alone and ignore twist. The default case answers for
// kiAYY and for a number outside the enum, so callers pass 0 to 11.
double frmWarperPage::dCoefficient(int term, const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*twist)[17])
{
    switch (term) {
    case kiXLA:
        return fGetWarpXLA(mesh);
    case kiXLP:
        return fGetWarpXLP(mesh);
    case kiXHA:
        return fGetWarpXHA(mesh);
    case kiXHP:
        return fGetWarpXHP(mesh);
    case kiYLA:
        return fGetWarpYLA(mesh);
    case kiYLP:
        return fGetWarpYLP(mesh);
    case kiYHA:
        return fGetWarpYHA(mesh);
    case kiYHP:
        return fGetWarpYHP(mesh);
    case kiAXX:
        return fGetWarpAXX(mesh, twist);
    case kiAXY:
        return fGetWarpAXY(mesh, twist);
    case kiAYX:
        return fGetWarpAYX(mesh, twist);
    default:
        return fGetWarpAYY(mesh, twist);
    }
}

// Keeps m_pGestureEdit at the edit whose live changes vSetCoefficient may merge. Events are only
// observed here and go on to the base class. Watched objects must be widgets, as the FocusOut case
// casts to QWidget.
bool frmWarperPage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        // Wheel turns have no closing event of their own, so further turns on the same edit keep
        // the step they have, and a turn on another edit starts afresh.
        if (watched != m_pGestureEdit) {
            m_pGestureEdit = watched;
            m_uiGestureStep = 0;
        }
        break;
    case QEvent::MouseButtonPress:
        m_pGestureEdit = watched;
        m_uiGestureStep = 0;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::Leave:
        // What comes next (a typed value, another gesture) is a step of its own.
        if (watched == m_pGestureEdit)
            m_pGestureEdit = nullptr;
        break;
    case QEvent::FocusOut:
        // A render the gesture started disables the edit for its run and takes its focus;
        // only the user's leaving ends the gesture.
        if (watched == m_pGestureEdit && static_cast<QWidget*>(watched)->isEnabled())
            m_pGestureEdit = nullptr;
        break;
    default:
        break;
    }
    return CWKControlForm::eventFilter(watched, event);
}

void frmWarperPage::vAfterMeshEdit(CW_Instance project)
{
    // Rendered before the redraw, so that the viewer can show the new result. The redraw follows
    // even when no render was made.
    vReRenderIfWanted(project);
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

// The edit runs first, and a false result ends the call with the render left alone. Unlike in
// vSetCoefficient and vSetSelectedWeight, the render is taken back whichever clip is displayed.
void frmWarperPage::vEditMesh(const char* tag, const std::function<bool(CW_Instance)>& edit)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pWmProject();
        if (!bIsValidInstance(project) || !edit(project))
            return;
        bUndoWarpSelectionCurrentFrame(project, bIsInsertWarp(project));
        vAfterMeshEdit(project);
    });
}

// Adds to each point the change of the term times the point's basis value, so hand-made offsets
// and the other terms' shares stay in the mesh. With the term at 1 and 3 typed, delta is 2, and a
// point at 4 with basis 0.5 goes to 5.
void frmWarperPage::vSetCoefficient(const char* tag, int term)
{
    // Qt knows the sender only while the slot it called is running. It is null when the slot was
    // called directly, and the change is then a step of its own.
    QObject* edit = sender();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pWmProject();
        CW_WarperParameterSet* w = pGetParameters(project);
        if (!w)
            return;
        KeyframeManager* keys = KeyframeManager::instance();
        float start = 0.0f;
        float end = 0.0f;
        vGetSetterRange(start, end);
        const bool insertWarp = bIsInsertWarp(project);
        const float t = float(uiGetFrameNumber(project));
        if (w->pOutputClip->valueAt(t) == eGetClipIDToDisplay(project))
            bUndoWarpSelectionCurrentFrame(project, insertWarp);
        Tam_Vector2_f mesh[17][17];
        vWmReadMesh(w, t, mesh);
        const bool twistTerm = term >= kiAXX;
        const auto twist = aagvec2fGetWarperMeshTwistAdjustment(project);
        const double old = dCoefficient(term, mesh, twist);
        CWKLineEditDouble* field = nullptr;
        for (const CoefficientEdit& e : arrCoefficientEdits())
            if (e.iTerm == term)
                field = e.pEdit;
        // Text that is not a number reads as 0, which takes out the term's present amount. The
        // loop above must have found a field, so arrCoefficientEdits needs an entry for each term.
        const double delta = double(field->text().toFloat()) - old;
        const auto table = twistTerm ? twist : aagvec2fGetWarperMeshBottomAdjustment(project);
        Vosk::CompositeCommand command;
        for (int k = CW_WarperParameterSet::kiMeshPoints - 1; k >= 0; --k) {
            const int i = k / kiWmSide;
            const int j = k % kiWmSide;
            const int last = kiWmSide - 1;
            double basis = 0.0;
            bool x = true;
            switch (term) {
            case kiYHA:
            case kiYHP:
                // For k = 40, so i = 2 and j = 6, the top terms read table[14][6], the bottom
                // terms table[2][6], the right terms table[10][2] and the left terms table[6][2].
                // vResetTerms uses the same index pairs and must be kept in step.
                basis = table[last - i][j].x;
                x = term == kiYHA;
                break;
            case kiYLA:
            case kiYLP:
                basis = table[i][j].x;
                x = term == kiYLA;
                break;
            case kiXHP:
            case kiXHA:
                basis = table[last - j][i].x;
                // The suffixes swap roles here: the P terms move x and the A terms move y, while
                // in the cases above A moves x.
                x = term == kiXHP;
                break;
            case kiXLP:
            case kiXLA:
                basis = table[j][i].x;
                x = term == kiXLP;
                break;
            case kiAXX:
            case kiAXY:
                basis = table[i][j].x;
                x = term == kiAXX;
                break;
            default:
                basis = table[j][i].x;
                x = term == kiAYX;
                break;
            }
            Murn::NumericParameter<float>* parameter = x ? w->apMeshX[std::size_t(k)] : w->apMeshY[std::size_t(k)];
            const float value = parameter->valueAt(t);
            // The key settings and the setter range go into this write; the resets skip them and
            // write straight at the current frame.
            bSetParameterValue<float>(parameter, float(value + basis * delta), t, keys->bGetAutokey(),
                keys->bGetUberkey(), start, end, &command);
        }
        // The live steps of one drag or wheel gesture join the step the gesture began with.
        const bool live = edit && edit == m_pGestureEdit;
        // The first live change finds step 0 and makes a new step, whose position is kept below;
        // later ones join it. If joining fails, the change becomes a new step and the gesture goes
        // on from there.
        if (!(live && m_uiGestureStep != 0 && bJoinParameterChange(project, command, m_uiGestureStep))) {
            // The step keeps the current frame: undoing it does not move to another frame.
            bMakeParameterChange(project, command, nullptr, t, true);
            m_uiGestureStep = live ? uiGetUndoHistoryPosition(project) : 0;
        }
        vAfterMeshEdit(project);
    });
}

void frmWarperPage::dedtWarpTopX_changed()
{
    vSetCoefficient("dedtWarpTopX_changed", kiYHA);
}

void frmWarperPage::dedtWarpTopY_changed()
{
    vSetCoefficient("dedtWarpTopY_changed", kiYHP);
}

void frmWarperPage::dedtWarpBottomX_changed()
{
    vSetCoefficient("dedtWarpBottomX_changed", kiYLA);
}

void frmWarperPage::dedtWarpBottomY_changed()
{
    vSetCoefficient("dedtWarpBottomY_changed", kiYLP);
}

void frmWarperPage::dedtWarpRightX_changed()
{
    vSetCoefficient("dedtWarpRightX_changed", kiXHP);
}

void frmWarperPage::dedtWarpRightY_changed()
{
    vSetCoefficient("dedtWarpRightY_changed", kiXHA);
}

void frmWarperPage::dedtWarpLeftX_changed()
{
    vSetCoefficient("dedtWarpLeftX_changed", kiXLP);
}

void frmWarperPage::dedtWarpLeftY_changed()
{
    vSetCoefficient("dedtWarpLeftY_changed", kiXLA);
}

void frmWarperPage::dedtWarpSqueezeX_changed()
{
    vSetCoefficient("dedtWarpSqueezeX_changed", kiAXX);
}

void frmWarperPage::dedtWarpSqueezeY_changed()
{
    vSetCoefficient("dedtWarpSqueezeY_changed", kiAYY);
}

void frmWarperPage::dedtWarpTwistX_changed()
{
    // Twist X changes the points' y values, and Twist Y, through kiAYX, their x values.
    vSetCoefficient("dedtWarpTwistX_changed", kiAXY);
}

void frmWarperPage::dedtWarpTwistY_changed()
{
    vSetCoefficient("dedtWarpTwistY_changed", kiAYX);
}

// Measures the twelve coefficients from one copy of the mesh, then subtracts from each point what
// the chosen group adds there. The rest stays: a point at x = 5 whose edge terms add up to 3 is
// left at 2. A step is made even if the coefficients were 0 already.
void frmWarperPage::vResetTerms(const char* tag, bool twist)
{
    vEditMesh(tag, [&](CW_Instance project) {
        CW_WarperParameterSet* w = pGetParameters(project);
        if (!w)
            return false;
        const float t = float(uiGetFrameNumber(project));
        Tam_Vector2_f mesh[17][17];
        vWmReadMesh(w, t, mesh);
        const auto T = aagvec2fGetWarperMeshTwistAdjustment(project);
        const auto B = aagvec2fGetWarperMeshBottomAdjustment(project);
        double c[12] = {};
        for (int term = 0; term < 12; ++term)
            c[term] = dCoefficient(term, mesh, T);
        const int last = kiWmSide - 1;
        Vosk::CompositeCommand command;
        for (int k = CW_WarperParameterSet::kiMeshPoints - 1; k >= 0; --k) {
            const int i = k / kiWmSide;
            const int j = k % kiWmSide;
            double x = mesh[i][j].x;
            double y = mesh[i][j].y;
            if (twist) {
                x -= c[kiAXX] * T[i][j].x + c[kiAYX] * T[j][i].x;
                y -= c[kiAXY] * T[i][j].x + c[kiAYY] * T[j][i].x;
            } else {
                x -= c[kiXLP] * B[j][i].x + c[kiXHP] * B[last - j][i].x + c[kiYLA] * B[i][j].x
                    + c[kiYHA] * B[last - i][j].x;
                y -= c[kiXLA] * B[j][i].x + c[kiXHA] * B[last - j][i].x + c[kiYLP] * B[i][j].x
                    + c[kiYHP] * B[last - i][j].x;
            }
            w->apMeshX[std::size_t(k)]->setValueAt(float(x), t, &command);
            w->apMeshY[std::size_t(k)]->setValueAt(float(y), t, &command);
        }
        bMakeParameterChange(project, command, nullptr, t, true);
        return true;
    });
}

void frmWarperPage::btnResetWarp_clicked()
{
    vResetTerms("btnResetWarp_clicked", false);
}

void frmWarperPage::btnResetTwist_clicked()
{
    vResetTerms("btnResetTwist_clicked", true);
}

// Writes 0 to the points' x and y at the current frame, which also removes offsets that no
// coefficient accounts for and that the warp and twist resets leave.
void frmWarperPage::btnResetWholeMesh_clicked()
{
    vEditMesh("btnResetWholeMesh_clicked", [&](CW_Instance project) {
        CW_WarperParameterSet* w = pGetParameters(project);
        if (!w)
            return false;
        const float t = float(uiGetFrameNumber(project));
        Vosk::CompositeCommand command;
        for (int k = CW_WarperParameterSet::kiMeshPoints - 1; k >= 0; --k) {
            w->apMeshX[std::size_t(k)]->setValueAt(0.0f, t, &command);
            w->apMeshY[std::size_t(k)]->setValueAt(0.0f, t, &command);
        }
        bMakeParameterChange(project, command, nullptr, t, true);
        return true;
    });
}

// Replaces one axis of the weight read from the selection and hands the whole pair back for the
// selected points, so the other axis goes with it. When no weight can be read nothing is written,
// yet vAfterMeshEdit still follows.
void frmWarperPage::vSetSelectedWeight(const char* tag, bool x)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pWmProject();
        CW_WarperParameterSet* w = pGetParameters(project);
        if (!w)
            return;
        if (w->pOutputClip->valueAt(float(uiGetFrameNumber(project))) == eGetClipIDToDisplay(project))
            bUndoWarpSelectionCurrentFrame(project, bIsInsertWarp(project));
        Tam_Vector2_f weight;
        if (bGetSelectedMeshPointWeight(project, true, &weight)) {
            (x ? weight.x : weight.y) = (x ? ui.dedtSelectedPointX : ui.dedtSelectedPointY)->text().toFloat();
            bSetAllSelectedMeshPointWeights(project, true, &weight);
        }
        vAfterMeshEdit(project);
    });
}

void frmWarperPage::dedtSelectedPointX_changed()
{
    vSetSelectedWeight("dedtSelectedPointX_changed", true);
}

void frmWarperPage::dedtSelectedPointY_changed()
{
    vSetSelectedWeight("dedtSelectedPointY_changed", false);
}

void frmWarperPage::btnResetSelectedMeshPoints_clicked()
{
    vEditMesh("btnResetSelectedMeshPoints_clicked", [](CW_Instance project) {
        // Relies on a default-constructed Tam_Vector2_f being (0, 0).
        const Tam_Vector2_f zero;
        bSetAllSelectedMeshPointWeights(project, true, &zero);
        return true;
    });
}

// Reports a change whatever bMoveAllSelectedMeshPoints returns, so the frame's render is taken
// back even when no point moved.
void frmWarperPage::vNudge(float dx, float dy)
{
    vEditMesh("btnNudgeUp_clicked", [&](CW_Instance project) {
        bMoveAllSelectedMeshPoints(project, bIsInsertWarp(project), dx, dy);
        return true;
    });
}

void frmWarperPage::btnNudgeUp_clicked()
{
    vNudge(0.0f, 0.1f);
}

void frmWarperPage::btnNudgeDown_clicked()
{
    vNudge(0.0f, -0.1f);
}

void frmWarperPage::btnNudgeLeft_clicked()
{
    vNudge(-0.1f, 0.0f);
}

void frmWarperPage::btnNudgeRight_clicked()
{
    vNudge(0.1f, 0.0f);
}
