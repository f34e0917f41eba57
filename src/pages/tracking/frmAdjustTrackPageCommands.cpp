// The AdjustTrack page's reference-point commands: each change a user makes is one macro,
// one undo step, named as the engine's history shows it.
#include "frmAdjustTrackPage.h"

#include "TrackingPageServices.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "mainwindow/frmMain.h"

namespace {

// The next corner of the cycle lower left, upper left, upper right, lower right.
int iAtNextCorner(int corner)
{
    // The default branch serves both the lower right corner, which closes the cycle, and a value
    // outside the four, so the result is a valid corner whatever comes in.
    switch (corner) {
    case CW_CORNER_LOWER_LEFT:
        return CW_CORNER_UPPER_LEFT;
    case CW_CORNER_UPPER_LEFT:
        return CW_CORNER_UPPER_RIGHT;
    case CW_CORNER_UPPER_RIGHT:
        return CW_CORNER_LOWER_RIGHT;
    default:
        return CW_CORNER_LOWER_LEFT;
    }
}

// The current point of a valid project; false when there is none.
bool bAtCurrentPoint(CW_Instance project, int& corner, int& offset)
{
    // For an invalid project the two outputs keep whatever the caller put in them, and on a later
    // failure one or both may hold a negative number. Callers therefore test the result before
    // using either as an index.
    if (!bIsValidInstance(project))
        return false;
    corner = getCurrentReferencePointID(project);
    offset = getCurrentReferencePointOffsetID(project);
    return corner >= 0 && offset >= 0;
}

// The handlers use this as their guard: null means there is no valid project or its current
// selection yields no parameter set, and they leave before opening an undo step.
const CW_AdjustTrackParameterSet* pAtSet(CW_Instance project)
{
    return bIsValidInstance(project) ? pGetAdjustTrackParameters(project, iGetCurrentSelectionID(project)) : nullptr;
}

// Callers run this after their bCallReported block has ended, also when that block returned early,
// so a command that changed nothing still redraws. Without a main window there is nothing to
// refresh.
void vAtRefresh()
{
    if (!g_pMainWindow)
        return;
    g_pMainWindow->sltUpdateGUI();
    g_pMainWindow->sltUpdateGL();
}

} // namespace

// Works in two modes. With a macro from the caller, the changes join that macro, and the caller
// logs it and stores the states before and after. With null, the local macro takes that place and
// this method does the bookkeeping itself.
void frmAdjustTrackPage::vCreateInitialReferencePoints(CW_Instance project, CW_MacroCommand* macro)
{
    CW_MacroCommand own(QStringLiteral("CreateReferencePoints"));
    const bool ownStep = macro == nullptr;
    const CW_AdjustTrackParameterSet* set = pAtSet(project);
    if (!set)
        return;
    if (ownStep) {
        vStorePreEventTooState(project);
        macro = &own;
    }
    const unsigned int frame = uiGetFrameNumber(project);
    for (int corner = 0; corner < 4; ++corner) {
        // Corners that already have points are left alone, so a layer with points at three corners
        // gains just the fourth.
        if (set->iGetPointCount(corner) > 0)
            continue;
        float x = 0.0f;
        float y = 0.0f;
        bool failed = false;
        vGetSurfacePosition(project, corner, x, y, failed);
        // A surface without a usable position ends the loop but not the method: the points made so
        // far still have to be logged, and the stored pre-event state needs its post-event
        // counterpart.
        if (failed || x >= CW_NO_POSITION)
            break;
        const int offset = newReferencePoint(project, corner, x, y, true, macro);
        // The new point is also made the active one for its corner at this frame, since the corner
        // buttons and the Next button find points through getActiveReferencePoint.
        setActiveReferencePoint(project, frame, corner, offset, macro);
    }
    if (ownStep) {
        vLogCommand(project, macro);
        vStorePostEventTooState(project);
    }
    adjustSurfaceHomographies(project);
    // The count is read again from the same set, because the loop may have stopped before a lower
    // left point existed. Point 0 of that corner becomes current even if it was there before the
    // call.
    if (set->iGetPointCount(CW_CORNER_LOWER_LEFT) > 0)
        setCurrentReferencePoint(project, CW_CORNER_LOWER_LEFT, 0, -1);
}

// Selecting is not an edit, so no macro is opened and the undo history stays as it is. If the
// corner has no active point at the current frame, the previous current point is kept.
void frmAdjustTrackPage::vSelectCorner(const char* tag, int corner)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (pAtSet(project)) {
            const unsigned int frame = uiGetFrameNumber(project);
            const int point = getActiveReferencePoint(project, frame, corner);
            if (point != -1)
                setCurrentReferencePoint(project, corner, point, int(frame));
        }
    });
    vAtRefresh();
}

