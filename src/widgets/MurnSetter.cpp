/*
 * Carries the text of a line edit into engine parameters, showing it at once and committing it
 * later as one command. MurnUpdater receives the edit's signals and hands them to MurnData, which
 * holds the pending command and has MurnSetter fill it through bSetParameterValue. Beside that
 * command MurnSetter keeps the writes it has already carried out for display, and these must be
 * undone before the next change is applied or the command is committed. The one-shot writers use
 * the same keyed-value rule without this preview.
 */
#include "widgets/MurnSetter.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"

#include <QLineEdit>
#include <QMetaMethod>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// A relative shift keeps whole-number types within their range; decimals are not limited.
template <typename T> T tSetterShifted(double value)
{
    // bool counts as an integral type too, so it has to be picked out before the clamping branch.
    if constexpr (std::is_same<T, bool>::value) {
        return value >= 0.5;
    } else if constexpr (std::is_integral<T>::value) {
        const double low = double(std::numeric_limits<T>::lowest());
        const double high = double(std::numeric_limits<T>::max());
        // Clamped before the cast, because converting a double outside the type's range is
        // undefined. An unsigned char key of 250 shifted by 10 gives 260 and is stored as 255.
        return T(std::min(std::max(value, low), high));
    } else {
        return T(value);
    }
}

// The edit's text as the type's value: whole numbers truncated toward zero and kept within
// the type, so that "-3" never wraps to a huge unsigned value.
template <typename T> T tSetterFromText(const QString& text)
{
    // Text that is no number reads as 0, so an emptied edit writes 0. For whole numbers "7.9"
    // becomes 7, and "-3" becomes 0 in an unsigned type.
    const double value = text.toDouble();
    if constexpr (std::is_integral<T>::value)
        return tSetterShifted<T>(std::trunc(value));
    else
        return T(value);
}

CW_Instance pSetterProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

float fSetterCurrentFrame()
{
    return float(uiGetFrameNumber(pSetterProject()));
}

// Message boxes belong to the main window when there is one, otherwise to the window of the edit,
// which may be null.
QWidget* pSetterBoxParent(QLineEdit* edit)
{
    if (g_pMainWindow)
        return g_pMainWindow;
    return edit ? edit->window() : nullptr;
}

} // namespace

// Without a main window or slider the range runs from 0 to the largest int, so uber-key then
// reaches keys from frame 0 on.
void vGetSetterRange(float& start, float& end)
{
    start = 0.0f;
    end = float(std::numeric_limits<int>::max());
    if (g_pMainWindow && g_pMainWindow->sldrFrameNumber) {
        start = float(g_pMainWindow->sldrFrameNumber->primaryStart());
        end = float(g_pMainWindow->sldrFrameNumber->primaryEnd());
    }
}

template <typename T>
void vWriteParameterValue(
    Murn::NumericParameter<T>* parameter, T value, const float* time, Vosk::CompositeCommand* command)
{
    if (time)
        parameter->setValueAt(value, *time, command);
    else
        parameter->setStaticValue(value, command);
}

// Uber-key is tested first and wins over auto-key. Where neither is on, a parameter without keys
// gets a new static value, and one with keys changes only if a key lies exactly at the frame.
template <typename T>
bool bSetParameterValue(Murn::NumericParameter<T>* parameter, T value, float frame, bool autoKey, bool uberKey,
    float rangeStart, float rangeEnd, Vosk::CompositeCommand* command)
{
    const unsigned int keys = parameter->uiGetKeyCount();
    if (uberKey) {
        if (keys == 0) {
            vWriteParameterValue<T>(parameter, value, nullptr, command);
            return true;
        }
        // Taken once before the loop, so that writing one key cannot alter the shift of the next.
        // It is a double so that unsigned values can go down. If the value at the frame is 12 and
        // 15 is entered, the shift is 3 and keys of 10 and 20 become 13 and 23.
        const double delta = double(value) - double(parameter->valueAt(frame));
        for (unsigned int i = 0; i < keys; ++i) {
            const float time = parameter->fGetKeyTime(i);
            // Both ends belong to the range; keys outside it keep their values, even when the
            // current frame lies outside too.
            if (time < rangeStart || time > rangeEnd)
                continue;
            vWriteParameterValue<T>(parameter, tSetterShifted<T>(double(parameter->keyValue(i)) + delta), &time, command);
        }
        return true;
    }
    if (autoKey)
        vWriteParameterValue<T>(parameter, value, &frame, command);
    else if (keys > 0) {
        // Between keys nothing is written while auto-key is off, and the function still returns
        // true.
        if (parameter->bHasKeyAt(frame))
            vWriteParameterValue<T>(parameter, value, &frame, command);
    } else
        vWriteParameterValue<T>(parameter, value, nullptr, command);
    return true;
}

