/*
 * Routes keyframe work to the layer shape, the reference point, a parameter or the page's internal
 * keys, whichever m_eFocus names. getKeyframeFlags and getKeyframeTimes first bring the focus in
 * line with the engine's selection through vRefreshFocus; stepping, adding, deleting and the
 * clipboard take the focus as it stands. The edits run inside vKmReported on the project that is
 * current at that moment, and once the engine call is made they have the main window redraw its
 * marks. The auto-key, uber-key and whole-spline switches live in members that are set with or
 * without a project, and are passed to the engine only when a project is valid.
 */
#include "KeyframeManager.h"

#include "Murn.h"
#include "Vosk.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "widgets/CWKControlForm.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Made by a static initialiser, so it exists before main runs.
KeyframeManager* const g_pKeyframeManagerInstance = KeyframeManager::instance();
// One keyframe clipboard for the whole run.
Vosk::AbstractData g_KeyframeClipboard;

// Fetched anew for each operation rather than stored. The handle may be invalid, so callers test
// it with bIsValidInstance before they use it.
CW_Instance pKmProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// Without a page this gives CW_MODULE_NONE, so callers can compare the result or pass it on
// without a null test of their own.
CW_MODULE eKmModule(const CWKControlForm* page)
{
    return page ? page->eGetModule() : CW_MODULE_NONE;
}

// The engine's failures end in the standard warning box; nothing is thrown past a slot.
void vKmReported(const std::function<void()>& work)
{
    bCallReported(g_pMainWindow, work);
}

void vKmUpdateMarks()
{
    // The manager is made before main runs and is never destroyed, so it can be in use while there
    // is no main window.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateParameterKeyframes();
}
} // namespace

KeyframeManager* KeyframeManager::instance()
{
    // Never destroyed: pages and the viewer may read the switches to the very end.
    static KeyframeManager* s_pInstance = new KeyframeManager();
    return s_pInstance;
}

void KeyframeManager::initState()
{
    if (m_bInitialised)
        return;
    m_bAutokey = true;
    m_bUberkey = false;
    m_bUnifiedSplineKeyframing = false;
    m_bInitialised = true;
}

// The signal goes out even when the focus is the same as before, unlike in vRefreshFocus, which
// emits only on a difference.
void KeyframeManager::setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS focus)
{
    m_eFocus = focus;
    emit keyframeFocusChanged(focus);
}

// Null has several sources: no current page, a page that takes no parameter keyframes, no target
// function set, or the target function itself returning null. Each caller therefore has to test
// the result. The test of m_fnTarget is needed because calling an empty std::function throws.
Murn::ParameterWithoutType* KeyframeManager::pGetKeyframedParameter() const
{
    CWKControlForm* page = pGetCurrentControlForm();
    if (!page || !page->bHasKeyframedParameters() || !m_fnTarget)
        return nullptr;
    return m_fnTarget();
}

// The order of the tests is the order of precedence. On the adjust-track page a current reference
// point, with both of its IDs other than -1, wins over a selected control point, and that wins
// over the page's internal keys. When none applies the focus stays, which is how a parameter focus
// survives on a page that shows no internal keys. An invalid project changes nothing and emits
// nothing.
void KeyframeManager::vRefreshFocus(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    const CWKGUI_KEYFRAME_FOCUS before = m_eFocus;
    CWKControlForm* page = pGetCurrentControlForm();
    if (eKmModule(page) == CW_MODULE_ADJUSTTRACK && getCurrentReferencePointID(project) != -1
        && getCurrentReferencePointOffsetID(project) != -1)
        m_eFocus = CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT;
    else if (bGetControlPointSelected(project))
        m_eFocus = CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE;
    else if (page && page->showInternalKeyframes())
        m_eFocus = CWKGUI_KEYFRAME_FOCUS_INTERNAL;
    // The keyframe strip enables its buttons by the focus, so it hears of a new one at once.
    if (m_eFocus != before)
        emit keyframeFocusChanged(m_eFocus);
}

