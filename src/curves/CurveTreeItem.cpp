/*
 * Mirrors parameter sets and numeric parameters as tree rows and draws the parameters' curves on
 * demand. populate builds the rows below a set and hands each to the model for insertion. Shown
 * and locked states run down from a branch to its leaves, and a leaf creates its curve when first
 * shown, in the scene found by walking up the parents. Changes come back through parameterChanged
 * and curveChanged, which tell the model which cells to refresh or that the row must go.
 */
#include "CurveTreeItem.h"

#include "Curve.h"
#include "CurveModel.h"
#include "CurveTreeModel.h"
#include "Murn.h"

#include <QGraphicsView>
#include <QPixmap>

namespace {
// Loaded once by the first item and kept for the program's life.
struct CtiPixmaps {
    QPixmap locked {QStringLiteral(":/images/CurveLocked.png")};
    QPixmap unlocked {QStringLiteral(":/images/CurveUnlocked.png")};
    QPixmap visible {QStringLiteral(":/images/CurveVisible.png")};
    QPixmap invisible {QStringLiteral(":/images/CurveInvisible.png")};
    QPixmap hasKeyframes {QStringLiteral(":/images/CurveHasKeyframes.png")};
    QPixmap hasNoKeyframes {QStringLiteral(":/images/CurveHasNoKeyframes.png")};
};

const CtiPixmaps& ctiPixmaps()
{
    static const CtiPixmaps pixmaps;
    return pixmaps;
}
} // namespace

// The root is the one kind of item given a scene; it has no parent item.
CurveTreeItem::CurveTreeItem(CurveTreeModel* model, Murn::ParameterSet* set, CurveModel* scene)
    : QObject(model)
    , m_pSet(set)
    , m_pScene(scene)
    , m_pModel(model)
{
    vObserve();
}

CurveTreeItem::CurveTreeItem(CurveTreeModel* model, Murn::ParameterSet* set, CurveTreeItem* parent)
    : QObject(model)
    , m_pParent(parent)
    , m_pSet(set)
    , m_pModel(model)
{
    vObserve();
}

// m_bLeaf is kept apart from m_pParameter, so the item still counts as a leaf after vLetGo has
// cleared the pointer.
CurveTreeItem::CurveTreeItem(CurveTreeModel* model, Murn::NumericParameterWithoutType* parameter, CurveTreeItem* parent)
    : QObject(model)
    , m_pParent(parent)
    , m_pParameter(parameter)
    , m_bLeaf(true)
    , m_pModel(model)
{
    vObserve();
}

CurveTreeItem::~CurveTreeItem()
{
    // Detached first, so no change notice reaches an item that is being taken apart.
    vLetGo();
    // Children also belong to the model as QObjects. The QPointers turn null for any already
    // deleted, so none is deleted twice.
    for (const QPointer<CurveTreeItem>& child : m_children)
        delete child.data();
    m_children.clear();
    if (m_pCurve) {
        if (QGraphicsScene* shownIn = m_pCurve->scene())
            shownIn->removeItem(m_pCurve);
        delete m_pCurve.data();
    }
}

void CurveTreeItem::vObserve()
{
    ctiPixmaps();
    if (m_pSet)
        m_pSet->AttachObserver(this, &CurveTreeItem::parameterChanged);
    if (m_pParameter)
        m_pParameter->AttachObserver(this, &CurveTreeItem::parameterChanged);
}

// Undoes vObserve. After a REMOVED change the destructor calls this again, then with both pointers
// null.
void CurveTreeItem::vLetGo()
{
    Murn::ParameterSet::DetachObserverIfAlive(m_pSet, this);
    Murn::ParameterWithoutType::DetachObserverIfAlive(m_pParameter, this);
    m_pSet = nullptr;
    m_pParameter = nullptr;
}

CurveModel* CurveTreeItem::scene() const
{
    for (const CurveTreeItem* item = this; item; item = item->m_pParent) {
        if (item->m_pScene)
            return item->m_pScene;
    }
    return nullptr;
}

// Leaves out slots whose item is gone, so a position in this list can differ from row(), which
// counts every slot.
QList<CurveTreeItem*> CurveTreeItem::children() const
{
    QList<CurveTreeItem*> all;
    for (const QPointer<CurveTreeItem>& child : m_children) {
        if (child)
            all.append(child);
    }
    return all;
}

CurveTreeItem* CurveTreeItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children[row].data() : nullptr;
}

// Gives 0 for the root and also for an item its parent doesn't list, so 0 alone doesn't prove a
// first child.
int CurveTreeItem::row() const
{
    if (!m_pParent)
        return 0;
    for (int i = 0; i < m_pParent->m_children.size(); ++i) {
        if (m_pParent->m_children[i] == this)
            return i;
    }
    return 0;
}

void CurveTreeItem::insertChild(int row, CurveTreeItem* item)
{
    // An out-of-range row goes to the nearest end: among three children, 7 becomes 3 and -1
    // becomes 0.
    m_children.insert(std::clamp(row, 0, int(m_children.size())), item);
}

// Removes the slot without deleting the item. Null means a bad row or a slot whose item was
// already gone.
CurveTreeItem* CurveTreeItem::takeChild(int row)
{
    if (row < 0 || row >= m_children.size())
        return nullptr;
    return m_children.takeAt(row).data();
}

// With two branches followed by three leaves this gives 2; without leaves it gives the end of the
// list.
int CurveTreeItem::branchInsertRow() const
{
    for (int i = 0; i < m_children.size(); ++i) {
        if (m_children[i] && m_children[i]->isLeaf())
            return i;
    }
    return int(m_children.size());
}