// The frame comes from the project passed in, while the switches and the range come from the
// keyframe manager and the main window.
template <typename T>
bool bSetParameterValueNow(
    Murn::NumericParameter<T>* parameter, T value, CW_Instance project, Vosk::CompositeCommand* command)
{
    KeyframeManager* keys = KeyframeManager::instance();
    float start = 0.0f;
    float end = 0.0f;
    vGetSetterRange(start, end);
    return bSetParameterValue<T>(parameter, value, float(uiGetFrameNumber(project)), keys->bGetAutokey(),
        keys->bGetUberkey(), start, end, command);
}

// The command lives only for this call: the write is gathered in it first and then handed over for
// the commit.
template <typename T> bool bSetParameterValueCmd(Murn::NumericParameter<T>* parameter, T value, CW_Instance project)
{
    Vosk::CompositeCommand command;
    const bool result = bSetParameterValueNow<T>(parameter, value, project, &command);
    bMakeParameterChange(project, command, nullptr, 1.0f, true);
    return result;
}

// The keyed-value rule with everything given by the caller; it commits nothing itself, so a
// command passed in is still the caller's to commit.
template <typename T>
bool bSetParameterValueAt(Murn::NumericParameter<T>* parameter, T value, float frame, bool autoKey, bool uberKey,
    float rangeStart, float rangeEnd, Vosk::CompositeCommand* command)
{
    return bSetParameterValue<T>(parameter, value, frame, autoKey, uberKey, rangeStart, rangeEnd, command);
}

template <typename T>
void MurnSetter<T>::vApply(QLineEdit* edit, const QList<Murn::NumericParameter<T>*>& parameters,
    std::shared_ptr<Vosk::CompositeCommand> command)
{
    const float frame = fSetterCurrentFrame();
    const T value = tSetterFromText<T>(edit->text());
    KeyframeManager* keys = KeyframeManager::instance();
    float start = 0.0f;
    float end = 0.0f;
    vGetSetterRange(start, end);
    for (Murn::NumericParameter<T>* parameter : parameters) {
        // The rule has to run before the preview below. Once the new value is shown at the frame,
        // the uber-key shift would come out as 0 and a key would be found at the frame where there
        // was none.
        bSetParameterValue<T>(
            parameter, value, frame, keys->bGetAutokey(), keys->bGetUberkey(), start, end, command.get());
        // One command per parameter, run at once and stored in the order of running, which
        // vRestore relies on.
        auto shown = std::make_shared<Vosk::CompositeCommand>();
        vWriteParameterValue<T>(parameter, value, &frame, shown.get());
        shown->do_it(nullptr);
        m_vecShown.push_back(shown);
    }
}

template <typename T> void MurnSetter<T>::vRestore(T value, const QList<Murn::NumericParameter<T>*>& parameters)
{
    // With no preview stored, the value is written straight to the parameters at the current
    // frame.
    if (m_vecShown.empty()) {
        const float frame = fSetterCurrentFrame();
        for (Murn::NumericParameter<T>* parameter : parameters)
            parameter->setValueAt(value, frame);
        return;
    }
    // Undone from the last to the first, so that each undo meets the state its own write left
    // behind.
    for (auto it = m_vecShown.rbegin(); it != m_vecShown.rend(); ++it)
        (*it)->undo_it();
    m_vecShown.clear();
}