// For shape, reference point and internal keys the engine fills the array; parameter keys are
// turned into flags here. When the focus yields nothing to ask, such as no focus at all, the array
// keeps what the caller put in it, so a caller that needs zeros must clear it first.
void KeyframeManager::getKeyframeFlags(CW_Instance project, CW_KEYFRAME_TYPE* flags)
{
    // The array's length is clip 1's, which only an open project has.
    if (!flags || !bIsValidInstance(project))
        return;
    const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, 1);
    if (!clip)
        return;
    const unsigned int count = clip->uiCount;
    vRefreshFocus(project);
    CWKControlForm* page = pGetCurrentControlForm();
    switch (m_eFocus) {
    case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
        vGetLayerShapeKeyframeArray(project, flags);
        break;
    case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
        vGetLayerReferencePointKeyframeArray(project, flags);
        break;
    case CWKGUI_KEYFRAME_FOCUS_PARAMETER: {
        if (!page || !page->bHasKeyframedParameters())
            break;
        if (Murn::ParameterWithoutType* parameter = pGetKeyframedParameter()) {
            // Only frames that hold a key are written below, so the old flags have to be wiped
            // first.
            std::fill(flags, flags + count, 0);
            const unsigned int keys = parameter->uiGetKeyCount();
            for (unsigned int i = 0; i < keys; ++i) {
                // Keys may lie between frames and count for the frame they fall in: a key at 12.7
                // sets flags[12].
                const float frame = std::trunc(parameter->fGetKeyTime(i));
                // Keys can lie outside the clip, and this test keeps the write inside the array.
                // With count 100 the last index is 99, so a key at 100.2 truncates to 100 and is
                // skipped.
                if (frame >= 0.0f && frame < float(count))
                    flags[int(frame)] = 1;
            }
            break;
        }
        if (!page->showInternalKeyframes())
            break;
        m_eFocus = CWKGUI_KEYFRAME_FOCUS_INTERNAL;
        emit keyframeFocusChanged(m_eFocus);
        getInternalKeyframeArray(project, page->eGetModule(), flags);
        break;
    }
    case CWKGUI_KEYFRAME_FOCUS_INTERNAL:
        if (page)
            getInternalKeyframeArray(project, page->eGetModule(), flags);
        break;
    default:
        break;
    }
}

// Unlike getKeyframeFlags, this returns parameter key times untruncated, so a key at 12.7 stays
// 12.7, and it does not limit them to the clip's length. The result is empty without a valid
// project or when the focus has nothing to ask.
QVector<float> KeyframeManager::getKeyframeTimes()
{
    CW_AutoLock(&g_mtxEngine, "KeyframeManager::deleteAllKeyframes");
    const CW_Instance project = pKmProject();
    if (!bIsValidInstance(project))
        return {};
    vRefreshFocus(project);
    std::vector<float> times;
    switch (m_eFocus) {
    case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
        times = getLayerShapeKeyframeArray(project);
        break;
    case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
        times = getLayerReferencePointKeyframeArray(project);
        break;
    case CWKGUI_KEYFRAME_FOCUS_PARAMETER:
        if (Murn::ParameterWithoutType* parameter = pGetKeyframedParameter())
            for (unsigned int i = 0; i < parameter->uiGetKeyCount(); ++i)
                times.push_back(parameter->fGetKeyTime(i));
        break;
    case CWKGUI_KEYFRAME_FOCUS_INTERNAL:
        if (CWKControlForm* page = pGetCurrentControlForm())
            times = getInternalKeyframeArray(project, page->eGetModule());
        break;
    default:
        break;
    }
    return QVector<float>(times.begin(), times.end());
}

void KeyframeManager::getPreviousAndNextKeyframes(CW_Instance project, int& previous, int& next)
{
    if (!bIsValidInstance(project))
        return;
    // The work is done on copies, and the caller's values are written only after the switch. Each
    // early return thus leaves both of them as they came in.
    int before = previous;
    int after = next;
    switch (m_eFocus) {
    case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
        getLayerShapePreviousAndNextKeyframes(project, before, after);
        break;
    case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
        getLayerReferencePointPreviousAndNextKeyframes(project, before, after);
        break;
    case CWKGUI_KEYFRAME_FOCUS_INTERNAL: {
        CWKControlForm* page = pGetCurrentControlForm();
        if (!page)
            return;
        getInternalPreviousAndNextKeyframes(project, page->eGetModule(), before, after);
        break;
    }
    case CWKGUI_KEYFRAME_FOCUS_PARAMETER: {
        Murn::ParameterWithoutType* parameter = pGetKeyframedParameter();
        if (!parameter)
            return;
        const int keys = int(parameter->uiGetKeyCount());
        // Stays -1 when the parameter has no keys, which leads into the branch that reports none
        // on either side.
        int i = -1;
        const float frame = float(uiGetFrameNumber(project));
        if (keys > 0)
            parameter->vGetNearestKeyIndex(frame, i);
        // A parameter without keys has none on either side.
        if (i < 0 || i >= keys) {
            before = -1;
            after = -1;
            break;
        }
        // Truncates as getKeyframeFlags does, so a step lands on the frame that carries the key's
        // mark.
        auto keyFrame = [parameter](int index) { return int(std::trunc(parameter->fGetKeyTime(unsigned(index)))); };
        const float time = parameter->fGetKeyTime(unsigned(i));
        // The nearest key may lie on, before or after the current frame, and its neighbours fill
        // the other side. With keys at 10, 20 and 30: on frame 20 the answer is 10 and 30; on
        // frame 12 the nearest is 10, giving 10 and 20; on frame 17 the nearest is 20, giving
        // again 10 and 20. At the first or last key the open side is -1.
        if (time == frame) {
            before = i == 0 ? -1 : keyFrame(i - 1);
            after = i == keys - 1 ? -1 : keyFrame(i + 1);
        } else if (time < frame) {
            before = keyFrame(i);
            after = i == keys - 1 ? -1 : keyFrame(i + 1);
        } else {
            before = i == 0 ? -1 : keyFrame(i - 1);
            after = keyFrame(i);
        }
        break;
    }
    default:
        return;
    }
    previous = before;
    next = after;
}

