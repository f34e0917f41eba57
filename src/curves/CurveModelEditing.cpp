// The curve editor scene's editing of selected keys: the keyboard map, delete, toggle, copy
// and paste, nudges and smoothing.
#include "CurveModel.h"

#include "Curve.h"
#include "CurveNode.h"
#include "Murn.h"
#include "Vosk.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

QList<CurveNode*> CurveModel::selectedNodes() const
{
    QList<CurveNode*> nodes;
    for (QGraphicsItem* item : selectedItems()) {
        if (item->type() != CurveNode::Type)
            continue;
        auto* node = static_cast<CurveNode*>(item);
        // Callers use curve() and parameter() unchecked, because nodes without them are dropped
        // here.
        if (node->curve() && node->curve()->parameter())
            nodes.append(node);
    }
    return nodes;
}

void CurveModel::deleteSelectedKeys()
{
    Vosk::CompositeCommand command;
    Murn::ParameterWithoutType* last = nullptr;
    for (CurveNode* node : selectedNodes()) {
        Murn::NumericParameterWithoutType* parameter = node->curve()->parameter();
        parameter->removeKey(parameter->fGetKeyTime(node->index()), command);
        last = parameter;
    }
    if (!last || command.bIsEmpty())
        return;
    registerCommand(last, command);
    command.do_it(nullptr);
    emit forceUpdateAllSignal();
}

void CurveModel::toggleKeyOnSelection()
{
    const QList<QGraphicsItem*> selected = selectedItems();
    // The toggle needs one clear target: a selected curve itself, or the curve that owns a
    // selected node or handle. With several items selected nothing happens.
    if (selected.size() != 1)
        return;
    Curve* curve = nullptr;
    if (selected.first()->type() == Curve::Type)
        curve = static_cast<Curve*>(selected.first());
    else if (auto* item = dynamic_cast<CurveItem*>(selected.first()))
        curve = item->curve();
    if (curve)
        curve->toggleKeyAtPlayPosition();
}

void CurveModel::clearClipboard()
{
    // Several records can share a parameter, so a set is used to detach each one once.
    std::set<Murn::ParameterWithoutType*> watched;
    for (const ClipboardRecord& record : m_clipboard)
        watched.insert(record.parameter);
    for (Murn::ParameterWithoutType* parameter : watched)
        Murn::ParameterWithoutType::DetachObserverIfAlive(parameter, this);
    m_clipboard.clear();
    m_dClipboardEarliest = 0.0;
}

void CurveModel::vClipboardParameterChanged(const Murn::ParameterWithoutType* parameter, Vosk::Change& change)
{
    if (change.getType() != Vosk::Change::REMOVED)
        return;
    m_clipboard.erase(std::remove_if(m_clipboard.begin(), m_clipboard.end(),
                          [parameter](const ClipboardRecord& record) { return record.parameter == parameter; }),
        m_clipboard.end());
}

void CurveModel::copySelectedKeys()
{
    // Runs before the selection is read, so copying with nothing selected empties the clipboard.
    clearClipboard();
    bool first = true;
    for (CurveNode* node : selectedNodes()) {
        Murn::NumericParameterWithoutType* parameter = node->curve()->parameter();
        const double time = parameter->fGetKeyTime(node->index());
        // The scene observes a parameter once, however many of its keys are copied.
        if (!parameter->bIsObservedBy(this))
            parameter->AttachObserver(
                this, [this, parameter](Vosk::Change& change) { vClipboardParameterChanged(parameter, change); });
        m_clipboard.append({parameter, time, parameter->dGetKeyValue(node->index())});
        m_dClipboardEarliest = first ? time : std::min(m_dClipboardEarliest, time);
        first = false;
    }
}

void CurveModel::pasteKeys()
{
    if (m_clipboard.isEmpty())
        return;
    // Puts the earliest copied key at the play position and keeps the spacing: keys from 10 and 14
    // pasted at 30 land on 30 and 34.
    const double offset = m_dPlayPosition - m_dClipboardEarliest;
    const QList<Curve*> all = curves();
    Vosk::CompositeCommand command;
    Murn::ParameterWithoutType* target = nullptr;
    std::set<Curve*> touched;
    for (const ClipboardRecord& record : m_clipboard) {
        // Keys go back only to the parameter they came from; records whose parameter has no curve
        // in the scene are passed over.
        for (Curve* curve : all) {
            if (!curve->parameter() || curve->parameter() != record.parameter)
                continue;
            curve->setApplyMoves(false);
            touched.insert(curve);
            curve->parameter()->vSetValueAt(record.value, float(record.time + offset), command);
            if (!target)
                target = curve->parameter();
        }
    }
    // Only a parameter a curve still holds is known to be alive.
    if (target && !command.bIsEmpty()) {
        registerCommand(target, command);
        command.do_it(nullptr);
    }
    for (Curve* curve : touched)
        curve->setApplyMoves(true);
}

