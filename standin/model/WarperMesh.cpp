// The Warper module's parameters of a layer, the mesh's tables and coefficients, and the
// mesh points selected and moved in the viewer.
#include "model/WarperMesh.h"

#include "model/Keyframes.h"
#include "model/LayerParameters.h"
#include "velmor.h"

#include <QMutexLocker>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

using standin::withProject;

namespace {

using standin::imaging::kiMeshPoints;
using standin::imaging::kiMeshSide;
using standin::imaging::MeshTerm;
using standin::imaging::MeshWeights;

// Weights are measured in mesh cells, so a point can be moved at most ten cells from its rest
// position along each axis. The same figure bounds the parameters and the values written to them.
constexpr float kfWrWeightLimit = 10.0f;

// Locks for itself because the member initialisers of CW_WarperParameterSet call it before the
// constructor's body takes the lock.
Murn::NumericParameter<unsigned int>* pWrClip(CW_LayerParameterSet& set, const char* name, unsigned int initial = 0)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    return standin::pLimitedParameter<unsigned int>(set, QLatin1String(name), initial, 0u, UINT_MAX);
}

Murn::NumericParameter<bool>* pWrSwitch(CW_LayerParameterSet& set, const char* name, bool initial = false)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    return standin::pLimitedParameter<bool>(set, QLatin1String(name), initial, false, true);
}

// The tables as the engine hands them out: [row][column], the value in x.
struct WrTables {
    // The bounds are written out as 17 while the loops run to kiMeshSide, so the two have to
    // change together.
    Tam_Vector2_f bottom[17][17];
    Tam_Vector2_f twist[17][17];
    WrTables()
    {
        for (int a = 0; a < kiMeshSide; ++a)
            for (int b = 0; b < kiMeshSide; ++b) {
                bottom[a][b] = {float(standin::imaging::dMeshBottomTable(a, b)), 0.0f};
                twist[a][b] = {float(standin::imaging::dMeshTwistTable(a, b)), 0.0f};
            }
    }
};

const WrTables& stctWrTables()
{
    // Built at the first call and kept until the program ends, so the pointers handed out to
    // callers stay valid.
    static const WrTables tables;
    return tables;
}

// Flattens the mesh row by row, the numbering used for mesh points throughout: with 17 points to a
// side, row 2, column 3 becomes index 37.
MeshWeights stctWrMesh(const Tam_Vector2_f mesh[17][17])
{
    MeshWeights weights;
    for (int i = 0; i < kiMeshSide; ++i)
        for (int j = 0; j < kiMeshSide; ++j) {
            weights.afX[std::size_t(i * kiMeshSide + j)] = mesh[i][j].x;
            weights.afY[std::size_t(i * kiMeshSide + j)] = mesh[i][j].y;
        }
    return weights;
}

// Each call copies the mesh and works out the whole coefficient array, then picks one entry by the
// term's value. Asking for several coefficients therefore repeats the full calculation.
float fWrCoefficient(const Tam_Vector2_f mesh[17][17], MeshTerm term)
{
    if (!mesh)
        throw CW_Exception("There is no mesh to measure.", "fGetWarp: null mesh");
    return float(standin::imaging::arrMeshCoefficients(stctWrMesh(mesh))[std::size_t(term)]);
}

// A weight written at the frame: a key when the parameter is keyed or auto-key is on, else
// its static value; as a step of the command.
void vWrWrite(
    Murn::NumericParameter<float>* parameter, float value, float frame, bool autoKey, Vosk::CompositeCommand* command)
{
    // Callers pass sums that may go past the limit: a weight of 9.5 moved by 1 is stored as 10.
    value = std::clamp(value, -kfWrWeightLimit, kfWrWeightLimit);
    if (autoKey || parameter->isAnimated())
        parameter->setValueAt(value, frame, command);
    else
        parameter->setStaticValue(value, command);
}

// Goes through pGetWarperParameters, so the first use on a layer creates its parameters. Null when
// there is no current layer or it has no parameter set.
CW_WarperParameterSet* pWrCurrent(CW_ProjectRecord& record)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    return layer ? pGetWarperParameters(&record, layer->iID) : nullptr;
}

} // namespace

