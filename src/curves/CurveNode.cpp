/*
 * Shows one key as a pixmap and turns mouse actions on it into edits of the parameter. Only the
 * key's index is kept: time() and value() ask the parameter on each call, and updatePosition()
 * then puts the item at the answer. A left press stores the state of the selected curves,
 * itemChange() lets the curve move the keys during the drag, and the release gathers the result in
 * one command. A right press on a selected node opens the menu, whose choice reaches
 * vApplyChoice() as a typed QVariant.
 */
#include "CurveNode.h"

#include "Curve.h"
#include "CurveModel.h"
#include "CurveSegment.h"
#include "Vosk.h"

#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <set>

namespace {
// Shared by every node for the whole run.
struct CnPixmaps {
    QPixmap active {QStringLiteral(":/images/NodeActive.png")};
    QPixmap selected {QStringLiteral(":/images/NodeSelected.png")};
    QPixmap inactive {QStringLiteral(":/images/NodeInactive.png")};
    QIcon hasKeyframes {QStringLiteral(":/images/CurveHasKeyframes.png")};
    QIcon hasNoKeyframes {QStringLiteral(":/images/CurveHasNoKeyframes.png")};
};
// Allocated at the first call and not deleted, so no QPixmap is destroyed after the application
// object at exit. The first call must come once the QGuiApplication exists.
const CnPixmaps& cnPixmaps()
{
    static const CnPixmaps* pixmaps = new CnPixmaps;
    return *pixmaps;
}
} // namespace

CurveNode::CurveNode(Curve* curve, unsigned int index, CurveSegment* left, CurveSegment* right)
    : m_pCurve(curve)
    , m_uiIndex(index)
{
    vRegisterMetaTypes();
    if (curve)
        setVisible(curve->isVisible());
    // The segment's setter calls setLeftSegment() on this node in turn, which is how
    // m_pLeftSegment gets its value. On a Bezier segment it may also read index(), so m_uiIndex
    // has to be set before this.
    if (left)
        left->setRightNode(this);
    if (right)
        right->setLeftNode(this);
    if (curve && curve->scene()) {
        curve->scene()->addItem(this);
        curve->scene()->update();
    }
    cnPixmaps();
    if (curve && curve->parameter())
        setToolTip(curve->parameter()->qstrGetName());
}

void CurveNode::vRegisterMetaTypes()
{
    // A local static is initialised once, so the registration runs for the first node and later
    // calls skip it.
    static const bool registered = [] {
        qRegisterMetaType<Murn::Interpolation>("Murn::Interpolation");
        qRegisterMetaType<ExtrapolationBeforeT>("ExtrapolationBeforeT");
        qRegisterMetaType<ExtrapolationAfterT>("ExtrapolationAfterT");
        return true;
    }();
    Q_UNUSED(registered);
}

QIcon CurveNode::iconHasKeyframes()
{
    return cnPixmaps().hasKeyframes;
}

QIcon CurveNode::iconHasNoKeyframes()
{
    return cnPixmaps().hasNoKeyframes;
}

CurveModel* CurveNode::curveScene() const
{
    // Gives null when there is no curve, when the curve is in no scene, or when the scene is not a
    // CurveModel; callers test for that.
    return m_pCurve ? qobject_cast<CurveModel*>(m_pCurve->scene()) : nullptr;
}

// Depends on m_uiIndex matching the key's place in the parameter, so setIndex() has to follow when
// keys before this one are added or removed.
float CurveNode::time() const
{
    const Murn::NumericParameterWithoutType* parameter = m_pCurve ? m_pCurve->parameter() : nullptr;
    return parameter ? parameter->fGetKeyTime(m_uiIndex) : 0.0f;
}

double CurveNode::value() const
{
    const Murn::NumericParameterWithoutType* parameter = m_pCurve ? m_pCurve->parameter() : nullptr;
    return parameter ? parameter->dGetKeyValue(m_uiIndex) : 0.0;
}

double CurveNode::frameTime() const
{
    const CurveModel* model = curveScene();
    return model ? model->timeToFrames(time()) : 0.0;
}

