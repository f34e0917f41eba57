// Notes kept with the project: a layer's, or a clip's when no layer is chosen.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"

// The notes of a layer or a clip: one text, the same at every frame, saved with the project.
class CW_MarkUpParameterSet : public Murn::ParameterSet {
public:
    explicit CW_MarkUpParameterSet(const QString& name);

    Murn::StringParameter* const pNotes;
};

// A layer's notes; null for an unknown layer.
CW_MarkUpParameterSet* pGetLayerMarkUpParameters(CW_Instance project, int layer);
// A registered clip's notes; null for a clip that is not registered.
CW_MarkUpParameterSet* pGetClipMarkUpParameters(CW_Instance project, CW_CLIP_ID clip);