// The parameters are made through the layer's own set s, and this object only keeps pointers to
// them, so s has to outlive it.
CW_WarperParameterSet::CW_WarperParameterSet(const QString& name, CW_LayerParameterSet& s)
    : Murn::ParameterSet(name)
    // The clip the project was made from until another is chosen.
    , pInputClip(pWrClip(s, "Warper Input Clip", 1u))
    , pOutputClip(pWrClip(s, "Warper Output Clip"))
    , pLayerClip(pWrClip(s, "Warper Layer Clip"))
    , pWarpInputClip(pWrSwitch(s, "Warper Warp Input Clip", true))
    , pApplyMatteToSource(pWrSwitch(s, "Warper Apply Matte To Source"))
    , pApplyMatteToDestination(pWrSwitch(s, "Warper Apply Matte To Destination"))
    , pUseAlphaOfInputClip(pWrSwitch(s, "Warper Use Alpha Of Input Clip"))
    , pUseAlphaOfWarpClip(pWrSwitch(s, "Warper Use Alpha Of Warp Clip", true))
    , pApplyEdgeLock(pWrSwitch(s, "Warper Apply Edge Lock"))
    , pLockUnselectedPoints(pWrSwitch(s, "Warper Lock Unselected Points"))
{
    // pGetWarperParameters already holds this mutex when it constructs the set, so the registry's
    // mutex has to allow the same thread to lock it again.
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    // The number in a parameter's name is the row-by-row point index, so changing the order or the
    // side length would attach stored names to other points.
    for (int k = 0; k < kiMeshPoints; ++k) {
        apMeshX[std::size_t(k)] = standin::pLimitedParameter<float>(
            s, QStringLiteral("Warper Mesh X %1").arg(k), 0.0f, -kfWrWeightLimit, kfWrWeightLimit);
        apMeshY[std::size_t(k)] = standin::pLimitedParameter<float>(
            s, QStringLiteral("Warper Mesh Y %1").arg(k), 0.0f, -kfWrWeightLimit, kfWrWeightLimit);
    }
}

CW_WarperParameterSet* pGetWarperParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // Tested before the handle is dereferenced, since a project that has gone leaves a pointer
    // that must not be followed.
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record || !record->pParameters)
        return nullptr;
    // Made once for each layer record and then reused, so repeated calls give the same pointer.
    // The record shares ownership of the set; callers get a plain pointer and must not delete it.
    if (!record->pWarperParameters)
        record->pWarperParameters
            = std::make_shared<CW_WarperParameterSet>(QStringLiteral("Warper"), *record->pParameters);
    return record->pWarperParameters.get();
}

// The table is the same for every project; the empty call only passes the handle through
// withProject, as the other entry points do.
const Tam_Vector2_f (*aagvec2fGetWarperMeshBottomAdjustment(CW_Instance project))[17]
{
    withProject(project, "aagvec2fGetWarperMeshBottomAdjustment", [](CW_ProjectRecord&) {});
    return stctWrTables().bottom;
}

const Tam_Vector2_f (*aagvec2fGetWarperMeshTwistAdjustment(CW_Instance project))[17]
{
    withProject(project, "aagvec2fGetWarperMeshTwistAdjustment", [](CW_ProjectRecord&) {});
    return stctWrTables().twist;
}

// The twist table passed is the engine's own: the fields come from the same core.
float fGetWarpXLA(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::XLA);
}

float fGetWarpXLP(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::XLP);
}

float fGetWarpXHA(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::XHA);
}

float fGetWarpXHP(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::XHP);
}

float fGetWarpYLA(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::YLA);
}

float fGetWarpYLP(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::YLP);
}

float fGetWarpYHA(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::YHA);
}

float fGetWarpYHP(const Tam_Vector2_f mesh[17][17])
{
    return fWrCoefficient(mesh, MeshTerm::YHP);
}

// The second argument of the four A-term functions is not read, so passing another table does not
// change the result.
float fGetWarpAXX(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*)[17])
{
    return fWrCoefficient(mesh, MeshTerm::AXX);
}

float fGetWarpAXY(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*)[17])
{
    return fWrCoefficient(mesh, MeshTerm::AXY);
}

float fGetWarpAYX(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*)[17])
{
    return fWrCoefficient(mesh, MeshTerm::AYX);
}

float fGetWarpAYY(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*)[17])
{
    return fWrCoefficient(mesh, MeshTerm::AYY);
}

