/*
 * Applies edits of a clip's lens coefficients, centre and focal distance at the project's current
 * frame. Each vApply turns the field's text into parameter values and hands them to vWrite, which
 * records them in the pending command, if there is one, and also performs them at once through a
 * command kept in m_vecShown. vRestore undoes those kept commands, or falls back to vSetDirectly
 * when there are none. The frame and the camera model are read afresh on each call, so they must
 * not be assumed equal between two edits.
 */
#include "LensSetters.h"

#include "app/ProjectManagerInstance.h"
#include "curves/KeyframeManager.h"
#include "velmor.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

CW_Instance pLsProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

float fLsFrame()
{
    return float(uiGetFrameNumber(pLsProject()));
}

} // namespace

void LensSetter::vRestore(float value, const QList<Murn::NumericParameter<float>*>& parameters)
{
    if (m_vecShown.empty()) {
        vSetDirectly(value, parameters);
        return;
    }
    // Newest first, because each kept command was performed on top of the earlier ones: after
    // writes from 1 to 2 and from 2 to 3, the undos give 2 and then 1. The value passed in is not
    // used on this path.
    for (auto it = m_vecShown.rbegin(); it != m_vecShown.rend(); ++it)
        (*it)->undo_it();
    // Emptied so that a second restore cannot undo the same commands again.
    m_vecShown.clear();
}

void LensSetter::vWrite(Murn::NumericParameter<float>* parameter, float value, Vosk::CompositeCommand* command)
{
    const float frame = fLsFrame();
    if (command) {
        KeyframeManager* keys = KeyframeManager::instance();
        float start = 0.0f;
        float end = 0.0f;
        vGetSetterRange(start, end);
        bSetParameterValue<float>(parameter, value, frame, keys->bGetAutokey(), keys->bGetUberkey(), start, end, command);
    }
    // A command of its own, so that undoing what is shown leaves the pending command as it was
    // recorded.
    auto shown = std::make_shared<Vosk::CompositeCommand>();
    vWriteParameterValue<float>(parameter, value, &frame, shown.get());
    shown->do_it(nullptr);
    m_vecShown.push_back(std::move(shown));
}

// ---- Coefficients.

KSetter::KSetter(CW_CLIP_ID clip, Murn::NumericParameter<float>* radial, Murn::NumericParameter<float>* anamorphic)
    : m_eClip(clip)
    , m_pRadial(radial)
    , m_pAnamorphic(anamorphic)
{
}

// A model without a case here gives null, as does a clip without camera parameters, and both
// callers then write nothing.
Murn::NumericParameter<float>* KSetter::pChosen() const
{
    CW_CameraParameterSet* set = pGetClipCameraParameters(pLsProject(), m_eClip);
    if (!set)
        return nullptr;
    switch (set->pCameraModel->valueAt(fLsFrame())) {
    case 1:
    case 2:
    case 4:
        return m_pRadial;
    case 9:
        return m_pAnamorphic;
    default:
        return nullptr;
    }
}

void KSetter::vApply(
    QLineEdit* edit, const QList<Murn::NumericParameter<float>*>&, std::shared_ptr<Vosk::CompositeCommand> command)
{
    if (Murn::NumericParameter<float>* parameter = pChosen())
        vWrite(parameter, edit->text().toFloat(), command.get());
}

void KSetter::vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>&)
{
    if (Murn::NumericParameter<float>* parameter = pChosen())
        parameter->setValueAt(value, fLsFrame());
}

// ---- Centre.

CentreSetter::CentreSetter(bool fromTop)
    : m_bFromTop(fromTop)
{
}

QString CentreSetter::qstrShown(float value, bool fromTop)
{
    // The parameter is a fraction of the frame: 0.25 shows as 25, or as 75 when counted from the
    // top. vApply does the reverse, (100 - 75) * 0.01 = 0.25.
    const double percent = double(value) * 100.0;
    return QString::number(fromTop ? 100.0 - percent : percent, 'g', 6);
}

void CentreSetter::vApply(QLineEdit* edit, const QList<Murn::NumericParameter<float>*>& parameters,
    std::shared_ptr<Vosk::CompositeCommand> command)
{
    if (parameters.isEmpty())
        return;
    const double typed = edit->text().toDouble();
    vWrite(parameters.first(), float((m_bFromTop ? 100.0 - typed : typed) * 0.01), command.get());
}

void CentreSetter::vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>& parameters)
{
    const float frame = fLsFrame();
    for (Murn::NumericParameter<float>* parameter : parameters)
        parameter->setValueAt(value, frame);
}

// ---- Focal distance.

FocalSetter::FocalSetter(CW_CLIP_ID clip)
    : m_eClip(clip)
{
}

void FocalSetter::vApply(
    QLineEdit* edit, const QList<Murn::NumericParameter<float>*>&, std::shared_ptr<Vosk::CompositeCommand> command)
{
    vRescale(edit->text().toFloat(), command.get(), true);
}

void FocalSetter::vSetDirectly(float value, const QList<Murn::NumericParameter<float>*>&)
{
    vRescale(value, nullptr, false);
}

void FocalSetter::vRescale(float focal, Vosk::CompositeCommand* command, bool show)
{
    CW_CameraParameterSet* set = pGetClipCameraParameters(pLsProject(), m_eClip);
    // Text that is no number arrives as 0 and is turned away here. The negated comparison also
    // catches NaN, which a plain focal <= 0 would let through.
    if (!set || !(focal > 0.0f) || !std::isfinite(focal))
        return;
    const float frame = fLsFrame();
    const double r = double(set->pFocalLength->valueAt(frame)) / double(focal);
    // Every new value is worked out from the values as they are before any is written.
    std::vector<std::pair<Murn::NumericParameter<float>*, double>> entries {{set->pFocalLength, double(focal)}};
    // Only collects the new value. Going from a focal distance of 10 to 20 gives r = 0.5, so K1 is
    // divided by 0.25 and grows fourfold, while K2 is divided by 0.0625 and grows sixteenfold.
    auto scaled = [&](Murn::NumericParameter<float>* parameter, double divisor) {
        entries.emplace_back(parameter, double(parameter->valueAt(frame)) / divisor);
    };
    switch (set->pCameraModel->valueAt(frame)) {
    case 2:
        scaled(set->pK2, r * r * r * r);
        scaled(set->pK1, r * r);
        break;
    case 1:
    case 4:
        scaled(set->pK1, r * r);
        break;
    case 9:
        for (Murn::NumericParameter<float>* parameter : {set->pCxx, set->pCxy, set->pCyx, set->pCyy})
            scaled(parameter, r * r);
        break;
    default:
        break;
    }
    for (const auto& [parameter, value] : entries) {
        const float v = float(std::clamp(value, double(parameter->lowerLimit()), double(parameter->upperLimit())));
        if (show)
            vWrite(parameter, v, command);
        else
            parameter->setValueAt(v, frame);
    }
}
