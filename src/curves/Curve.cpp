/*
 * Keeps a list of nodes in key order and a set of segments joining them, one segment more than
 * there are nodes. Edits go to the parameter, and parameterChanged() then inserts, removes or
 * swaps nodes as the parameter reports each change. insertNode(), removeNode() and swapNodes()
 * relink the segments, so that each node keeps one on either side. A drag first writes straight to
 * the parameter in moveSelectedNodes(); storePressState() must have noted the starting point for
 * commitMove() to turn the result into a command.
 */
#include "Curve.h"

#include "CurveModel.h"
#include "CurveNode.h"
#include "CurveSegment.h"
#include "CurveSegmentTangentHandle.h"
#include "Murn.h"
#include "Vosk.h"

#include <QDebug>
#include <QPainter>
#include <algorithm>
#include <cmath>

Curve::Curve(CurveModel* scene, Murn::NumericParameterWithoutType* parameter)
    : m_pParameter(parameter)
{
    // Joined first, because curveModel() works through scene() and would answer null while the
    // nodes below are built.
    if (scene)
        scene->addItem(this);
    // A curve starts as one segment without nodes; each insertNode() then splits a segment in two.
    m_segments.append(pAddSegment(nullptr, nullptr));
    if (m_pParameter) {
        const unsigned int count = m_pParameter->uiGetKeyCount();
        for (unsigned int i = 0; i < count; ++i)
            insertNode(i);
        for (const QPointer<CurveNode>& node : m_nodes)
            node->updatePosition();
        // Attached after the loop, so the keys that already exist are not also reported as new
        // ones.
        m_pParameter->AttachObserver(this, &Curve::parameterChanged);
        setToolTip(m_pParameter->qstrGetName());
    }
    setZValue(-1);
    updateAllSegments();
}

Curve::~Curve()
{
    Murn::ParameterWithoutType::DetachObserverIfAlive(m_pParameter, this);
    m_pParameter = nullptr;
    // The QPointers give null for a segment or node that is already gone, and deleting null does
    // nothing.
    for (const QPointer<CurveSegment>& segment : m_segments)
        delete segment.data();
    m_segments.clear();
    for (const QPointer<CurveNode>& node : m_nodes)
        delete node.data();
    m_nodes.clear();
}

CurveModel* Curve::curveModel() const
{
    // Null while the curve is in no scene or in one of another class; callers have to check.
    return qobject_cast<CurveModel*>(scene());
}

// The caller must append the result to m_segments, since the destructor and the drawing reach
// segments only through that list.
CurveSegment* Curve::pAddSegment(CurveNode* left, CurveNode* right)
{
    return new CurveSegment(this, left, right);
}

void Curve::vDropParameter()
{
    Murn::ParameterWithoutType::DetachObserverIfAlive(m_pParameter, this);
    m_pParameter = nullptr;
    prepareGeometryChange();
    // Without its parameter the curve has nothing to show: one empty segment stays.
    while (!m_nodes.empty())
        removeNode(m_nodes.back());
    updateAllSegments();
}

// Makes no node itself: the node appears when the parameter reports KEY_ADDED to
// parameterChanged().
void Curve::addKeyAt(float time)
{
    CurveModel* model = curveModel();
    if (!m_pParameter || !model)
        return;
    Vosk::CompositeCommand command;
    m_pParameter->addKey(time, command);
    model->registerCommand(m_pParameter, command);
    command.do_it(nullptr);
}

void Curve::removeKeyAt(unsigned int index)
{
    CurveModel* model = curveModel();
    if (!m_pParameter || !model || index >= m_pParameter->uiGetKeyCount())
        return;
    Vosk::CompositeCommand command;
    // The parameter removes keys by time, so the index is turned into the key's time first.
    m_pParameter->removeKey(m_pParameter->fGetKeyTime(index), command);
    model->registerCommand(m_pParameter, command);
    command.do_it(nullptr);
}