namespace standin {

// Created on first use, so callers need no null test. Selection and drag share this one state, and
// the reference holds as long as the record keeps its pointer.
WarperState& stctWarperState(CW_ProjectRecord& record)
{
    if (!record.pWarperState)
        record.pWarperState = std::make_shared<WarperState>();
    return *record.pWarperState;
}

// Resets the mesh before anything can fail, so a layer without Warper parameters yields a newly
// made MeshWeights. vecShownMeshPoints relies on that, as it ignores the result. Unlike
// pWrCurrent, this does not create the parameters.
bool bReadMesh(const LayerRecord& layer, float frame, imaging::MeshWeights& mesh)
{
    mesh = imaging::MeshWeights();
    const CW_WarperParameterSet* p = layer.pWarperParameters.get();
    if (!p)
        return false;
    for (int k = 0; k < kiMeshPoints; ++k) {
        mesh.afX[std::size_t(k)] = p->apMeshX[std::size_t(k)]->valueAt(frame);
        mesh.afY[std::size_t(k)] = p->apMeshY[std::size_t(k)]->valueAt(frame);
    }
    return true;
}

// Clip 1 sets the size of the mesh. Both values are 0 when it is not registered, which callers
// test before they divide by them.
void vMeshFrameSize(const CW_ProjectRecord& record, int& width, int& height)
{
    const auto it = record.mapClips.find(1);
    width = it == record.mapClips.end() ? 0 : int(it->second.uiWidth);
    height = it == record.mapClips.end() ? 0 : int(it->second.uiHeight);
}

// Gives the points' image positions at the current frame, either one for each mesh point in index
// order or none at all. Callers can thus index the result freely once they know it is not empty.
std::vector<QPointF> vecShownMeshPoints(CW_ProjectRecord& record)
{
    LayerRecord* layer = pCurrentLayer(record);
    int width = 0;
    int height = 0;
    vMeshFrameSize(record, width, height);
    if (!layer || width <= 0 || height <= 0)
        return {};
    imaging::MeshWeights mesh;
    bReadMesh(*layer, float(record.uiCurrentFrame), mesh);
    std::vector<QPointF> points;
    points.reserve(kiMeshPoints);
    // There is one cell fewer than points along a side: with 17 points, a 1600 pixel width has
    // cells of 100, and a weight of 0.5 moves a point 50 pixels right.
    const double cellX = double(width) / (kiMeshSide - 1);
    const double cellY = double(height) / (kiMeshSide - 1);
    for (int k = 0; k < kiMeshPoints; ++k) {
        double x = 0.0;
        double y = 0.0;
        imaging::vMeshRestPosition(width, height, k / kiMeshSide, k % kiMeshSide, x, y);
        // Positive y weights move a point up while image y grows downwards, hence the minus;
        // bMeshMove turns the sign back.
        points.emplace_back(x + mesh.afX[std::size_t(k)] * cellX, y - mesh.afY[std::size_t(k)] * cellY);
    }
    return points;
}

// A selection belongs to the layer it was made on and is dropped here once another layer is
// current, so read it through this function first. The copy returned is in ascending order, and
// calls that report a single point use its first, lowest index.
std::set<int> setSelectedMeshPoints(CW_ProjectRecord& record)
{
    WarperState& state = stctWarperState(record);
    if (state.iSelectionLayer != record.viewer.iCurrentLayer || !pCurrentLayer(record))
        state.setSelected.clear();
    return state.setSelected;
}

// Finds the nearest keys strictly before and after the current frame over both axes of every mesh
// point, with -1 for a side that has none. With keys at 10, 25 and 40 and the current frame at 25,
// the answers are 10 and 40.
void vWarperPreviousAndNext(CW_ProjectRecord& record, int& previous, int& next)
{
    previous = -1;
    next = -1;
    LayerRecord* layer = pCurrentLayer(record);
    const CW_WarperParameterSet* p = layer ? layer->pWarperParameters.get() : nullptr;
    if (!p)
        return;
    const float now = float(record.uiCurrentFrame);
    for (const auto* list : {&p->apMeshX, &p->apMeshY})
        for (const Murn::NumericParameter<float>* parameter : *list)
            for (unsigned int i = 0; i < parameter->uiGetKeyCount(); ++i) {
                const float t = parameter->fGetKeyTime(i);
                if (t < now && (previous < 0 || t > float(previous)))
                    previous = int(t);
                if (t > now && (next < 0 || t < float(next)))
                    next = int(t);
            }
}

// Places the lowest-numbered selected point as vecShownMeshPoints does, but at the frame given, so
// the two formulas have to stay in step. On false, x and y are left as they were.
bool bSelectedMeshPointAt(CW_ProjectRecord& record, unsigned int frame, float& x, float& y)
{
    const std::set<int> selected = setSelectedMeshPoints(record);
    LayerRecord* layer = pCurrentLayer(record);
    int width = 0;
    int height = 0;
    vMeshFrameSize(record, width, height);
    if (selected.empty() || !layer || width <= 0 || height <= 0)
        return false;
    imaging::MeshWeights mesh;
    bReadMesh(*layer, float(frame), mesh);
    const int k = *selected.begin();
    double rx = 0.0;
    double ry = 0.0;
    imaging::vMeshRestPosition(width, height, k / kiMeshSide, k % kiMeshSide, rx, ry);
    x = float(rx + mesh.afX[std::size_t(k)] * width / (kiMeshSide - 1));
    y = float(ry - mesh.afY[std::size_t(k)] * height / (kiMeshSide - 1));
    return true;
}

// Selects the point under the pointer and starts a drag. The result tells whether a point was hit,
// but a miss can still change state, because it clears the selection.
bool bMeshPress(CW_ProjectRecord& record, CW_INPUTDEVICEFLAGS flags, float x, float y)
{
    if (!(flags & 0x20) || record.viewer.eTool != CW_TOOL_POINTER)
        return false;
    const std::vector<QPointF> shown = vecShownMeshPoints(record);
    CW_WarperParameterSet* p = pWrCurrent(record);
    if (shown.empty() || !p)
        return false;
    const double pick = dPickDistance(record);
    int nearest = -1;
    double best = pick;
    for (int k = 0; k < kiMeshPoints; ++k) {
        const double d = std::hypot(shown[std::size_t(k)].x() - x, shown[std::size_t(k)].y() - y);
        // Starting from the pick distance rejects points farther away; one exactly at that
        // distance still counts, and of equally near points the higher index wins.
        if (d <= best) {
            best = d;
            nearest = k;
        }
    }
    WarperState& state = stctWarperState(record);
    // Has to name the current layer before the selection is used again, or setSelectedMeshPoints
    // would discard it as another layer's.
    state.iSelectionLayer = record.viewer.iCurrentLayer;
    if (nearest < 0) {
        state.setSelected.clear();
        record.viewer.bSelectionsChanged = true;
        return false;
    }
    // A press on a point already selected drags the whole selection.
    if (state.setSelected.count(nearest) == 0)
        state.setSelected = {nearest};
    const float frame = float(record.uiCurrentFrame);
    state.bDragging = true;
    state.bMoved = false;
    state.iDragLayer = record.viewer.iCurrentLayer;
    // The drag keeps writing to the frame it began on, even if the current frame changes before
    // the release.
    state.uiDragFrame = record.uiCurrentFrame;
    state.ptAnchor = QPointF(x, y);
    // One pair of starting weights for each selected point, in the set's order. bMeshMove and
    // bMeshRelease walk the set with a counter to match them, so the selection must not change
    // during a drag.
    state.vecStart.clear();
    for (int k : state.setSelected)
        state.vecStart.emplace_back(
            p->apMeshX[std::size_t(k)]->valueAt(frame), p->apMeshY[std::size_t(k)]->valueAt(frame));
    record.viewer.bHasToolPosition = true;
    record.viewer.fToolX = float(shown[std::size_t(nearest)].x());
    record.viewer.fToolY = float(shown[std::size_t(nearest)].y());
    record.viewer.bSelectionsChanged = true;
    return true;
}

// Turns the pointer's whole distance from the press into weights and adds it to the starting
// weights, not to the last ones. A point held at the limit therefore follows again correctly when
// the pointer comes back.
bool bMeshMove(CW_ProjectRecord& record, float x, float y)
{
    WarperState& state = stctWarperState(record);
    CW_WarperParameterSet* p = pWrCurrent(record);
    int width = 0;
    int height = 0;
    vMeshFrameSize(record, width, height);
    if (!state.bDragging || !p || state.iDragLayer != record.viewer.iCurrentLayer || width <= 0 || height <= 0)
        return false;
    // Pixels to cells: 50 pixels right on a 1600 wide frame with 17 points to a side is 50 * 16 /
    // 1600 = 0.5.
    const double dx = (x - state.ptAnchor.x()) * (kiMeshSide - 1) / width;
    const double dy = -(y - state.ptAnchor.y()) * (kiMeshSide - 1) / height;
    const float frame = float(state.uiDragFrame);
    // Shown at once; the release makes the drag one undo step.
    std::size_t n = 0;
    for (int k : state.setSelected) {
        vWrWrite(
            p->apMeshX[std::size_t(k)], float(state.vecStart[n].first + dx), frame, record.bAnimationState, nullptr);
        vWrWrite(
            p->apMeshY[std::size_t(k)], float(state.vecStart[n].second + dy), frame, record.bAnimationState, nullptr);
        ++n;
    }
    state.bMoved = true;
    // Read back from the parameters because the weight limit may have stopped the point short of
    // the pointer.
    const std::vector<QPointF> shown = vecShownMeshPoints(record);
    if (!state.setSelected.empty() && !shown.empty()) {
        record.viewer.fToolX = float(shown[std::size_t(*state.setSelected.begin())].x());
        record.viewer.fToolY = float(shown[std::size_t(*state.setSelected.begin())].y());
    }
    record.viewer.bSelectionsChanged = true;
    return true;
}

// Ends the drag and records it as one change. True means there was a drag to end, even one that
// moved nothing and so records no change.
bool bMeshRelease(CW_ProjectRecord& record)
{
    WarperState& state = stctWarperState(record);
    if (!state.bDragging)
        return false;
    // Cleared before the checks below, so a drag whose layer is no longer current ends as well.
    state.bDragging = false;
    CW_WarperParameterSet* p = pWrCurrent(record);
    if (!state.bMoved || !p || state.iDragLayer != record.viewer.iCurrentLayer)
        return true;
    const float frame = float(state.uiDragFrame);
    // The shown values go back so that the step's own writes make the change and undo it.
    Vosk::CompositeCommand command;
    std::size_t n = 0;
    for (int k : state.setSelected) {
        Murn::NumericParameter<float>* px = p->apMeshX[std::size_t(k)];
        Murn::NumericParameter<float>* py = p->apMeshY[std::size_t(k)];
        // The final values have to be read before the starting ones are written back over them.
        const float fx = px->valueAt(frame);
        const float fy = py->valueAt(frame);
        vWrWrite(px, state.vecStart[n].first, frame, record.bAnimationState, nullptr);
        vWrWrite(py, state.vecStart[n].second, frame, record.bAnimationState, nullptr);
        vWrWrite(px, fx, frame, record.bAnimationState, &command);
        vWrWrite(py, fy, frame, record.bAnimationState, &command);
        ++n;
    }
    bMakeParameterChange(&record, command, nullptr, frame, true);
    return true;
}

} // namespace standin

