// Lens distortion of a clip: its camera parameters, the calibration lines of its frames,
// calibration, and the runs that undistort or distort an input clip into an output clip.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"
#include "../tamsin/camera.h"

#include <QMutex>
#include <climits>
#include <map>
#include <memory>
#include <vector>

namespace Vosk {
class CompositeCommand;
}

// One straight piece of a calibration line, in image pixels.
struct CW_LineSegment {
    float fStartX = 0.0f;
    float fStartY = 0.0f;
    float fEndX = 0.0f;
    float fEndY = 0.0f;
    // a x + b y + c is the signed distance of (x, y) from the segment's line.
    float fA = 0.0f;
    float fB = 0.0f;
    float fC = 0.0f;
    // The calibration line it belongs to; INT_MAX for none.
    int iLine = INT_MAX;
};

// A frame's calibration lines: its segments and the line that new segments join. The
// segments are replaced whole, so a list once read stays as it was while the engine
// changes the frame's lines on another thread.
class CW_LineParameters {
public:
    // The frame's segments; null while the frame has no segment list.
    std::shared_ptr<const std::vector<CW_LineSegment>> pGetSegments() const;
    void vSetSegments(std::vector<CW_LineSegment> segments);
    // The line new segments join; below 0 while there is none.
    int iGetCurrentLine() const;
    void vSetCurrentLine(int line);

private:
    mutable QMutex m_mutex;
    std::shared_ptr<const std::vector<CW_LineSegment>> m_pSegments;
    int m_iCurrentLine = -1;
};

// The camera parameters of a clip. The coefficients and the focal length are keyed by
// frame; the clip parameters and the direction are read and written at frame 0.
class CW_CameraParameterSet : public Murn::ParameterSet {
public:
    // The defaults suit a clip of the given width: the focal distance is the width (within
    // its limits), the centre the middle of the frame.
    CW_CameraParameterSet(const QString& name, unsigned int width);

    // Tam_CameraType: 0, 1, 2, 4 or 9; other values are models the engine does not know.
    Murn::NumericParameter<unsigned int>* const pCameraModel;
    // In pixel widths, 1 to 1000.
    Murn::NumericParameter<float>* const pFocalLength;
    // The centre of distortion as fractions of the frame: x of its width from the left edge,
    // y of its height from the bottom edge.
    Murn::NumericParameter<float>* const pCentreX;
    Murn::NumericParameter<float>* const pCentreY;
    // True: Distort; false: Undistort.
    Murn::NumericParameter<bool>* const pDistort;
    Murn::NumericParameter<bool>* const pDistortionEnabled;
    Murn::NumericParameter<float>* const pK1;
    Murn::NumericParameter<float>* const pK2;
    Murn::NumericParameter<float>* const pCxx;
    Murn::NumericParameter<float>* const pCxy;
    Murn::NumericParameter<float>* const pCyx;
    Murn::NumericParameter<float>* const pCyy;
    Murn::NumericParameter<bool>* const pCalibrateCentre;
    Murn::NumericParameter<bool>* const pEquidistantLines;
    // Segments shorter than this (pixels) are neither drawn nor picked.
    Murn::NumericParameter<unsigned int>* const pLineLengthThreshold;
    // Clip ids, 0 for none.
    Murn::NumericParameter<unsigned int>* const pInputClip;
    Murn::NumericParameter<unsigned int>* const pCalibrationClip;
    Murn::NumericParameter<unsigned int>* const pUndistortedClip;
    Murn::NumericParameter<unsigned int>* const pDistortedClip;

    // A frame's calibration lines, made when asked; null when the frame has none.
    CW_LineParameters* getLineParameters(float frame, bool create);
    // The frames that have calibration lines, in order.
    std::vector<unsigned int> vecGetLineFrames() const;
    // The camera at a frame for a clip of the given description.
    Tam_Camera getCamera(float frame, const CW_BaseClipInfo& clip) const;

private:
    mutable QMutex m_mutex;
    std::map<unsigned int, std::unique_ptr<CW_LineParameters>> m_mapLines;
};

// A clip's camera parameters, made on first use; null for a clip that is not registered.
CW_CameraParameterSet* pGetClipCameraParameters(CW_Instance project, CW_CLIP_ID clip);
template <typename T> T* pGetClipParameterSet(CW_Instance project, CW_CLIP_ID clip);
template <>
CW_CameraParameterSet* pGetClipParameterSet<CW_CameraParameterSet>(CW_Instance project, CW_CLIP_ID clip);

// The camera of a clip at a frame; false for a clip that is not registered or a camera
// model the engine does not know.
CW_BOOL getCamera(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, Tam_Camera& camera);
// Sets the coefficients of the model to 0 at the current frame, as steps of the command
// (at once without one).
void vResetDistortionParameters(CW_Instance project, CW_CLIP_ID clip, unsigned int model, Vosk::CompositeCommand* command);

// The output clips a clip's camera parameters name; 0 for none.
CW_CLIP_ID eGetCameraUndistortedClipID(CW_Instance project, CW_CLIP_ID clip);
CW_CLIP_ID eGetCameraDistortedClipID(CW_Instance project, CW_CLIP_ID clip);
// Whether a camera or a layer names the clip as the output it renders into.
CW_BOOL bIsClipNamedAsOutput(CW_Instance project, CW_CLIP_ID clip);

// The clip's lens calibration as XML elements, one block of text owned by the engine
// (valid until the next call for the project); empty for a clip that is not registered.
const char* acchGetLensInfo(CW_Instance project, CW_CLIP_ID clip);

// The segment nearest to the image point, within the pick distance, joins the current line
// of the clip's current frame. False when no segment is within reach (a press there then
// draws a new segment of the current line, from vButtonDown to vButtonUp).
bool selectLineForCalibration(CW_Instance project, CW_CLIP_ID clip, float x, float y);
// How far a pick reaches, in screen pixels.
unsigned int uiGetPickSize(CW_Instance project);

// The runs, each on the displayed clip at the current frame; false with the reason told
// through the warning call-back. Lines are found in the displayed clip and put in its
// camera's lines, in no calibration line; calibration uses the displayed clip's lines and
// writes its camera's coefficients (and centre) as one undo step.
CW_BOOL bDetectCalibrationLinesCurrentFrame(CW_Instance project);
CW_BOOL bCalibrateLensCurrentFrame(CW_Instance project);
// The displayed clip is the input of the camera that renders it into its output clip: the
// current frame, or the frame after or before it.
CW_BOOL bUndistortCurrentFrame(CW_Instance project);
CW_BOOL bUndistortNextFrame(CW_Instance project);
CW_BOOL bUndistortPreviousFrame(CW_Instance project);
CW_BOOL bDistortCurrentFrame(CW_Instance project);
CW_BOOL bDistortNextFrame(CW_Instance project);
CW_BOOL bDistortPreviousFrame(CW_Instance project);