// Auto-key and uber-key exclude each other, so switching auto-key on also clears a set uber-key,
// in the member and in the engine. Switching it off leaves the uber-key alone, which
// setUberkeyEnabled relies on.
void KeyframeManager::setAutokeyEnabled(bool on)
{
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::sltUpdateGUI");
        const CW_Instance project = pKmProject();
        const bool valid = bIsValidInstance(project);
        m_bAutokey = on;
        if (valid)
            setAnimationState(project, on);
        if (on && m_bUberkey) {
            CW_AutoLock(&g_mtxEngine, "KeyframeManager::sltUpdateGUI");
            m_bUberkey = false;
            if (valid)
                setUberAnimationState(project, false);
        }
    });
    // Emitted outside the reported block, after its lock has been released, and also when there is
    // no project.
    emit autokeyChanged(on);
}

void KeyframeManager::setUberkeyEnabled(bool on)
{
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::sltUpdateGUI");
        const CW_Instance project = pKmProject();
        m_bUberkey = on;
        if (bIsValidInstance(project))
            setUberAnimationState(project, on);
    });
    // The uber-key is already set at this point. Passing false skips the branch in
    // setAutokeyEnabled that would clear it again, so the two methods do not undo each other.
    // Listeners get autokeyChanged(false) before uberkeyChanged(true). Switching the uber-key off
    // does not bring auto-key back; uberkeyOff does that.
    if (on && m_bAutokey)
        setAutokeyEnabled(false);
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
    emit uberkeyChanged(on);
}

// The uber-key goes first, so that setAutokeyEnabled(true) finds it cleared and has only auto-key
// to set. Each step is reported on its own and fetches the project again.
void KeyframeManager::uberkeyOff()
{
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::sltUpdateGUI");
        m_bUberkey = false;
        const CW_Instance project = pKmProject();
        if (bIsValidInstance(project))
            setUberAnimationState(project, false);
    });
    setAutokeyEnabled(true);
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::sltUpdateGUI");
        m_bUnifiedSplineKeyframing = true;
        const CW_Instance project = pKmProject();
        if (bIsValidInstance(project))
            setUnifiedSplineKeyframing(project, true);
    });
    // The strip follows the switch, whatever it showed before the project came.
    emit uberkeyChanged(false);
}

void KeyframeManager::iccboxKeyframeOptions_activated(int index)
{
    // Index 0 means whole-spline keying and 1 means single points; another index is ignored, so
    // the switch keeps its value.
    if (index != 0 && index != 1)
        return;
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::sltUpdateGUI");
        m_bUnifiedSplineKeyframing = index == 0;
        const CW_Instance project = pKmProject();
        if (bIsValidInstance(project))
            setUnifiedSplineKeyframing(project, m_bUnifiedSplineKeyframing);
    });
}

// Add and delete share one switch so that both act on the same target for a given focus. The marks
// are redrawn only when a case has made its call: no project, no focus or no keyframed parameter
// returns before that.
void KeyframeManager::vAddOrDelete(bool add)
{
    vKmReported([&] {
        const CW_Instance project = pKmProject();
        if (!bIsValidInstance(project))
            return;
        switch (m_eFocus) {
        case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
            add ? vAddLayerShapeKeyframe(project) : vDeleteLayerShapeKeyframe(project);
            break;
        case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
            add ? vAddLayerReferencePointKeyframe(project) : vDeleteLayerReferencePointKeyframe(project);
            break;
        case CWKGUI_KEYFRAME_FOCUS_PARAMETER: {
            Murn::ParameterWithoutType* parameter = pGetKeyframedParameter();
            if (!parameter)
                return;
            // The parameter calls are given the frame, while the shape, reference point and
            // internal calls take only the project, or the project and module.
            const unsigned int frame = uiGetFrameNumber(project);
            add ? vAddKeyframe(project, parameter, frame, nullptr)
                : vDeleteKeyframe(project, parameter, frame, nullptr);
            break;
        }
        case CWKGUI_KEYFRAME_FOCUS_INTERNAL: {
            const CW_MODULE module = eKmModule(pGetCurrentControlForm());
            add ? addInternalKeyframe(project, module) : deleteInternalKeyframe(project, module);
            break;
        }
        default:
            return;
        }
        vKmUpdateMarks();
    });
}