// Reports the lowest-numbered selected point at the current frame. Without a selection, Warper
// parameters or a place to write, it returns false and writes nothing.
CW_BOOL bGetSelectedMeshPointWeight(CW_Instance project, bool, Tam_Vector2_f* weight)
{
    return withProject(project, "bGetSelectedMeshPointWeight", [&](CW_ProjectRecord& r) -> CW_BOOL {
        const std::set<int> selected = standin::setSelectedMeshPoints(r);
        CW_WarperParameterSet* p = pWrCurrent(r);
        if (selected.empty() || !p || !weight)
            return false;
        const float frame = float(r.uiCurrentFrame);
        weight->x = p->apMeshX[std::size_t(*selected.begin())]->valueAt(frame);
        weight->y = p->apMeshY[std::size_t(*selected.begin())]->valueAt(frame);
        return true;
    });
}

CW_BOOL bSetAllSelectedMeshPointWeights(CW_Instance project, bool, const Tam_Vector2_f* weight)
{
    // Checked before the project is looked at, so a bad weight throws even when nothing is
    // selected.
    if (!weight || !std::isfinite(weight->x) || !std::isfinite(weight->y))
        throw CW_Exception("A mesh weight must be a number.", "bSetAllSelectedMeshPointWeights: bad weight");
    return withProject(project, "bSetAllSelectedMeshPointWeights", [&](CW_ProjectRecord& r) -> CW_BOOL {
        const std::set<int> selected = standin::setSelectedMeshPoints(r);
        CW_WarperParameterSet* p = pWrCurrent(r);
        if (selected.empty() || !p)
            return false;
        const float frame = float(r.uiCurrentFrame);
        // One command gathers the writes for all selected points, so they are made and undone
        // together.
        Vosk::CompositeCommand command;
        for (int k : selected) {
            vWrWrite(p->apMeshX[std::size_t(k)], weight->x, frame, r.bAnimationState, &command);
            vWrWrite(p->apMeshY[std::size_t(k)], weight->y, frame, r.bAnimationState, &command);
        }
        return bMakeParameterChange(&r, command, nullptr, frame, true);
    });
}