void Curve::toggleKeyAtPlayPosition()
{
    CurveModel* model = curveModel();
    if (!model)
        return;
    const double time = model->playPosition();
    if (CurveNode* node = nodeAtTime(time)) {
        // The node must not be used after this call, as the KEY_REMOVED report makes removeNode()
        // delete it.
        removeKeyAt(node->index());
        emit model->forceUpdateAllSignal();
    } else {
        addKeyAt(float(time));
    }
}

CurveNode* Curve::nodeAtTime(double time) const
{
    const CurveModel* model = curveModel();
    if (!model || !m_pParameter)
        return nullptr;
    // Key times are floats, so the snapped time is narrowed before the exact comparison. A key
    // whose time is off the snapped positions is not found.
    const float snapped = float(model->snapTime(time));
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (node && m_pParameter->fGetKeyTime(node->index()) == snapped)
            return node;
    }
    return nullptr;
}

CurveNode* Curve::nodeAt(unsigned int index) const
{
    return index < m_nodes.size() ? m_nodes[index].data() : nullptr;
}

// Null for a curve without keys too: its single segment has neither a left nor a right node. The
// same holds for afterSegment().
CurveSegment* Curve::beforeSegment() const
{
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment && !segment->leftNode() && segment->rightNode())
            return segment;
    }
    return nullptr;
}

CurveSegment* Curve::afterSegment() const
{
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment && segment->leftNode() && !segment->rightNode())
            return segment;
    }
    return nullptr;
}

double Curve::valueAt(float time) const
{
    // The -1 for a missing parameter can also be a real value, so it is no test for one.
    return m_pParameter ? m_pParameter->dGetValueAt(time) : -1.0;
}

void Curve::setActive(bool on)
{
    // A locked curve ignores switching off as well as on, and setLocked() leaves m_bActive as it
    // was.
    if (m_bLocked)
        return;
    m_bActive = on;
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (node)
            node->setEditable(on);
    }
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment)
            segment->setActive(on);
    }
    update();
}

void Curve::selectAllNodes(bool on)
{
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (node)
            node->setSelected(on);
    }
}

void Curve::setLocked(bool on)
{
    m_bLocked = on;
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (node)
            node->setLocked(on);
    }
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment)
            segment->setLocked(on);
    }
    // Unlocked curves lie above locked ones, which drop back to the level the constructor sets.
    setZValue(on ? -1 : 1);
    emit curveChanged();
}

void Curve::setShown(bool on)
{
    setVisible(on);
    if (!on) {
        // Set directly, because setActive() does nothing on a locked curve. Showing the curve
        // again does not make it active again.
        m_bActive = false;
        for (const QPointer<CurveNode>& node : m_nodes) {
            if (node)
                node->setEditable(false);
        }
    }
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (node)
            node->setVisible(on);
    }
    if (m_nodes.empty()) {
        if (CurveModel* model = curveModel())
            emit model->forceUpdateAllSignal();
    }
    emit curveChanged();
}

// Unites squares around the nodes and tangent handles, in scene coordinates; from and to serve
// only a curve without keys. An empty rectangle means there is nothing to frame.
QRectF Curve::itemBounds(double from, double to, bool selectedOnly) const
{
    QRectF bounds;
    auto add = [&bounds](const QPointF& at) {
        // An 11 by 11 square centred on the point: a node at (100, 50) covers 94.5 to 105.5 across
        // and 44.5 to 55.5 down. One node alone thus still gives a rectangle with an area.
        const QRectF square(at - QPointF(5.5, 5.5), QSizeF(11, 11));
        bounds = bounds.isNull() ? square : bounds.united(square);
    };
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (node && (!selectedOnly || node->isSelected()))
            add(node->scenePos());
    }
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (!segment)
            continue;
        for (CurveSegmentTangentHandle* handle : {segment->leftHandle(), segment->rightHandle()}) {
            if (handle && (!selectedOnly || handle->isSelected()))
                add(handle->scenePos());
        }
    }
    const CurveModel* model = curveModel();
    // A single segment means no keys, so the flat line of the value is framed, even with
    // selectedOnly. From 0 to 200 at y 40 this gives -5.5 to 205.5 across and 34.5 to 45.5 down.
    if (bounds.isNull() && m_segments.size() == 1 && model) {
        const double y = model->valueToSceneY(valueAt(0.0f));
        bounds = QRectF(QPointF(from - 5.5, y - 5.5), QPointF(to + 5.5, y + 5.5));
    }
    if (bounds.width() <= 0.0 || bounds.height() <= 0.0)
        return QRectF();
    return bounds;
}