void CurveNode::updatePosition()
{
    CurveModel* model = curveScene();
    const Murn::NumericParameterWithoutType* parameter = m_pCurve ? m_pCurve->parameter() : nullptr;
    if (!model || !parameter)
        return;
    // Without the flag itemChange() would take this setPos() for a drag and ask the curve to move
    // the selected keys again.
    m_bPlacing = true;
    setPos(model->timeToSceneX(time()), model->valueToSceneY(value()));
    m_bPlacing = false;
    // The segments build their paths from the node positions, so they are rebuilt after setPos().
    if (m_pLeftSegment)
        m_pLeftSegment->update();
    if (m_pRightSegment) {
        m_pRightSegment->update();
        // A key's interpolation belongs to the span on its right; the left span gets its kind from
        // the node at its other end.
        m_pRightSegment->setInterpolation(parameter->interpolationOfKey(m_uiIndex));
    }
}

void CurveNode::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const CnPixmaps& pixmaps = cnPixmaps();
    // Selection wins over the lock: a locked node that is selected shows the selected pixmap.
    paintPixmap(painter, isSelected() ? &pixmaps.selected : isLocked() ? &pixmaps.inactive : &pixmaps.active);
}

QVariant CurveNode::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Qt sends this before the state changes, so isSelected() still gives the old answer here and
    // the new one is in the argument.
    if (change == ItemSelectedChange) {
        if (CurveModel* model = curveScene())
            model->nodeSelected(value.toBool() ? this : nullptr);
        return value;
    }
    if (change != ItemPositionChange || m_bPlacing || !curveScene() || !m_pCurve)
        return CurveItem::itemChange(change, value);
    CurveModel* model = curveScene();
    const QPointF proposed = value.toPointF();
    // Whole frames only; the curve then decides and the node goes where its key went.
    const double x = model->snapTime(model->sceneXToTime(proposed.x())) * model->xScale();
    const QPointF delta(x - pos().x(), proposed.y() - pos().y());
    // The returned point becomes the item's position, so handing back pos() cancels the move.
    if (!m_pCurve->moveSelectedNodes(delta))
        return pos();
    // The argument hides the method of the same name, hence this->value().
    return QPointF(model->timeToSceneX(time()), model->valueToSceneY(this->value()));
}

void CurveNode::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The base class is not called, so a right press leaves the selection as it is.
    if (event->button() == Qt::RightButton) {
        if (isSelected())
            vShowMenu(event->screenPos());
        event->accept();
        return;
    }
    // The press selects the node first, so a drag that starts on an unselected node is
    // committed (and undoable) like any other.
    CurveItem::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isSelected() && curveScene()) {
        // A set, so that a curve with several selected nodes stores its state once.
        std::set<Curve*> owners;
        for (QGraphicsItem* item : curveScene()->selectedItems()) {
            if (item->type() == Type)
                owners.insert(static_cast<CurveNode*>(item)->curve());
        }
        for (Curve* owner : owners) {
            if (owner)
                owner->storePressState();
        }
        m_bPressed = true;
    }
}

void CurveNode::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    CurveItem::mouseMoveEvent(event);
    CurveModel* model = curveScene();
    if (!model || !(event->buttons() & Qt::LeftButton))
        return;
    // The base class has moved the node by now, so pos() gives the frame after snapping.
    QToolTip::showText(event->screenPos(),
        QStringLiteral("Frame: %1\nValue: %2")
            .arg(QString::number(model->sceneXToFrame(pos().x())))
            .arg(QString::number(model->sceneYToValue(event->scenePos().y()))));
    model->update();
}

void CurveNode::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_pLeftSegment)
        m_pLeftSegment->update();
    if (m_pRightSegment)
        m_pRightSegment->update();
    CurveItem::mouseReleaseEvent(event);
    CurveModel* model = curveScene();
    // Just a left press that stored the curves' state sets m_bPressed; other releases have nothing
    // to commit.
    if (!m_bPressed || !model)
        return;
    m_bPressed = false;
    // One undo step for the whole drag, over every curve that moved.
    Vosk::CompositeCommand command;
    std::set<Curve*> owners;
    for (QGraphicsItem* item : model->selectedItems()) {
        if (item->type() == Type)
            owners.insert(static_cast<CurveNode*>(item)->curve());
    }
    for (Curve* owner : owners) {
        if (owner)
            owner->commitMove(command);
    }
    // The keys already moved during the drag, so the command is registered without being run. An
    // empty one is dropped and leaves no undo step.
    if (!command.bIsEmpty() && m_pCurve)
        model->registerCommand(m_pCurve->parameter(), command);
}