void frmAdjustTrackPage::btnUpperLeftReferencePoint_clicked()
{
    vSelectCorner("btnUpperLeftReferencePoint_clicked", CW_CORNER_UPPER_LEFT);
}

void frmAdjustTrackPage::btnUpperRightReferencePoint_clicked()
{
    vSelectCorner("btnUpperRightReferencePoint_clicked", CW_CORNER_UPPER_RIGHT);
}

void frmAdjustTrackPage::btnLowerLeftReferencePoint_clicked()
{
    vSelectCorner("btnLowerLeftReferencePoint_clicked", CW_CORNER_LOWER_LEFT);
}

void frmAdjustTrackPage::btnLowerRightReferencePoint_clicked()
{
    vSelectCorner("btnLowerRightReferencePoint_clicked", CW_CORNER_LOWER_RIGHT);
}

void frmAdjustTrackPage::btnNextReferencePoint_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNextReferencePoint_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!pAtSet(project))
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        // Without a current point the ID is negative, and the search then starts from corner 0
        // instead.
        int corner = std::max(0, getCurrentReferencePointID(project));
        // Four attempts go once round the cycle and end on the starting corner. From upper right
        // the order is lower right, lower left, upper left, upper right, so a lone active corner
        // is still found, and with none active the selection does not change.
        for (int attempt = 0; attempt < 4; ++attempt) {
            corner = iAtNextCorner(corner);
            const int point = getActiveReferencePoint(project, frame, corner);
            if (point != -1) {
                setCurrentReferencePoint(project, corner, point, int(frame));
                break;
            }
        }
    });
    vAtRefresh();
}

void frmAdjustTrackPage::vNewReferencePoint(const char* tag, const QString& macroName, bool forwards)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        int corner = -1;
        int offset = -1;
        const CW_AdjustTrackParameterSet* set = pAtSet(project);
        if (!set || !bAtCurrentPoint(project, corner, offset))
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        CW_MacroCommand macro(macroName);
        // From here on the undo step is open, so both ways out below log the macro and store the
        // post-event state. The guards above return before this point for that reason.
        vStorePreEventTooState(project);
        // The first new point clears the master frames of the points there are, in the same
        // undo step; there are four corners, however many points each has.
        if (getReferencePointFrame(project, CW_CORNER_LOWER_LEFT, 0) == -1)
            for (int c = 0; c < 4; ++c)
                for (int o = 0; o < set->iGetPointCount(c); ++o)
                    setReferencePointFrame(project, c, o, -1, &macro);
        float x = 0.0f;
        float y = 0.0f;
        bool valid = false;
        // The position is asked for at the current frame, and valid tells whether the point can be
        // used there.
        getReferencePoint(project, corner, offset, frame, x, y, valid);
        if (valid) {
            // The new point is set off from the current one so that the two do not lie on top of
            // each other: a point at (100, 50) gives a new one at (110, 60).
            x += 10.0f;
            y += 10.0f;
        } else {
            // The current point is not in use here: the new one starts on the surface's corner.
            bool failed = false;
            vGetSurfacePosition(project, corner, x, y, failed);
            if (failed || x >= CW_NO_POSITION) {
                // No point can be placed, but the macro may already hold the cleared master
                // frames, so it is logged before leaving to keep that change undoable.
                vLogCommand(project, &macro);
                vStorePostEventTooState(project);
                return;
            }
        }
        const int added = newReferencePoint(project, corner, x, y, forwards, &macro);
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
        // The new point becomes current only after the macro is logged, so the selection is not
        // part of the undo step. The value returned by newReferencePoint serves as its offset
        // within the corner.
        setCurrentReferencePoint(project, corner, added, -1);
    });
    vAtRefresh();
}

void frmAdjustTrackPage::btnNewReferencePointForwards_clicked()
{
    vNewReferencePoint("btnNewReferencePointForwards_clicked", QStringLiteral("NewReferencePointForwards"), true);
}

void frmAdjustTrackPage::btnNewReferencePointBackwards_clicked()
{
    vNewReferencePoint("btnNewReferencePointBackwards_clicked", QStringLiteral("NewReferencePointBackwards"), false);
}

void frmAdjustTrackPage::btnDeleteReferencePoint_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnDeleteReferencePoint_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        int corner = -1;
        int offset = -1;
        // Unlike the other editing commands, this one stores no pre- or post-event state itself
        // and passes no macro.
        if (!bAtCurrentPoint(project, corner, offset))
            return;
        // The engine makes the removal an undo step of its own.
        deleteReferencePoint(project, corner, offset, nullptr);
    });
    vAtRefresh();
}