void CurveModel::nudgeValue(double delta)
{
    Vosk::CompositeCommand command;
    Murn::ParameterWithoutType* last = nullptr;
    std::set<Curve*> touched;
    for (CurveNode* node : selectedNodes()) {
        Murn::NumericParameterWithoutType* parameter = node->curve()->parameter();
        const unsigned int index = node->index();
        // The time is passed back as read, so the key keeps its place and only its value shifts:
        // 3.5 nudged by -1 becomes 2.5.
        parameter->vSetValueAt(parameter->dGetKeyValue(index) + delta, parameter->fGetKeyTime(index), command);
        touched.insert(node->curve());
        last = parameter;
    }
    if (!last)
        return;
    for (Curve* curve : touched)
        curve->setApplyMoves(false);
    registerCommand(last, command);
    for (Curve* curve : touched)
        curve->setApplyMoves(true);
    command.do_it(nullptr);
}

void CurveModel::nudgeTime(double frames)
{
    // Curves in the scene's order, each dragged by its earliest selected node.
    std::map<Curve*, CurveNode*> earliest;
    // The map sorts by address, so this list keeps the order in which the curves were met.
    QList<Curve*> order;
    for (CurveNode* node : selectedNodes()) {
        Curve* curve = node->curve();
        auto it = earliest.find(curve);
        if (it == earliest.end()) {
            earliest[curve] = node;
            order.append(curve);
        } else if (node->index() < it->second->index()) {
            it->second = node;
        }
    }
    // The distance is whole frames in either spacing, so an interlaced nudge stays on frames.
    const double distance = std::trunc(pixelsPerFrame() * frames);
    // Each round plays out a drag without the mouse. The press state has to be stored before
    // setPos, while the nodes are still where they started. The armed flag is cleared as
    // mouseMoveEvent does it, so that this move can arm the curves again. commitMove then fills
    // the command, and the selection is put back last.
    for (Curve* curve : order) {
        CurveNode* node = earliest[curve];
        curve->saveSelection();
        m_bMovesArmed = false;
        curve->storePressState();
        node->setPos(QPointF(std::trunc(node->pos().x()) + distance, node->pos().y()));
        Vosk::CompositeCommand command;
        curve->commitMove(command);
        if (!command.bIsEmpty())
            registerCommand(curve->parameter(), command);
        curve->restoreSelection();
    }
}