// Stores one flag per node in index order; a missing node counts as not selected.
void Curve::saveSelection()
{
    m_savedSelection.clear();
    for (const QPointer<CurveNode>& node : m_nodes)
        m_savedSelection.push_back(node && node->isSelected());
}

void Curve::restoreSelection()
{
    // The flags are matched by index, so they are dropped when the number of nodes has changed
    // since saveSelection().
    if (m_savedSelection.size() != m_nodes.size())
        return;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i])
            m_nodes[i]->setSelected(m_savedSelection[i]);
    }
}

// Must run before a drag changes keys: commitMove() compares the keys with these times and values
// and walks back to them.
void Curve::storePressState()
{
    if (!m_pParameter)
        return;
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (!node || !node->isSelected())
            continue;
        const float time = m_pParameter->fGetKeyTime(node->index());
        node->setPressTime(time);
        node->setPressValue(m_pParameter->dGetValueAt(time));
    }
}

// Replaces the direct changes of a drag by the same changes in a command. Only selected nodes
// whose time or value differs from the press state take part; with none the command is left
// untouched.
void Curve::commitMove(Vosk::CompositeCommand& command)
{
    if (!m_pParameter)
        return;
    struct Record {
        float pressTime;
        float newTime;
        double pressValue;
        double newValue;
    };
    std::vector<Record> records;
    for (const QPointer<CurveNode>& node : m_nodes) {
        if (!node || !node->isSelected())
            continue;
        const float time = m_pParameter->fGetKeyTime(node->index());
        const double value = m_pParameter->dGetValueAt(time);
        if (node->pressTime() != time || node->pressValue() != value)
            records.push_back({node->pressTime(), time, node->pressValue(), value});
    }
    if (records.empty())
        return;
    // The records are in time order and the selected keys move by one common distance, so the last
    // one tells the direction for all.
    const bool right = records.back().newTime > records.back().pressTime;
    // Back to where the drag started without a command, then forward into it, each walk in
    // the order that never puts a key onto another.
    auto walk = [&records](bool forwards, auto step) {
        if (forwards) {
            for (const Record& record : records)
                step(record);
        } else {
            for (auto it = records.rbegin(); it != records.rend(); ++it)
                step(*it);
        }
    };
    // With keys dragged from 10 and 20 to 20 and 30, the way back runs first to last: 20 to 10,
    // then 30 to 20. The way forward runs last to first: 20 to 30, then 10 to 20. The opposite
    // orders would put one key onto the other.
    walk(right, [this](const Record& r) { m_pParameter->moveKey(r.pressValue, r.newTime, r.pressTime); });
    walk(!right, [this, &command](const Record& r) {
        m_pParameter->moveKeyInCommand(r.newValue, r.pressTime, r.newTime, command);
    });
    // A key moved past the reach of its neighbours' tangents: the Bezier spans keep the
    // tangents as they are evaluated (and drawn) now, so that none runs backwards in time.
    Vosk::CompositeCommand kept;
    const unsigned int keys = std::min(unsigned(m_nodes.size()), m_pParameter->uiGetKeyCount());
    // The test adds to i instead of subtracting from keys, which is unsigned and would wrap round
    // at 0.
    for (unsigned int i = 0; i + 1 < keys; ++i) {
        // A span changes its width when either of its end keys moves, so both ends are checked.
        const bool moved = (m_nodes[i] && m_nodes[i]->isSelected()) || (m_nodes[i + 1] && m_nodes[i + 1]->isSelected());
        if (!moved || m_pParameter->interpolationOfKey(i) != int(Murn::Interpolation::Bezier))
            continue;
        Murn::KeyTangents tangents = m_pParameter->keyTangents(i);
        const double width = double(m_pParameter->fGetKeyTime(i + 1)) - double(m_pParameter->fGetKeyTime(i));
        if (CurveSegment::bKeepTimeForwards(width, tangents.dOutTime, tangents.dInTime))
            m_pParameter->setKeyTangents(tangents, i, kept);
    }
    // Carried out on its own and then appended, so that the caller's command holds the moves
    // followed by the tangents that belong to them.
    kept.do_it(nullptr);
    command.vAppend(kept);
}

