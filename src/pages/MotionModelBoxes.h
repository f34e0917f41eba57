// The motion-model check boxes of the Track and Conceal pages. The models are nested sets of
// motions: translation; with scale; with rotation; with shear (affine); with perspective.
// Each box stands for one step up the nesting (the Conceal page's Rotation+Scale box for the
// scale and rotation steps at once), Translation for the motion every model has.
#pragma once

#include "velmor/tracking.h"

#include <initializer_list>
#include <optional>
#include <vector>

// What a click on a box writes: its own model when the click checks it, unless the model
// already holds the box's motion (one of the kept models); the model just below the box when
// the click unchecks it.
struct MotionModelBox {
    unsigned int uiKeptWhenChecked = 0; // bit m: model m is kept
    int iChecked = CW_MOTION_TRANSLATION;
    int iUnchecked = CW_MOTION_TRANSLATION;
};

constexpr unsigned int uiMotionModels(std::initializer_list<int> models)
{
    unsigned int bits = 0;
    for (int model : models)
        bits |= 1u << model;
    return bits;
}

constexpr MotionModelBox kScaleBox {
    uiMotionModels({CW_MOTION_PERSPECTIVE, CW_MOTION_AFFINE}), CW_MOTION_TRANSLATION_SCALE, CW_MOTION_TRANSLATION};
constexpr MotionModelBox kRotationBox {uiMotionModels({CW_MOTION_PERSPECTIVE, CW_MOTION_AFFINE}),
    CW_MOTION_TRANSLATION_SCALE_ROTATION, CW_MOTION_TRANSLATION_SCALE};
constexpr MotionModelBox kRotationAndScaleBox {uiMotionModels({CW_MOTION_PERSPECTIVE, CW_MOTION_AFFINE}),
    CW_MOTION_TRANSLATION_SCALE_ROTATION, CW_MOTION_TRANSLATION};
constexpr MotionModelBox kShearBox {
    uiMotionModels({CW_MOTION_PERSPECTIVE}), CW_MOTION_AFFINE, CW_MOTION_TRANSLATION_SCALE_ROTATION};
constexpr MotionModelBox kPerspectiveBox {uiMotionModels({}), CW_MOTION_PERSPECTIVE, CW_MOTION_AFFINE};

// The model a click on the box writes, given the model at the current frame; none when the
// model stays as it is.
inline std::optional<int> optMotionModelAfterClick(const MotionModelBox& box, bool checked, int model)
{
    if (!checked)
        return box.iUnchecked;
    if (model >= 0 && model < 32 && (box.uiKeptWhenChecked >> model) & 1u)
        return std::nullopt;
    return box.iChecked;
}

// Whether each of a page's boxes above Translation, given in their order up the nesting,
// shows checked for the model: a box is checked unless the model is the one its unchecking
// gives or one below that (given by a box before it). A model no box gives checks them all.
inline std::vector<bool> vecMotionModelBoxesChecked(std::initializer_list<MotionModelBox> boxes, int model)
{
    std::vector<bool> checked;
    bool below = false;
    for (const MotionModelBox& box : boxes) {
        below = below || model == box.iUnchecked;
        checked.push_back(!below);
    }
    return checked;
}
