// Cameras of the numerical library: a lens model with its focal lengths and principal
// point, and the mapping between image points and the camera's undistorted plane.
#pragma once

// The lens models: 0 none, 1 radial with K1, 2 radial with K1 and K2, 4 the inverse radial
// model with K1, 9 anamorphic with Cxx, Cxy, Cyx and Cyy.
enum Tam_CameraType {
    TAM_CAMERA_NO_DISTORTION = 0,
    TAM_CAMERA_RADIAL_1 = 1,
    TAM_CAMERA_RADIAL_2 = 2,
    TAM_CAMERA_RADIAL_1_INVERSE = 4,
    TAM_CAMERA_ANAMORPHIC = 9
};

struct Tam_Camera {
    int iType = TAM_CAMERA_NO_DISTORTION;
    // The focal distance as the user gives it, in pixel widths, and the focal lengths of the
    // two axes in pixels (they differ for pixels that are not square).
    double dFocalDistance = 1.0;
    double dFocalX = 1.0;
    double dFocalY = 1.0;
    // The principal point (the centre of distortion), image pixels from the top-left pixel.
    double dPrincipalX = 0.0;
    double dPrincipalY = 0.0;
    // K1 and K2 (models 1, 2 and 4), or Cxx, Cxy, Cyx and Cyy (model 9).
    double adCoefficients[4] = {0.0, 0.0, 0.0, 0.0};
    // Off: the camera renders frames unchanged.
    bool bDistortionEnabled = true;
    unsigned int uiWidth = 0;
    unsigned int uiHeight = 0;
};

// An image point (x, y, w) into the undistorted plane (normalised: straight lines of the
// scene are straight there) and back, as homogeneous points. False where the model does not
// reach: a point at infinity, or beyond the radius where the model turns back.
bool tam_camera_image_to_plane(const Tam_Camera* camera, const double image[3], double plane[3]);
bool tam_camera_plane_to_image(const Tam_Camera* camera, const double plane[3], double image[3]);