// Moves all selected keys by one scene distance, or none of them. False means the move was
// refused; true also covers a call that found the curve not armed.
bool Curve::moveSelectedNodes(const QPointF& delta)
{
    CurveModel* model = curveModel();
    if (!model || !m_pParameter)
        return false;
    model->armCurvesForMove();
    // Each arming lets one call through, so a repeated call without a new arming does not add the
    // distance twice.
    if (!m_bMoveArmed)
        return true;
    m_bMoveArmed = false;

    const unsigned int n = std::min(unsigned(m_nodes.size()), m_pParameter->uiGetKeyCount());
    // All selected nodes are checked before the first is moved, so a refusal leaves every key in
    // place.
    for (unsigned int i = 0; i < n; ++i) {
        CurveNode* node = m_nodes[i];
        if (!node || !node->isSelected())
            continue;
        // Scene x divided by the scale gives time: x 200 moved by 20 at a scale of 10 is time 22.
        const double time = (node->pos().x() + delta.x()) / model->xScale();
        CurveNode* there = nodeAtTime(time);
        if (there && there != node && !there->isSelected())
            return false;
        // A key must stay strictly between its neighbours, except that a selected neighbour moves
        // along and does not block. With keys at 10, 20 and 30 and only the middle one selected,
        // 29 is allowed and 30 is not.
        const bool leftFine
            = i == 0 || m_pParameter->fGetKeyTime(i - 1) < time || (m_nodes[i - 1] && m_nodes[i - 1]->isSelected());
        const bool rightFine
            = i + 1 >= n || time < m_pParameter->fGetKeyTime(i + 1) || (m_nodes[i + 1] && m_nodes[i + 1]->isSelected());
        if (!leftFine || !rightFine)
            return false;
    }

    const double lower = m_pParameter->dGetLowerLimit();
    const double upper = m_pParameter->dGetUpperLimit();
    auto apply = [&](unsigned int i) {
        CurveNode* node = m_nodes[i];
        if (!node || !node->isSelected())
            return;
        double y = node->pos().y() + delta.y();
        // Scene y falls as the value rises, so the lower limit gives the largest y allowed and the
        // upper limit the smallest.
        y = std::min(y, model->valueToSceneY(lower));
        y = std::max(y, model->valueToSceneY(upper));
        double value = model->sceneYToValue(y);
        // Cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        if (m_pParameter->isInteger())
            value = std::trunc(value);
        const float newTime = float((node->pos().x() + delta.x()) / model->xScale());
        // With moves switched off the parameter stays as it is, but the redraws and the model's
        // nodeChanged() below still run.
        if (m_bApplyMoves) {
            const float oldTime = m_pParameter->fGetKeyTime(i);
            // moveKey() carries time and value together; a purely vertical move sets just the
            // value, and only when it differs.
            if (newTime != oldTime) {
                if (m_pParameter->moveKey(value, oldTime, newTime) == -1)
                    qDebug() << "Possible error?";
            } else if (value != m_pParameter->dGetKeyValue(i)) {
                m_pParameter->setKeyValue(value, newTime);
            }
        }
        // The outer segments are redrawn for the two nodes nearest each end: with five nodes, 0
        // and 1 for the before-segment, 3 and 4 for the after-segment.
        if (i <= 1) {
            if (CurveSegment* before = beforeSegment())
                before->update();
        }
        if (i + 2 >= n) {
            if (CurveSegment* after = afterSegment())
                after->update();
        }
        model->nodeChanged(node);
    };
    // The key in front goes first, so that none lands on a selected key that has yet to move.
    // Moving 10 and 20 right by 10 takes 20 to 30 first, which frees 20 for the other key.
    if (delta.x() <= 0) {
        for (unsigned int i = 0; i < n; ++i)
            apply(i);
    } else {
        // Counts from n down to 1 and passes i - 1, because an unsigned counter never falls below
        // 0.
        for (unsigned int i = n; i > 0; --i)
            apply(i - 1);
    }
    return true;
}