template <typename T>
MurnData<T>::MurnData(QList<Murn::NumericParameter<T>*> parameters, std::shared_ptr<MurnSetter<T>> setter)
    : m_lstParameters(std::move(parameters))
    , m_pSetter(std::move(setter))
{
}

template <typename T> void MurnData<T>::vChanged(QLineEdit* edit)
{
    if (m_lstParameters.isEmpty() || !m_pSetter)
        return;
    if (!m_pCommand) {
        // The first change of an edit fixes the start value, read from the first parameter alone;
        // later changes keep it until vFinish.
        m_startValue = m_lstParameters.first()->valueAt(fSetterCurrentFrame());
    } else {
        // Every change of one edit is made against the parameters as the edit found them: the
        // value shown for the previous change is taken back and its writes are replaced, or
        // the next change would key what was only shown and shift keys twice. Taking it back
        // shows the start value in the bound fields; the edit keeps its new text.
        const QString text = edit->text();
        m_pSetter->vRestore(m_startValue, m_lstParameters);
        if (edit->text() != text)
            edit->setText(text);
    }
    // A fresh command replaces the one of the previous change, which is dropped without being
    // committed, so only the last text reaches the undo step.
    m_pCommand = std::make_shared<Vosk::CompositeCommand>();
    m_pSetter->vApply(edit, m_lstParameters, m_pCommand);
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

// Does nothing when no edit is pending, so finishing an edit without a change, or one already
// committed by changed(), adds no undo step.
template <typename T> void MurnData<T>::vFinish()
{
    if (!m_pCommand)
        return;
    // Taken first: a commit that throws must not be committed again by the next edit.
    std::shared_ptr<Vosk::CompositeCommand> command = std::move(m_pCommand);
    m_pCommand.reset();
    // The preview goes before the commit, so that the command runs on the parameters as the edit
    // found them and its undo leads back there.
    m_pSetter->vRestore(m_startValue, m_lstParameters);
    bMakeParameterChange(pSetterProject(), *command, nullptr, 1.0f, true);
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

MurnUpdater::MurnUpdater(QList<QLineEdit*> edits, std::shared_ptr<MurnDataA> data, bool undoRenderSurface)
    : m_lstEdits(std::move(edits))
    , m_pData(std::move(data))
    , m_bUndoRenderSurface(undoRenderSurface)
{
    // Starts from the text already shown, so a signal that brings the same text writes nothing.
    // The edits and parameters are held as plain pointers and must outlive the updater.
    if (!m_lstEdits.isEmpty() && m_lstEdits.first())
        m_qstrLastText = m_lstEdits.first()->text();
    const QMetaMethod changedSlot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
    for (QLineEdit* edit : m_lstEdits) {
        if (!edit)
            continue;
        // The numeric edits each declare their own valueChanged().
        const int signal = edit->metaObject()->indexOfSignal("valueChanged()");
        // Looked up by name at run time, since QLineEdit has no such signal; an edit without it is
        // connected to finished() only.
        if (signal >= 0)
            connect(edit, edit->metaObject()->method(signal), this, changedSlot);
        connect(edit, &QLineEdit::editingFinished, this, &MurnUpdater::finished);
    }
}

void MurnUpdater::changed()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    // A slot of a widget signal: whatever the engine throws is shown here, not passed on.
    bCallReported(pSetterBoxParent(edit), [&] {
        // Runs before the text is compared, so it happens for an unchanged text too.
        if (m_bUndoRenderSurface)
            bUndoRenderSurfaceCurrentFrame(pSetterProject(), false);
        const QString text = edit->text();
        if (text == m_qstrLastText)
            return;
        m_pData->vChanged(edit);
        // Stored before the text is copied to the other edits: their own change signals come back
        // into this slot and end at the comparison above. If vChanged throws, the old text stays
        // and the same input is taken again.
        m_qstrLastText = text;
        for (QLineEdit* other : m_lstEdits)
            if (other && other->text() != text)
                other->setText(text);
        // An edit changed without the keyboard focus may get no editingFinished, so its change is
        // committed here.
        if (!edit->hasFocus())
            m_pData->vFinish();
    });
}

// The edits of one updater share one pending command, so finishing whichever of them commits it
// for the group.
void MurnUpdater::finished()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    bCallReported(pSetterBoxParent(edit), [this] { m_pData->vFinish(); });
}

