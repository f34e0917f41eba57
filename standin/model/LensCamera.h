// What the stand-in's lens calls share: a clip's camera set in the project record, and the
// imaging core's model of a camera.
#pragma once

#include "model/ProjectModel.h"
#include "imaging/Lens.h"
#include "tamsin/camera.h"

namespace standin {

// The clip's camera set, made when asked for a registered clip; null otherwise. The
// caller holds the registry lock.
CW_CameraParameterSet* pCameraSet(CW_ProjectRecord& record, CW_CLIP_ID clip, bool create);
// The imaging core's model of the camera; a model the core does not know has no distortion.
imaging::LensModel lensFromCamera(const Tam_Camera& camera);
// The centre parameters are fractions of the image's width and height counted from its left
// and bottom edges (0.5 is the image's centre); the camera's principal point is an image
// point, with the top-left pixel's centre at (0, 0) and y down.
imaging::Point2 ptCentreToImage(double fractionX, double fractionY, const CW_BaseClipInfo& clip);
imaging::Point2 ptImageToCentre(const imaging::Point2& point, const CW_BaseClipInfo& clip);
// Whether the number is one of the camera models (0, 1, 2, 4, 9).
bool bKnownCameraModel(unsigned int model);
// Writes a value at a frame as the engine does: a key when the parameter has keys, else
// its static value; as a step of the command, or at once without one.
void vWriteCameraValue(Murn::NumericParameter<float>* parameter, float value, float frame, Vosk::CompositeCommand* command);

} // namespace standin

namespace standin {

// Hand-drawn calibration segments: a left press at the point where the last line pick
// found nothing starts one, the release ends it on the current line. True when the input
// was the drawing's; the caller holds the registry lock.
bool bLineDrawingPress(CW_ProjectRecord& record, CW_INPUTDEVICEFLAGS flags, float x, float y);
bool bLineDrawingRelease(CW_ProjectRecord& record, float x, float y);

} // namespace standin