void CurveModel::smoothSelected(double strength)
{
    // Strength becomes a whole number of passes: 0.5 gives 15, while 0.03 gives 0.9, which is cut
    // to 0 and changes nothing. The count is stored even when no node turns out to be selected.
    const int passes = int(std::trunc(strength * 30.0));
    m_iLastSmoothingPasses = std::max(passes, 0);
    if (passes <= 0)
        return;
    const QList<CurveNode*> nodes = selectedNodes();
    if (nodes.isEmpty())
        return;
    // The passes write straight into the keys without a command, so the original values are kept
    // here to be put back before the undoable edit is built.
    std::vector<double> start(size_t(nodes.size()));
    std::vector<double> smoothed(size_t(nodes.size()));
    for (int n = 0; n < nodes.size(); ++n)
        start[size_t(n)] = nodes[n]->curve()->parameter()->dGetKeyValue(nodes[n]->index());
    for (int pass = 0; pass < passes; ++pass) {
        for (int n = 0; n < nodes.size(); ++n) {
            const Murn::NumericParameterWithoutType* parameter = nodes[n]->curve()->parameter();
            const unsigned int i = nodes[n]->index();
            const unsigned int k = parameter->uiGetKeyCount();
            auto v = [parameter](unsigned int j) { return parameter->dGetKeyValue(j); };
            double value = v(i);
            // An inner key moves 2.5 percent of the way toward each neighbour, an end key 5
            // percent toward its only neighbour, and a sole key stays. Keys 0, 10, 0 become 0.5,
            // 9.5, 0.5 after one pass if all are selected. Unselected neighbours are read but not
            // written.
            if (k > 1) {
                if (i == 0)
                    value = 0.95 * v(0) + 0.05 * v(1);
                else if (i == k - 1)
                    value = 0.95 * v(k - 1) + 0.05 * v(k - 2);
                else
                    value = 0.95 * v(i) + 0.025 * (v(i - 1) + v(i + 1));
            }
            // Held back until the whole pass is computed, so no key sees a neighbour already
            // smoothed in this pass and the order of the selection does not matter.
            smoothed[size_t(n)] = double(float(value));
        }
        // The next pass works on the smoothed keys.
        for (int n = 0; n < nodes.size(); ++n) {
            Murn::NumericParameterWithoutType* parameter = nodes[n]->curve()->parameter();
            parameter->setKeyValue(smoothed[size_t(n)], parameter->fGetKeyTime(nodes[n]->index()));
        }
    }
    // With the start values back in the keys, the command is built on the state before smoothing,
    // not on that of the last pass.
    for (int n = 0; n < nodes.size(); ++n) {
        Murn::NumericParameterWithoutType* parameter = nodes[n]->curve()->parameter();
        parameter->setKeyValue(start[size_t(n)], parameter->fGetKeyTime(nodes[n]->index()));
    }
    Vosk::CompositeCommand command;
    std::set<Curve*> touched;
    for (int n = 0; n < nodes.size(); ++n) {
        Curve* curve = nodes[n]->curve();
        curve->setApplyMoves(false);
        touched.insert(curve);
        Murn::NumericParameterWithoutType* parameter = curve->parameter();
        parameter->vSetValueAt(smoothed[size_t(n)], parameter->fGetKeyTime(nodes[n]->index()), command);
    }
    registerCommand(nodes.last()->curve()->parameter(), command);
    command.do_it(nullptr);
    // Switched back only after do_it, so the setting covers the whole change of values.
    for (Curve* curve : touched)
        curve->setApplyMoves(true);
}

void CurveModel::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const QList<Curve*> all = curves();
    bool handled = true;
    switch (event->key()) {
    case Qt::Key_A:
        if (ctrl && (modifiers & Qt::ShiftModifier)) {
            for (Curve* curve : all) {
                if (curve->isActive()) {
                    curve->selectAllNodes(false);
                    curve->setActive(false);
                }
            }
        } else if (ctrl) {
            const bool on = !(modifiers & Qt::AltModifier);
            // Taken once before the loop, because the loop itself activates curves and a fresh
            // check would change its course after the first one. Ctrl+A thus activates the
            // visible, unlocked curves when none is active, and pressed again selects their nodes;
            // with Alt the nodes of active curves are deselected instead.
            const bool anyActive = std::any_of(all.begin(), all.end(), [](Curve* c) { return c->isActive(); });
            for (Curve* curve : all) {
                if (!curve->isVisible() || curve->isLocked())
                    continue;
                if (anyActive && curve->isActive())
                    curve->selectAllNodes(on);
                else if (!anyActive)
                    curve->setActive(on);
            }
        } else {
            handled = false;
        }
        break;
    case Qt::Key_C:
        if (ctrl)
            copySelectedKeys();
        handled = ctrl;
        break;
    case Qt::Key_V:
        if (ctrl)
            pasteKeys();
        handled = ctrl;
        break;
    // H, K and M do not look at the modifiers, so they act with Ctrl or Shift held as well.
    case Qt::Key_H:
        for (Curve* curve : all) {
            if (curve->isActive())
                curve->setShown(false);
        }
        break;
    case Qt::Key_K:
        toggleKeyOnSelection();
        break;
    case Qt::Key_M:
        for (Curve* curve : all)
            curve->setActive(false);
        break;
    case Qt::Key_Delete:
        deleteSelectedKeys();
        CWKScene::keyPressEvent(event);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The step is one frame on an interlaced scene too, not one field, because nudgeTime
        // multiplies by the units per frame.
        nudgeTime(event->key() == Qt::Key_Left ? -1.0 : 1.0);
        CWKScene::keyPressEvent(event);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The step is 1 in the parameter's own units, not in pixels, so it is the same at every
        // zoom.
        nudgeValue(event->key() == Qt::Key_Up ? 1.0 : -1.0);
        CWKScene::keyPressEvent(event);
        return;
    default:
        handled = false;
        break;
    }
    if (handled)
        event->accept();
    CWKScene::keyPressEvent(event);
}