// Adds the same offset, in cells with positive dy upwards, to each selected point's own weight.
// The points keep their spacing unless the limit stops some of them.
CW_BOOL bMoveAllSelectedMeshPoints(CW_Instance project, bool, float dx, float dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        throw CW_Exception("A mesh move must be a number.", "bMoveAllSelectedMeshPoints: bad move");
    return withProject(project, "bMoveAllSelectedMeshPoints", [&](CW_ProjectRecord& r) -> CW_BOOL {
        const std::set<int> selected = standin::setSelectedMeshPoints(r);
        CW_WarperParameterSet* p = pWrCurrent(r);
        if (selected.empty() || !p)
            return false;
        const float frame = float(r.uiCurrentFrame);
        Vosk::CompositeCommand command;
        for (int k : selected) {
            Murn::NumericParameter<float>* px = p->apMeshX[std::size_t(k)];
            Murn::NumericParameter<float>* py = p->apMeshY[std::size_t(k)];
            vWrWrite(px, px->valueAt(frame) + dx, frame, r.bAnimationState, &command);
            vWrWrite(py, py->valueAt(frame) + dy, frame, r.bAnimationState, &command);
        }
        const bool made = bMakeParameterChange(&r, command, nullptr, frame, true);
        // Taken after the change is made, so the tool position shows where the limited weights
        // really put the point.
        const std::vector<QPointF> shown = standin::vecShownMeshPoints(r);
        if (!shown.empty()) {
            r.viewer.bHasToolPosition = true;
            r.viewer.fToolX = float(shown[std::size_t(*selected.begin())].x());
            r.viewer.fToolY = float(shown[std::size_t(*selected.begin())].y());
        }
        r.viewer.bSelectionsChanged = true;
        return made;
    });
}