// Mirrors a key that the parameter already has at this index. An index past the end of the list is
// ignored, while one equal to its size appends.
void Curve::insertNode(unsigned int index)
{
    if (index > m_nodes.size())
        return;
    auto* node = new CurveNode(this, index);
    m_nodes.insert(m_nodes.begin() + index, node);
    node->setLocked(m_bLocked);
    node->setEditable(m_bActive && !m_bLocked);
    // Nodes behind the new one move up one index, as their keys did in the parameter.
    for (size_t i = index; i < m_nodes.size(); ++i) {
        m_nodes[i]->setIndex(unsigned(i));
        if (i != index)
            m_nodes[i]->updatePosition();
    }
    CurveNode* prev = index > 0 ? m_nodes[index - 1].data() : nullptr;
    CurveNode* next = index + 1 < m_nodes.size() ? m_nodes[index + 1].data() : nullptr;
    CurveSegment* made = nullptr;
    CurveSegment* touched = nullptr;
    // Between A and B the segment A-B becomes A-N, and a new one joins N to B. The existing
    // segment is fetched before the new one is made and relies on each node having a segment on
    // both sides.
    if (prev && next) {
        touched = prev->rightSegment();
        made = pAddSegment(node, next);
        touched->setRightNode(node);
    } else if (prev) {
        touched = prev->rightSegment();
        made = pAddSegment(node, nullptr);
        touched->setRightNode(node);
        if (prev->leftSegment())
            prev->leftSegment()->update();
    } else if (next) {
        // A new first node takes over the old before-segment as its link to the next node, and the
        // new segment becomes the before-segment.
        touched = next->leftSegment();
        made = pAddSegment(nullptr, node);
        touched->setLeftNode(node);
    } else if (m_segments.size() == 1) {
        // The first key of all: the single segment becomes the before-segment and the new one the
        // after-segment.
        touched = m_segments.first();
        touched->setRightNode(node);
        made = pAddSegment(node, nullptr);
    }
    if (made)
        m_segments.append(made);
    node->updatePosition();
    if (made)
        made->update();
    if (touched)
        touched->update();
    // Reported when the curve goes from no keys to one; removeNode() reports the way back.
    if (m_nodes.size() == 1)
        emit curveChanged();
}

