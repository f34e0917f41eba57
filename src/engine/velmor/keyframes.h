// Keyframes of what the user keys: the current layer's shape, a module's own keys, and
// parameters; the keyframe clipboard; the switches that say how edits key; and the project
// object that tells its listeners after each change.
#pragma once

#include "../Murn.h"
#include "../Vosk.h"
#include "../cwbase.h"
#include "PageInput.h"

#include <QObject>
#include <vector>

// The project behind a handle, as an object that can be listened to.
class CW_ProjectObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // After each change to the project: an undo step, an undo or redo, a key added or
    // removed, a keying switch.
    void projectChanged();
};

// Null for an invalid handle.
CW_ProjectObject* pGetProjectObject(CW_Instance project);

// The current layer's shape keys. Every operation works at the current frame and is an undo
// step of its own; without a current layer, or one without a shape, nothing changes. A shape
// always keeps one key (its shape when it is not animated): the last key is not deleted, and
// deleting all keys leaves one at the current frame holding the shape as it stands there.
void vAddLayerShapeKeyframe(CW_Instance project);
void vDeleteLayerShapeKeyframe(CW_Instance project);
void vDeleteAllLayerShapeKeyframes(CW_Instance project);
// One entry per frame of clip 1: 1 where there is a key, else 0.
void vGetLayerShapeKeyframeArray(CW_Instance project, CW_KEYFRAME_TYPE* flags);
// The key times in order.
std::vector<float> getLayerShapeKeyframeArray(CW_Instance project);
// The nearest keys before and after the current frame; -1 where there is none.
void getLayerShapePreviousAndNextKeyframes(CW_Instance project, int& previous, int& next);
// Whether a key can be added or deleted at the current frame.
void vGetLayerShapeKeyframeable(CW_Instance project, bool& canAdd, bool& canDelete);

// The keys of the current layer's current reference point (its positions keyed per frame),
// with the shape's rules: every operation works at the current frame and is an undo step of
// its own; without a current point nothing changes. A key is added where the point is at the
// frame, which needs the point to have a position there. The point keeps its last key;
// deleting all keys leaves one at the current frame where the point is there.
void vAddLayerReferencePointKeyframe(CW_Instance project);
void vDeleteLayerReferencePointKeyframe(CW_Instance project);
void vDeleteAllLayerReferencePointKeyframes(CW_Instance project);
void vGetLayerReferencePointKeyframeArray(CW_Instance project, CW_KEYFRAME_TYPE* flags);
std::vector<float> getLayerReferencePointKeyframeArray(CW_Instance project);
void getLayerReferencePointPreviousAndNextKeyframes(CW_Instance project, int& previous, int& next);
void vGetLayerReferencePointKeyframeable(CW_Instance project, bool& canAdd, bool& canDelete);

// A module's own keyframes (the Track module's: the current layer's surface keys, which
// the user sets by hand while tracking manually), with the same rules as the shape's. A
// module that keeps none has no keys and can add none; adding or deleting there throws
// CW_Exception.
void addInternalKeyframe(CW_Instance project, CW_MODULE module);
void deleteInternalKeyframe(CW_Instance project, CW_MODULE module);
void deleteAllInternalKeyframes(CW_Instance project, CW_MODULE module);
void getInternalKeyframeArray(CW_Instance project, CW_MODULE module, CW_KEYFRAME_TYPE* flags);
std::vector<float> getInternalKeyframeArray(CW_Instance project, CW_MODULE module);
void getInternalKeyframeable(CW_Instance project, CW_MODULE module, bool& canAdd, bool& canDelete);

// A parameter's keys. A key added at a frame holds the value there; deleting all keys makes
// the value at the current frame the static value. Each change is an undo step of its own,
// or joins the macro when one is given.
void vAddKeyframe(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::CompositeCommand* macro);
void vDeleteKeyframe(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::CompositeCommand* macro);
void vDeleteAllKeyframes(CW_Instance project, Murn::ParameterWithoutType* parameter, Vosk::CompositeCommand* macro);
// The parameter's value at the frame into the clipboard; and a key at the frame from it,
// for a parameter of the same value type. False when nothing was copied or pasted.
CW_BOOL bCopyToClipboard(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::AbstractData* clipboard);
CW_BOOL bPasteFromClipboard(
    CW_Instance project, Murn::ParameterWithoutType* parameter, unsigned int frame, Vosk::AbstractData* clipboard);

// How edits key: automatic keys at the current frame, edits applied across all keys
// (uber-key), and keys for a layer's whole spline rather than single points.
void setAnimationState(CW_Instance project, bool autoKey);
void setUberAnimationState(CW_Instance project, bool uberKey);
void setUnifiedSplineKeyframing(CW_Instance project, bool unified);
CW_BOOL unifiedSplineKeyframing(CW_Instance project);
