// A layer's properties beyond its switches: the frames it applies to, its blend mode and
// matte, the clips attached to it, the track it follows, its soft edge and motion blur;
// and the project's proxy clips.
#pragma once

#include "../Murn.h"
#include "../Vosk.h"
#include "../cwbase.h"
#include "listing.h"

#include <QString>

// An undoable change of several engine objects under one name; the engine logs it as one
// step of the history.
class CW_MacroCommand : public Vosk::CompositeCommand {
public:
    explicit CW_MacroCommand(const QString& name)
        : m_qstrName(name)
    {
    }
    const QString& qstrGetName() const { return m_qstrName; }

private:
    QString m_qstrName;
};

// The layer's parameters, keyed by frame; null for a null set. In and out point are frame
// indices from the clip start (-1: not set); the linked layer is a layer id; the blend mode
// an index into the blend-mode list; the motion blur switch is 1 for on.
Murn::NumericParameter<int>* pGetLayerInPoint(CW_LayerParameterSet* parameters);
Murn::NumericParameter<int>* pGetLayerOutPoint(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerLinkedToTrack(CW_LayerParameterSet* parameters);
Murn::NumericParameter<int>* pGetLayerLinkedLayer(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerLinkToAdjustedTrack(CW_LayerParameterSet* parameters);
Murn::NumericParameter<int>* pGetLayerBlendMode(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerInvertMatte(CW_LayerParameterSet* parameters);
// Soft edge width in pixels: positive moves the edge out, negative the main spline in.
Murn::NumericParameter<float>* pGetLayerEdgeWidth(CW_LayerParameterSet* parameters);
Murn::NumericParameter<unsigned char>* pGetLayerMotionBlur(CW_LayerParameterSet* parameters);
Murn::NumericParameter<float>* pGetLayerShutterAngle(CW_LayerParameterSet* parameters);
Murn::NumericParameter<float>* pGetLayerShutterPhase(CW_LayerParameterSet* parameters);
Murn::NumericParameter<float>* pGetLayerMotionBlurSamples(CW_LayerParameterSet* parameters);

// The Insert module's parameters of a layer: the clip inserted onto its surface. The
// parameter itself is kept with the layer's own, so the project file holds it.
class CW_InsertParameterSet : public Murn::ParameterSet {
public:
    CW_InsertParameterSet(const QString& name, Murn::NumericParameter<unsigned int>* insertClip)
        : Murn::ParameterSet(name)
        , pInsertClip(insertClip)
    {
    }
    Murn::NumericParameter<unsigned int>* const pInsertClip;
};
// Null for an unknown layer; made on first use.
CW_InsertParameterSet* pGetInsertParameters(CW_Instance project, int layer);
// The current layer's insert clip at the current frame; 0 without one.
CW_CLIP_ID getInsertClipIDForCurrentLayer(CW_Instance project);

// The current layer's matte clip (0: the layer's own shape is its matte). Setting one marks
// the clip as a matte clip (a garbage matte) and frees the previous one; the change joins
// the macro command. Throws CW_Exception without a current layer or for an unknown clip.
CW_CLIP_ID getMatteClipIDForCurrentLayer(CW_Instance project);
void setMatteClipIDForCurrentLayer(CW_Instance project, CW_CLIP_ID clip, CW_MacroCommand* command);
// The tool state around an event, and the event's command as one step of the history.
void vStorePreEventTooState(CW_Instance project);
void vStorePostEventTooState(CW_Instance project);
void vLogCommand(CW_Instance project, CW_MacroCommand* command);

// Sets (or adds to) the edge width of the current layer's selected control point, or of
// every point when none is selected, at the current frame. linkMode 2 applies the change to
// the points' keys in the frame slider's range too.
void vApplyEdgeWidthToSelectedControlPoints(CW_Instance project, float width, bool add, bool autoKey, int linkMode);

// The frame of the project's current frame inside a clip (from the clip's first frame);
// the largest unsigned value when the current frame lies outside it.
unsigned int uiGetFrameNumberWithinClip(CW_Instance project, CW_CLIP_ID clip);

// The project's proxies of the main clip, drawn in its place at half or quarter scale;
// 0 for none. A clip that is not registered throws CW_Exception.
CW_CLIP_ID getProxyHalfResClipID(CW_Instance project);
void setProxyHalfResClipID(CW_Instance project, CW_CLIP_ID clip);
CW_CLIP_ID getProxyQuarterResClipID(CW_Instance project);
void setProxyQuarterResClipID(CW_Instance project, CW_CLIP_ID clip);