// The left segment survives and is stretched to the next node, while the right one is deleted: A-N
// and N-B become A-B. Removing the last node turns its left segment into the after-segment, and
// removing the only node leaves one segment without nodes.
void Curve::removeNode(CurveNode* node)
{
    if (!node)
        return;
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (it == m_nodes.end())
        return;
    CurveSegment* left = node->leftSegment();
    CurveSegment* right = node->rightSegment();
    CurveNode* neighbour = right ? right->rightNode() : nullptr;
    if (left) {
        // A Bezier left segment takes its end handle over to the neighbour.
        left->setRightNode(neighbour);
    } else if (neighbour) {
        neighbour->setLeftSegment(nullptr);
    }
    if (right) {
        m_segments.removeAll(right);
        delete right;
    }
    const size_t at = size_t(it - m_nodes.begin());
    m_nodes.erase(it);
    // Close the gap in the numbering, so that every index again names the node's place in the list
    // and its key.
    for (size_t i = at; i < m_nodes.size(); ++i)
        m_nodes[i]->setIndex(unsigned(i));
    delete node;
    if (left)
        left->update();
    for (size_t i = at; i < m_nodes.size(); ++i)
        m_nodes[i]->updatePosition();
    update();
    if (m_nodes.empty())
        emit curveChanged();
}

void Curve::swapNodes(CurveNode* a, CurveNode* b)
{
    if (!a || !b || a == b)
        return;
    const unsigned int ia = a->index();
    const unsigned int ib = b->index();
    if (ia >= m_nodes.size() || ib >= m_nodes.size())
        return;
    a->setIndex(ib);
    b->setIndex(ia);
    std::swap(m_nodes[ia], m_nodes[ib]);
    // All four links are read before any is changed, since relinking one segment can alter what
    // the nodes report. For neighbours a and b, aRight and bLeft are the same segment: it takes b
    // on its left, then a on its right, and so ends up as b-a.
    CurveSegment* aLeft = a->leftSegment();
    CurveSegment* aRight = a->rightSegment();
    CurveSegment* bLeft = b->leftSegment();
    CurveSegment* bRight = b->rightSegment();
    // Each segment keeps its place on the curve and takes the node now at that place.
    if (aLeft)
        aLeft->setRightNode(b);
    if (aRight)
        aRight->setLeftNode(b);
    if (bLeft)
        bLeft->setRightNode(a);
    if (bRight)
        bRight->setLeftNode(a);
    a->updatePosition();
    b->updatePosition();
    for (CurveSegment* segment : {aLeft, aRight, bLeft, bRight}) {
        if (segment)
            segment->update();
    }
}

void Curve::setInterpolationOfSelected(int kind, Vosk::CompositeCommand& command)
{
    for (const QPointer<CurveNode>& node : m_nodes) {
        // Only a segment that ends at another node has an interpolation to set; the after-segment
        // of the last node is skipped.
        if (node && node->isSelected() && node->rightSegment() && node->rightSegment()->rightNode())
            node->rightSegment()->setInterpolationAt(kind, command);
    }
}

// Gives the kind shared by all selected spans, or 0 when there are none or they differ. The kinds
// are added to the set without clearing it, so one set can gather several curves.
int Curve::commonInterpolation(std::set<int>* kinds) const
{
    std::set<int> found;
    if (m_pParameter) {
        for (const QPointer<CurveNode>& node : m_nodes) {
            if (node && node->isSelected() && node->rightSegment() && node->rightSegment()->rightNode())
                found.insert(m_pParameter->interpolationOfKey(node->index()));
        }
    }
    if (kinds)
        kinds->insert(found.begin(), found.end());
    return found.size() == 1 ? *found.begin() : 0;
}

void Curve::updateAllSegments()
{
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment)
            segment->update();
    }
}

void Curve::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment)
            segment->paint(painter);
    }
}

QRectF Curve::boundingRect() const
{
    QRectF bounds;
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (!segment)
            continue;
        const QRectF rect = segment->boundingRect();
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    }
    // A flat curve would have a rectangle without height, so it is widened: a line at y 50 gets 47
    // to 56.
    if (bounds.height() == 0.0) {
        bounds.setTop(bounds.top() - 3.0);
        bounds.setHeight(9.0);
    }
    return bounds;
}

// Just the segments count as a hit, not the whole bounding rectangle, which can also cover other
// curves.
bool Curve::contains(const QPointF& point) const
{
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment && segment->contains(point))
            return true;
    }
    return false;
}