// Gives the image position of the lowest-numbered selected point at the current frame; x and y are
// untouched when it returns false.
CW_BOOL bGetToolMeshPointPosition(CW_Instance project, float& x, float& y)
{
    return withProject(project, "bGetToolMeshPointPosition", [&](CW_ProjectRecord& r) -> CW_BOOL {
        const std::set<int> selected = standin::setSelectedMeshPoints(r);
        const std::vector<QPointF> shown = standin::vecShownMeshPoints(r);
        if (selected.empty() || shown.empty())
            return false;
        x = float(shown[std::size_t(*selected.begin())].x());
        y = float(shown[std::size_t(*selected.begin())].y());
        return true;
    });
}

// FLT_MAX stands for no answer, far outside the weight limit, so callers have to test for it
// before using the value. The local weight is read only after a successful call has filled it.
float fGetWarpSelectedPointX(CW_Instance project, bool currentFrame)
{
    Tam_Vector2_f weight;
    return bGetSelectedMeshPointWeight(project, currentFrame, &weight) ? weight.x : FLT_MAX;
}

float fGetWarpSelectedPointY(CW_Instance project, bool currentFrame)
{
    Tam_Vector2_f weight;
    return bGetSelectedMeshPointWeight(project, currentFrame, &weight) ? weight.y : FLT_MAX;
}

// Answers false whatever the project holds and leaves its reference arguments untouched, so
// callers must not read them as results.
CW_BOOL bGetToolControlPointPosition(CW_Instance project, bool&, float&, float&, float&, float&)
{
    withProject(project, "bGetToolControlPointPosition", [](CW_ProjectRecord&) {});
    return false;
}