void KeyframeManager::addKeyframe()
{
    vAddOrDelete(true);
}

void KeyframeManager::deleteCurrentKeyframe()
{
    vAddOrDelete(false);
}

void KeyframeManager::deleteAllKeyframes()
{
    vKmReported([&] {
        const CW_Instance project = pKmProject();
        if (!bIsValidInstance(project))
            return;
        // The keys deleted are those the question named: the focus may move while it is open
        // (the box takes the keyboard focus from a parameter field).
        const CWKGUI_KEYFRAME_FOCUS focus = m_eFocus;
        // Taken before the question for the same reason as the focus: the current page may be
        // another one by the time the user answers.
        const CW_MODULE module = eKmModule(pGetCurrentControlForm());
        Murn::ParameterWithoutType* parameter = nullptr;
        QString subject;
        switch (focus) {
        case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
            subject = tr("shape");
            break;
        case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
            subject = tr("reference point");
            break;
        case CWKGUI_KEYFRAME_FOCUS_PARAMETER:
            parameter = pGetKeyframedParameter();
            if (!parameter)
                return;
            // The name is quoted to set it apart from the fixed subjects: a parameter named
            // Opacity gives: Delete all "Opacity" keyframes?
            subject = QLatin1Char('"') + parameter->qstrGetName() + QLatin1Char('"');
            break;
        case CWKGUI_KEYFRAME_FOCUS_INTERNAL:
            subject = tr("internal");
            break;
        default:
            // Nothing in focus: the question still comes, with no subject, and deletes nothing.
            break;
        }
        // The box runs its own event loop, so the project can be closed or exchanged while it is
        // open. The handle is compared again after the answer, and a Yes meant for the earlier
        // project deletes nothing.
        if (eAskQuestion(g_pMainWindow, tr("Delete all %1 keyframes?").arg(subject)) != QMessageBox::Yes
            || pKmProject() != project)
            return;
        switch (focus) {
        case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
            vDeleteAllLayerShapeKeyframes(project);
            break;
        case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
            vDeleteAllLayerReferencePointKeyframes(project);
            break;
        case CWKGUI_KEYFRAME_FOCUS_PARAMETER:
            vDeleteAllKeyframes(project, parameter, nullptr);
            break;
        case CWKGUI_KEYFRAME_FOCUS_INTERNAL:
            deleteAllInternalKeyframes(project, module);
            break;
        default:
            return;
        }
        vKmUpdateMarks();
    });
}

// Shape, reference point and internal keys have no clipboard: with those focuses the result is
// null and both buttons do nothing. The project is tested here, so the callers can hand it over
// unchecked.
Murn::ParameterWithoutType* KeyframeManager::pGetClipboardParameter(CW_Instance project) const
{
    if (!bIsValidInstance(project) || m_eFocus != CWKGUI_KEYFRAME_FOCUS_PARAMETER)
        return nullptr;
    return pGetKeyframedParameter();
}

// Takes the key data at the current frame. With no parameter to copy from, the clipboard keeps
// what an earlier copy put there.
void KeyframeManager::btnCopyToClipboard_clicked()
{
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::deleteAllKeyframes");
        const CW_Instance project = pKmProject();
        if (Murn::ParameterWithoutType* parameter = pGetClipboardParameter(project))
            bCopyToClipboard(project, parameter, uiGetFrameNumber(project), &g_KeyframeClipboard);
    });
}

void KeyframeManager::btnPasteFromClipboard_clicked()
{
    vKmReported([&] {
        CW_AutoLock(&g_mtxEngine, "KeyframeManager::deleteAllKeyframes");
        const CW_Instance project = pKmProject();
        Murn::ParameterWithoutType* parameter = pGetClipboardParameter(project);
        if (!parameter)
            return;
        // The frame is the one current at the time of pasting, not the one copied from: after a
        // copy on frame 10 and a move to 25, the engine is given 25.
        bPasteFromClipboard(project, parameter, uiGetFrameNumber(project), &g_KeyframeClipboard);
        vKmUpdateMarks();
        // The page's widgets show the pasted value.
        if (CWKControlForm* page = pGetCurrentControlForm()) {
            // The widgets have to take the new values before the page is drawn; repaint() draws at
            // once instead of queueing a paint event.
            page->sltRestoreParameters(project);
            page->repaint();
        }
    });
}

void KeyframeManager::onCurrentKeyframedParameterChanged(Vosk::Change&)
{
}