void CurveTreeItem::populate()
{
    if (!m_pSet || !m_pModel)
        return;
    for (Murn::ParameterSet* subset : m_pSet->vecGetSubsets()) {
        // A hidden subset is left out together with everything below it.
        if (subset->getHidden())
            continue;
        auto* branch = new CurveTreeItem(m_pModel, subset, this);
        // The branch is inserted before it is filled, so its own rows are added under a parent the
        // model already has.
        m_pModel->insertItem(this, branchInsertRow(), branch);
        branch->populate();
    }
    for (Murn::ParameterWithoutType* parameter : m_pSet->vecGetParameters()) {
        // Other parameters get no row. Leaves are appended after the branches, which keeps
        // branches first.
        if (auto* numeric = dynamic_cast<Murn::NumericParameterWithoutType*>(parameter))
            m_pModel->insertItem(this, int(m_children.size()), new CurveTreeItem(m_pModel, numeric, this));
    }
}

// Returns an existing curve whatever create says. A new one is made just for a leaf that still has
// its parameter and can find a scene.
Curve* CurveTreeItem::curve(bool create)
{
    if (m_pCurve || !create || !m_bLeaf || !m_pParameter)
        return m_pCurve;
    CurveModel* where = scene();
    if (!where)
        return nullptr;
    m_pCurve = new Curve(where, m_pParameter);
    connect(m_pCurve, &Curve::curveChanged, this, &CurveTreeItem::curveChanged);
    // A new curve takes its states from the parent branch, not from the leaf, so it matches a
    // branch that was locked before the curve existed.
    const bool locked = m_pParent ? m_pParent->m_bLocked : m_bLocked;
    const bool shown = m_pParent ? m_pParent->m_bShown : m_bShown;
    m_pCurve->setLocked(locked);
    m_pCurve->setShown(shown);
    return m_pCurve;
}

// Makes no curves: leaves without one pick up their parent's lock when the curve is made.
void CurveTreeItem::setLocked(bool on)
{
    m_bLocked = on;
    if (m_pCurve) {
        m_pCurve->setLocked(on);
        m_pCurve->setShown(m_bShown);
    }
    for (CurveTreeItem* child : children())
        child->setLocked(on);
    curveChanged();
}

void CurveTreeItem::setShown(bool on)
{
    m_bShown = on;
    // Showing creates missing curves, hiding doesn't. For a branch this returns null and the
    // children do the work.
    if (on)
        curve(true);
    // Needed even for a curve just made, which started with the parent's state: showing one leaf
    // under a hidden branch would otherwise leave it hidden.
    if (m_pCurve)
        m_pCurve->setShown(on);
    for (CurveTreeItem* child : children())
        child->setShown(on);
    curveChanged();
}

bool CurveTreeItem::reveal()
{
    if (!m_bLeaf)
        return true;
    // Tried before any state changes, so a failure leaves the item as it was.
    Curve* made = curve(true);
    if (!made)
        return false;
    setShown(true);
    if (CurveModel* where = scene()) {
        // Scrolls until the curve is in view with a margin of 50 pixels.
        if (QGraphicsView* view = where->view())
            view->ensureVisible(made, 50, 50);
    }
    return true;
}

QVariant CurveTreeItem::columnValue(int column) const
{
    const CtiPixmaps& pixmaps = ctiPixmaps();
    switch (column) {
    case 0:
        if (m_pParameter)
            return m_pParameter->qstrGetName();
        if (m_pSet)
            return m_pSet->qstrGetName();
        return QStringLiteral("???");
    case 1:
        // A leaf's eye and lock come from its curve, which the tree view can switch without going
        // through this item. Without a curve the leaf reads as hidden and unlocked.
        if (m_bLeaf)
            return m_pCurve && m_pCurve->isVisible() ? pixmaps.visible : pixmaps.invisible;
        return m_bShown ? pixmaps.visible : pixmaps.invisible;
    case 2:
        if (m_bLeaf)
            return m_pCurve && m_pCurve->isLocked() ? pixmaps.locked : pixmaps.unlocked;
        return m_bLocked ? pixmaps.locked : pixmaps.unlocked;
    case 3:
        if (!m_bLeaf)
            return QPixmap();
        if (m_pCurve)
            return m_pCurve->nodeCount() > 0 ? pixmaps.hasKeyframes : pixmaps.hasNoKeyframes;
        // Before a curve exists, the parameter's own key count decides the picture.
        return m_pParameter && m_pParameter->uiGetKeyCount() > 0 ? pixmaps.hasKeyframes : pixmaps.hasNoKeyframes;
    default:
        return QStringLiteral("Missing case");
    }
}

// Refreshes all four columns of the row. The root, having no parent, reports nothing.
void CurveTreeItem::curveChanged()
{
    if (m_pModel && m_pParent)
        emit itemChanged(m_pModel->indexOf(this, 0), m_pModel->indexOf(this, 3));
}

void CurveTreeItem::parameterChanged(Vosk::Change& change)
{
    if (change.getType() == Vosk::Change::REMOVED) {
        // The row goes with what it shows; nothing may be read from it after this.
        vLetGo();
        // The root has no parent and isn't removed; it just lets go of its set.
        if (m_pModel && m_pParent)
            m_pModel->removeItem(this);
        return;
    }
    // A new name touches column 0 alone.
    if (change.getType() == Vosk::Change::NAME_CHANGED && m_pModel && m_pParent)
        emit itemChanged(m_pModel->indexOf(this, 0), m_pModel->indexOf(this, 0));
}