bool Curve::intersects(const QRectF& rect) const
{
    for (const QPointer<CurveSegment>& segment : m_segments) {
        if (segment && segment->intersects(rect))
            return true;
    }
    return false;
}

void Curve::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    // setActive() ignores this on a locked curve.
    setActive(!m_bActive);
}

// Brings nodes and segments in line with one reported change. A negative index is ignored, and
// nodeAt() gives null for one past the end.
void Curve::parameterChanged(Vosk::Change& change)
{
    qDebug().noquote() << "Change: " << change.getText();
    const int index = change.getAffectedIndex();
    switch (change.getType()) {
    case Vosk::Change::KEY_ADDED:
        // Has to come before the change to the nodes, because the scene needs to know the old
        // bounds before boundingRect() gives new ones.
        prepareGeometryChange();
        qDebug() << "adding key" << index;
        if (index >= 0)
            insertNode(unsigned(index));
        update();
        break;
    case Vosk::Change::KEY_REMOVED:
        prepareGeometryChange();
        qDebug() << "removing key" << index;
        if (index >= 0)
            removeNode(nodeAt(unsigned(index)));
        update();
        break;
    case Vosk::Change::KEY_VALUE_CHANGED:
    case Vosk::Change::KEY_TIME_CHANGED:
    case Vosk::Change::KEY_TANGENTS_CHANGED:
        prepareGeometryChange();
        if (CurveNode* node = index >= 0 ? nodeAt(unsigned(index)) : nullptr) {
            node->updatePosition();
            // Undo and redo change tangents too: the handles follow the parameter.
            if (change.getType() == Vosk::Change::KEY_TANGENTS_CHANGED) {
                if (node->leftSegment())
                    node->leftSegment()->vReadTangents();
                if (node->rightSegment())
                    node->rightSegment()->vReadTangents();
            }
        }
        update();
        break;
    case Vosk::Change::INTERPOLATION_CHANGED:
        if (CurveNode* node = index >= 0 ? nodeAt(unsigned(index)) : nullptr) {
            // The interpolation of a key belongs to the span that starts at it, hence the right
            // segment.
            if (node->rightSegment() && m_pParameter)
                node->rightSegment()->setInterpolation(m_pParameter->iInterpolationAt(node->time()));
        }
        break;
    case Vosk::Change::EXTRAPOLATION_BEFORE_CHANGED:
        // Tests the left node alone instead of calling beforeSegment(), so the single segment of a
        // curve without keys is redrawn too.
        for (const QPointer<CurveSegment>& segment : m_segments) {
            if (segment && !segment->leftNode())
                segment->update();
        }
        break;
    case Vosk::Change::EXTRAPOLATION_AFTER_CHANGED:
        for (const QPointer<CurveSegment>& segment : m_segments) {
            if (segment && !segment->rightNode())
                segment->update();
        }
        break;
    case Vosk::Change::STATIC_VALUE_CHANGED:
        // The line of a curve without keys is the static value.
        updateAllSegments();
        break;
    case Vosk::Change::KEY_MOVED_PAST_OTHERS: {
        const std::vector<int>& indices = change.getAffectedIndices();
        if (indices.size() < 2)
            break;
        const int from = indices[0];
        const int to = indices[1];
        // The node travels by swaps of neighbours, which keep the others in order. From 3 to 1 it
        // swaps places 2 and 3, then 1 and 2: the node ends at 1 and the two it passed move up by
        // one.
        if (to < from) {
            for (int i = from; i > to; --i)
                swapNodes(nodeAt(unsigned(i - 1)), nodeAt(unsigned(i)));
        } else {
            for (int i = from; i < to; ++i)
                swapNodes(nodeAt(unsigned(i)), nodeAt(unsigned(i + 1)));
        }
        break;
    }
    case Vosk::Change::REMOVED:
        vDropParameter();
        break;
    default:
        qDebug().noquote() << "Unhandled change" << change.getText();
        break;
    }
}