void CurveNode::vShowMenu(const QPoint& screenPos)
{
    if (!m_pCurve || !m_pCurve->parameter())
        return;
    const Murn::NumericParameterWithoutType* parameter = m_pCurve->parameter();
    // An outer segment lacks the node on its far side. On a curve with a single key both flags are
    // true, so the menu offers both extrapolations and no interpolation.
    const bool first = m_pLeftSegment && !m_pLeftSegment->leftNode();
    const bool last = m_pRightSegment && !m_pRightSegment->rightNode();
    QMenu menu;
    QVariant chosen;
    auto add = [&chosen](QMenu* submenu, const QString& caption, const QVariant& data, bool checked) {
        QAction* action = submenu->addAction(caption);
        action->setData(data);
        action->setCheckable(true);
        action->setChecked(checked);
        // The handler copies data but refers to chosen, which outlives it because exec() returns
        // before this method does.
        QObject::connect(action, &QAction::triggered, submenu, [&chosen, data] { chosen = data; });
    };
    if (!last) {
        // More than one entry can be checked, since each kind is looked up in the set on its own.
        std::set<int> kinds;
        m_pCurve->commonInterpolation(&kinds);
        QMenu* submenu = menu.addMenu(QStringLiteral("Interpolation"));
        add(submenu, QStringLiteral("Constant"), QVariant::fromValue(Murn::Interpolation::Constant),
            kinds.count(1) != 0);
        add(submenu, QStringLiteral("Linear"), QVariant::fromValue(Murn::Interpolation::Linear), kinds.count(2) != 0);
        add(submenu, QStringLiteral("Bezier"), QVariant::fromValue(Murn::Interpolation::Bezier), kinds.count(3) != 0);
    }
    if (first) {
        QMenu* submenu = menu.addMenu(QStringLiteral("Extrapolation Before"));
        const int kind = parameter->extrapolationBefore();
        add(submenu, QStringLiteral("Constant"), QVariant::fromValue(ExtrapolationBeforeT(1)), kind == 1);
        add(submenu, QStringLiteral("Linear"), QVariant::fromValue(ExtrapolationBeforeT(2)), kind == 2);
    }
    if (last) {
        QMenu* submenu = menu.addMenu(QStringLiteral("Extrapolation After"));
        const int kind = parameter->extrapolationAfter();
        add(submenu, QStringLiteral("Constant"), QVariant::fromValue(ExtrapolationAfterT(1)), kind == 1);
        add(submenu, QStringLiteral("Linear"), QVariant::fromValue(ExtrapolationAfterT(2)), kind == 2);
    }
    menu.exec(screenPos);
    // Closing the menu without a choice leaves the variant invalid.
    if (chosen.isValid())
        vApplyChoice(chosen);
}

void CurveNode::vApplyChoice(const QVariant& data)
{
    CurveModel* model = curveScene();
    if (!model || !m_pCurve)
        return;
    std::set<Curve*> owners;
    QList<CurveNode*> selected;
    for (QGraphicsItem* item : model->selectedItems()) {
        if (item->type() == Type) {
            selected.append(static_cast<CurveNode*>(item));
            owners.insert(static_cast<CurveNode*>(item)->curve());
        }
    }
    Vosk::CompositeCommand command;
    // The variant's type tells which submenu was used; the number alone could not, as 2 means
    // linear in all three.
    if (data.metaType() == QMetaType::fromType<Murn::Interpolation>()) {
        const int kind = int(data.value<Murn::Interpolation>());
        for (Curve* owner : owners) {
            if (owner)
                owner->setInterpolationOfSelected(kind, command);
        }
    } else if (data.metaType() == QMetaType::fromType<ExtrapolationBeforeT>()) {
        // The clicked node must itself be the first of its curve. The loop then skips selected
        // nodes that are not first in theirs.
        if (!m_pLeftSegment || m_pLeftSegment->leftNode())
            return;
        for (CurveNode* node : selected) {
            if (node->leftSegment() && !node->leftSegment()->leftNode())
                node->leftSegment()->setExtrapolation(int(data.value<ExtrapolationBeforeT>()), command);
        }
    } else if (data.metaType() == QMetaType::fromType<ExtrapolationAfterT>()) {
        if (!m_pRightSegment || m_pRightSegment->rightNode())
            return;
        for (CurveNode* node : selected) {
            if (node->rightSegment() && !node->rightSegment()->rightNode())
                node->rightSegment()->setExtrapolation(int(data.value<ExtrapolationAfterT>()), command);
        }
    }
    if (command.bIsEmpty())
        return;
    Murn::NumericParameterWithoutType* parameter = m_pCurve->parameter();
    // One command covers the selected curves but is registered under the clicked node's parameter.
    // Unlike a drag, it still has to be run.
    model->registerCommand(parameter, command);
    command.do_it(nullptr);
}
