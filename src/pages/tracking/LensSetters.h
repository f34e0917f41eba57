// The Lens page's setters: a coefficient field that writes K1 or K2, or the anamorphic
// term in their place, by the camera model; the centre fields, which show percentages; and
// the focal distance, which rescales the coefficients so that the distortion stays the same
// in pixels.
#pragma once

#include "cwbase.h"
#include "widgets/MurnSetter.h"

#include <memory>
#include <vector>

// Writes every value of an edit into the pending command and shows it at once; taking the
// edit back undoes exactly what was shown, so that the command is recorded against the
// parameters as the edit found them.
class LensSetter : public MurnSetter<float> {
public:
    void vRestore(float value, const QList<Murn::NumericParameter<float>*>& parameters) override;

protected:
    void vWrite(Murn::NumericParameter<float>* parameter, float value, Vosk::CompositeCommand* command);
    // Sets the value directly when there is nothing shown to take back.
    virtual void vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>& parameters) = 0;

private:
    std::vector<std::shared_ptr<Vosk::CompositeCommand>> m_vecShown;
};

// K1 (models 1, 2 and 4) or Cxx (model 9) for the first field; K2 or Cyx for the second.
class KSetter : public LensSetter {
public:
    KSetter(CW_CLIP_ID clip, Murn::NumericParameter<float>* radial, Murn::NumericParameter<float>* anamorphic);
    void vApply(QLineEdit* edit, const QList<Murn::NumericParameter<float>*>& parameters,
        std::shared_ptr<Vosk::CompositeCommand> command) override;

protected:
    void vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>& parameters) override;

private:
    // The parameter for the clip's model at the current frame; null for no distortion.
    Murn::NumericParameter<float>* pChosen() const;
    CW_CLIP_ID m_eClip;
    Murn::NumericParameter<float>* m_pRadial;
    Murn::NumericParameter<float>* m_pAnamorphic;
};

// A percentage of the frame: across from the left edge, or down from the top edge for the
// centre's y (whose parameter counts from the bottom edge).
class CentreSetter : public LensSetter {
public:
    explicit CentreSetter(bool fromTop);
    void vApply(QLineEdit* edit, const QList<Murn::NumericParameter<float>*>& parameters,
        std::shared_ptr<Vosk::CompositeCommand> command) override;
    // The field's text for a parameter value.
    static QString qstrShown(float value, bool fromTop);

protected:
    void vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>& parameters) override;

private:
    bool m_bFromTop;
};

// A new focal distance f' at the current frame: with r = f / f', K1 and the anamorphic terms
// are divided by r^2 and K2 by r^4 (each kept within its limits), so that the lens bends
// pixels as before.
class FocalSetter : public LensSetter {
public:
    explicit FocalSetter(CW_CLIP_ID clip);
    void vApply(QLineEdit* edit, const QList<Murn::NumericParameter<float>*>& parameters,
        std::shared_ptr<Vosk::CompositeCommand> command) override;

protected:
    void vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>& parameters) override;

private:
    void vRescale(float focal, Vosk::CompositeCommand* command, bool show);
    CW_CLIP_ID m_eClip;
};
