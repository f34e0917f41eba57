// Names of the output clips that the pages derive from an input clip: the clip kind
// ("Stabilize", "Undistort", "Warped", ...), a number from the second one on, "_" and the
// input clip's name, with one more "_" when that name ends in a digit (so that the number a
// file sequence appends stays apart): Stabilize_plate, Stabilize2_plate, Stabilize_shot_01_.
#pragma once

#include "cwbase.h"

#include <QString>
#include <functional>

// The name for the given number (1: no number).
QString qstrDerivedClipName(const QString& kind, int number, const QString& inputName);

// The page's output clip of a kind for an input clip: the first name, by number, that no clip
// has yet (eClip 0: the caller registers it under that name), or that names a clip the
// caller may take over (its ID). Names of clips it may not take over are passed by.
struct DerivedClipChoice {
    QString qstrName;
    CW_CLIP_ID eClip = 0;
};
DerivedClipChoice stctChooseDerivedClip(CW_Instance project, const QString& kind, const QString& inputName,
    const std::function<bool(CW_CLIP_ID)>& mayReuse);