// Wraps the edit and the parameter in lists of one and leaves the rest to the list version.
template <typename T>
std::shared_ptr<MurnUpdater> makeMurnUpdater(
    QLineEdit* edit, Murn::NumericParameter<T>* parameter, bool undoRenderSurface, std::shared_ptr<MurnSetter<T>> setter)
{
    return makeMurnUpdater<T>(QList<QLineEdit*> {edit}, QList<Murn::NumericParameter<T>*> {parameter},
        undoRenderSurface, std::move(setter));
}

// The updater has no parent, so the caller must keep the returned pointer: when the last copy
// goes, the connections end with it.
template <typename T>
std::shared_ptr<MurnUpdater> makeMurnUpdater(const QList<QLineEdit*>& edits,
    const QList<Murn::NumericParameter<T>*>& parameters, bool undoRenderSurface, std::shared_ptr<MurnSetter<T>> setter)
{
    auto data = std::make_shared<MurnData<T>>(parameters, std::move(setter));
    return std::make_shared<MurnUpdater>(edits, data, undoRenderSurface);
}

// The template bodies are in this source file, so other sources can link only to the types
// instantiated below; a new value type needs a line here.
#define MURN_SETTER_WRITERS(T)                                                                                         \
    template void vWriteParameterValue<T>(Murn::NumericParameter<T>*, T, const float*, Vosk::CompositeCommand*);       \
    template bool bSetParameterValue<T>(                                                                               \
        Murn::NumericParameter<T>*, T, float, bool, bool, float, float, Vosk::CompositeCommand*);                      \
    template bool bSetParameterValueNow<T>(Murn::NumericParameter<T>*, T, CW_Instance, Vosk::CompositeCommand*);

MURN_SETTER_WRITERS(unsigned int)
MURN_SETTER_WRITERS(unsigned char)
MURN_SETTER_WRITERS(bool)
MURN_SETTER_WRITERS(float)
MURN_SETTER_WRITERS(double)
MURN_SETTER_WRITERS(int)

template bool bSetParameterValueCmd<unsigned int>(Murn::NumericParameter<unsigned int>*, unsigned int, CW_Instance);
template bool bSetParameterValueCmd<float>(Murn::NumericParameter<float>*, float, CW_Instance);
template bool bSetParameterValueCmd<bool>(Murn::NumericParameter<bool>*, bool, CW_Instance);
template bool bSetParameterValueCmd<unsigned char>(Murn::NumericParameter<unsigned char>*, unsigned char, CW_Instance);
template bool bSetParameterValueCmd<int>(Murn::NumericParameter<int>*, int, CW_Instance);
template bool bSetParameterValueAt<unsigned int>(
    Murn::NumericParameter<unsigned int>*, unsigned int, float, bool, bool, float, float, Vosk::CompositeCommand*);
template bool bSetParameterValueAt<float>(
    Murn::NumericParameter<float>*, float, float, bool, bool, float, float, Vosk::CompositeCommand*);

// Edits are supported for these three types only, and the updater factories below match them.
template class MurnSetter<unsigned int>;
template class MurnSetter<float>;
template class MurnSetter<double>;
template class MurnData<unsigned int>;
template class MurnData<float>;
template class MurnData<double>;

#define MURN_SETTER_UPDATERS(T)                                                                                        \
    template std::shared_ptr<MurnUpdater> makeMurnUpdater<T>(                                                          \
        QLineEdit*, Murn::NumericParameter<T>*, bool, std::shared_ptr<MurnSetter<T>>);                                 \
    template std::shared_ptr<MurnUpdater> makeMurnUpdater<T>(const QList<QLineEdit*>&,                                 \
        const QList<Murn::NumericParameter<T>*>&, bool, std::shared_ptr<MurnSetter<T>>);

MURN_SETTER_UPDATERS(unsigned int)
MURN_SETTER_UPDATERS(float)
MURN_SETTER_UPDATERS(double)