void frmAdjustTrackPage::btnResetReferencePoints_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnResetReferencePoints_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!pAtSet(project))
            return;
        CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
        vStorePreEventTooState(project);
        // Deletion has to come first: the creation below skips corners that still have points.
        // Both calls share one macro, so a single undo brings the old points back, and the passed
        // macro keeps the creation from opening a step of its own.
        deleteAllReferencePoints(project, &macro);
        vCreateInitialReferencePoints(project, &macro);
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
    });
    vAtRefresh();
}

void frmAdjustTrackPage::vNudge(const char* tag, float dx, float dy)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        int corner = -1;
        int offset = -1;
        if (!bAtCurrentPoint(project, corner, offset))
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
        vStorePreEventTooState(project);
        // The reference point frames are initialised before the move and in the same macro, so
        // undoing a nudge reverts both together. The same order is used for the automatic nudge in
        // btnOptimizePosition_clicked.
        bInitialiseReferencePointFrames(project, &macro);
        moveReferencePoint(project, 0, frame, corner, offset, dx, dy, true, &macro);
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
    });
    vAtRefresh();
}

void frmAdjustTrackPage::btnNudgeUp_clicked()
{
    // Up is positive y here and down is negative. Each click moves the point by 0.1, so ten clicks
    // add up to about 1.
    vNudge("btnNudgeUp_clicked", 0.0f, 0.1f);
}

void frmAdjustTrackPage::btnNudgeDown_clicked()
{
    vNudge("btnNudgeDown_clicked", 0.0f, -0.1f);
}

void frmAdjustTrackPage::btnNudgeLeft_clicked()
{
    vNudge("btnNudgeLeft_clicked", -0.1f, 0.0f);
}

void frmAdjustTrackPage::btnNudgeRight_clicked()
{
    vNudge("btnNudgeRight_clicked", 0.1f, 0.0f);
}

void frmAdjustTrackPage::btnOptimizePosition_clicked()
{
    // Declared outside the block so that the message can be collected there and the warning shown
    // after the block has ended and the page is refreshed.
    QString failure;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnOptimizePosition_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        int corner = -1;
        int offset = -1;
        const CW_AdjustTrackParameterSet* set = pAtSet(project);
        if (!set || !bAtCurrentPoint(project, corner, offset))
            return;
        const CW_ReferencePointParameters* parameters = set->pGetPointParameters(corner, offset);
        if (!parameters)
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        const float at = float(frame);
        CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
        vStorePreEventTooState(project);
        bInitialiseReferencePointFrames(project, &macro);
        // The search region and maximum motion can vary over time, so all four are evaluated at
        // the current frame, the one where the point is to be moved.
        const bool found = autoNudgePoint(project, true, false, frame, corner, offset,
            parameters->pSearchRegionX->valueAt(at), parameters->pSearchRegionY->valueAt(at),
            parameters->pMaxMotionX->valueAt(at), parameters->pMaxMotionY->valueAt(at), &macro);
        // The macro is logged whether or not a position was found, since initialising the frames
        // may already have added to it.
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
        if (!found)
            failure = QString::fromStdString(strGetLastNudgeMessage(project));
    });
    vAtRefresh();
    if (!failure.isEmpty())
        vShowWarning(this, failure);
}

void frmAdjustTrackPage::vSetMasterFrames(const char* tag, bool all)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        int corner = -1;
        int offset = -1;
        // Setting all needs only a parameter set, while setting one needs a current point. In the
        // first case bAtCurrentPoint is not called, and both indices stay at -1.
        if (all ? !pAtSet(project) : !bAtCurrentPoint(project, corner, offset))
            return;
        CW_MacroCommand macro(QStringLiteral("btnSetMaster_clicked"));
        vStorePreEventTooState(project);
        // The current frame number becomes the master frame, so pressing the button at frame 42
        // stores 42. The pair -1, -1 stands for all points instead of a single one.
        setReferencePointFrame(project, all ? -1 : corner, all ? -1 : offset, int(uiGetFrameNumber(project)), &macro);
        // An empty macro is not logged, which avoids an undo step that would do nothing. The
        // post-event state is stored either way, to match the pre-event state above.
        if (!macro.bEmpty())
            vLogCommand(project, &macro);
        vStorePostEventTooState(project);
    });
    vAtRefresh();
}

void frmAdjustTrackPage::btnSetMaster_clicked()
{
    vSetMasterFrames("btnSetMaster_clicked", false);
}

void frmAdjustTrackPage::btnSetMasterAll_clicked()
{
    vSetMasterFrames("btnSetMasterAll_clicked", true);
}

void frmAdjustTrackPage::btnSmoothSelectedFrames_clicked()
{
    // The work is handed over whole: this handler takes no lock, opens no macro and requests no
    // refresh of its own.
    vSmoothSelectedFramesFromPage(this);
}
