// The one object through which the user interface works on keyframes of whatever is being
// keyframed at the moment (the keyframe focus), and the keyframe switches every edit reads.
#pragma once

#include "cwbase.h"
#include "velmor/PageInput.h"

#include <QObject>
#include <QVector>
#include <functional>

namespace Vosk {
class Change;
}
namespace Murn {
class ParameterWithoutType;
}
class CWKControlForm;

// What the keyframe operations act on.
enum CWKGUI_KEYFRAME_FOCUS {
    CWKGUI_KEYFRAME_FOCUS_NONE = 0,
    CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE = 1,
    CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT = 2,
    // The parameter bound to the main window's current keyframed parameter widget.
    CWKGUI_KEYFRAME_FOCUS_PARAMETER = 3,
    // The current page's own keyframes.
    CWKGUI_KEYFRAME_FOCUS_INTERNAL = 4
};
Q_DECLARE_METATYPE(CWKGUI_KEYFRAME_FOCUS)

class KeyframeManager : public QObject {
    Q_OBJECT
public:
    // The one instance; made before main runs and never destroyed.
    static KeyframeManager* instance();

    // Puts the switches back to their start values when they were never applied.
    void initState();
    void setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS focus);
    // One entry per frame of clip 1, which the caller's array must hold: 1 where the focus
    // has a key. Nothing without a valid project.
    void getKeyframeFlags(CW_Instance project, CW_KEYFRAME_TYPE* flags);
    // The focus's keys nearest the current frame, -1 where there is none; left as they are
    // when the focus has no keys to ask.
    void getPreviousAndNextKeyframes(CW_Instance project, int& previous, int& next);
    // The focus's key times, for the frame slider's marks.
    QVector<float> getKeyframeTimes();
    // After a project is opened or created: uber-key off, auto-key and whole-spline keying on,
    // in the engine too.
    void uberkeyOff();

    CWKGUI_KEYFRAME_FOCUS eGetKeyframeFocus() const { return m_eFocus; }
    bool bGetAutokey() const { return m_bAutokey; }
    bool bGetUberkey() const { return m_bUberkey; }
    bool bGetUnifiedSplineKeyframing() const { return m_bUnifiedSplineKeyframing; }
    // How the manager reaches the current keyframed parameter widget's parameter: asked each
    // time, so no pointer to a parameter that may be gone is kept here.
    void setKeyframeTarget(std::function<Murn::ParameterWithoutType*()> target) { m_fnTarget = std::move(target); }
    // The keyframed parameter when the current page takes parameter keyframes; else null.
    Murn::ParameterWithoutType* pGetKeyframedParameter() const;
    // The switches set quietly, as a test's starting point: no engine call, no signal.
    void vSetAutokey(bool on) { m_bAutokey = on; }
    void vSetUberkey(bool on) { m_bUberkey = on; }

signals:
    void keyframeFocusChanged(CWKGUI_KEYFRAME_FOCUS focus);
    void autokeyChanged(bool on);
    void uberkeyChanged(bool on);

public slots:
    void setAutokeyEnabled(bool on);
    void setUberkeyEnabled(bool on);
    void addKeyframe();
    void deleteCurrentKeyframe();
    void deleteAllKeyframes();
    void btnCopyToClipboard_clicked();
    void btnPasteFromClipboard_clicked();
    void iccboxKeyframeOptions_activated(int index);
    // Attached to the focused parameter as its observer; nothing to do on a change.
    void onCurrentKeyframedParameterChanged(Vosk::Change& change);

private:
    KeyframeManager() = default;
    // The focus as the engine's selection says it is now (a selected point, the page's own
    // keys); unchanged when neither applies.
    void vRefreshFocus(CW_Instance project);
    // What copy and paste act on: the keyframed parameter while it has the focus.
    Murn::ParameterWithoutType* pGetClipboardParameter(CW_Instance project) const;
    // Adds (or deletes) the key at the current frame of what is in focus.
    void vAddOrDelete(bool add);

    CWKGUI_KEYFRAME_FOCUS m_eFocus = CWKGUI_KEYFRAME_FOCUS_NONE;
    bool m_bAutokey = true;
    bool m_bUberkey = false;
    bool m_bUnifiedSplineKeyframing = false;
    bool m_bInitialised = true;
    std::function<Murn::ParameterWithoutType*()> m_fnTarget;
};
