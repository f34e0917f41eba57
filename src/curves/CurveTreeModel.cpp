/*
 * Presents a tree of CurveTreeItem objects to Qt's views and keeps it in step with a tree of
 * parameter sets. A view asks through index(), parent() and data(), which turn an index into an
 * item with itemOf() and an item into an index with indexOf(); both rely on the guards in
 * m_guards. The edits made here go through insertItem() and removeItem(), which wrap the change of
 * the item tree in Qt's begin and end calls. addParameterSet() and removeParameterSet() handle one
 * branch, while refresh() compares whole sets with their rows.
 */
#include "CurveTreeModel.h"

#include "Curve.h"
#include "CurveModel.h"
#include "CurveTreeItem.h"
#include "Murn.h"

#include <QPixmap>
#include <set>

CurveTreeModel::CurveTreeModel(CurveModel* scene, Murn::ParameterSet* root, QObject* parent)
    : QAbstractItemModel(parent)
    , m_pScene(scene)
{
    qRegisterMetaType<Curve*>("Curve *");
    qRegisterMetaType<Murn::NumericParameterWithoutType*>("Murn::NumericParameterWithoutType *");
    qRegisterMetaType<Murn::ParameterSet*>("Murn::ParameterSet *");
    qRegisterMetaType<CurveTreeItem*>("CurveTreeItem *");
    if (scene)
        scene->setTreeModel(this);
    // m_pRoot is assigned before populate() runs, so a call back into the model while the rows are
    // being made already finds the root and gives it the invalid index.
    m_pRoot = new CurveTreeItem(this, root, scene);
    m_pRoot->populate();
}

CurveTreeModel::~CurveTreeModel()
{
    // A scene that has since been given another tree model keeps that registration; only this
    // model's own entry is cleared.
    if (m_pScene && m_pScene->treeModel() == this)
        m_pScene->setTreeModel(nullptr);
    // The items go before the model's base, which they may still tell of their rows.
    delete m_pRoot.data();
}

CurveTreeItem* CurveTreeModel::itemOf(const QModelIndex& index) const
{
    if (!index.isValid() || !index.internalPointer())
        return nullptr;
    // The internal pointer is the address of a QPointer in m_guards, not of the item, so an index
    // made by another model must not be passed in. Once the item is deleted the QPointer reads
    // null, and so does the result.
    return static_cast<QPointer<CurveTreeItem>*>(index.internalPointer())->data();
}

QModelIndex CurveTreeModel::indexOf(CurveTreeItem* item, int column) const
{
    // The root has no row of its own: Qt stands for it with the invalid index, which is also the
    // parent of the top-level rows.
    if (!item || item == m_pRoot || !item->parentItem())
        return QModelIndex();
    auto& guard = m_guards[item];
    // An address used again after its item went takes over that item's guard.
    if (!guard)
        guard = std::make_unique<QPointer<CurveTreeItem>>(item);
    else if (guard->isNull())
        *guard = item;
    return createIndex(item->row(), column, guard.get());
}

int CurveTreeModel::columnCount(const QModelIndex&) const
{
    return 4;
}

int CurveTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt's views expect; without this each of the four columns
    // would offer the same subtree.
    if (parent.column() > 0)
        return 0;
    const CurveTreeItem* item = parent.isValid() ? itemOf(parent) : m_pRoot.data();
    return item ? item->childCount() : 0;
}

QModelIndex CurveTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= 4)
        return QModelIndex();
    const CurveTreeItem* item = parent.isValid() ? itemOf(parent) : m_pRoot.data();
    CurveTreeItem* child = item ? item->child(row) : nullptr;
    return child ? indexOf(child, column) : QModelIndex();
}

QModelIndex CurveTreeModel::parent(const QModelIndex& child) const
{
    const CurveTreeItem* item = itemOf(child);
    // Parents are given in column 0, the column rowCount() grants children to. For a top-level
    // item indexOf() receives the root and returns the invalid index.
    return item ? indexOf(item->parentItem(), 0) : QModelIndex();
}

bool CurveTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags CurveTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant CurveTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_pRoot)
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_pRoot->columnValue(section);
    if (role == Qt::SizeHintRole && section != 0)
        return m_pRoot->columnValue(section).value<QPixmap>().size();
    return QVariant();
}

QVariant CurveTreeModel::data(const QModelIndex& index, int role) const
{
    CurveTreeItem* item = itemOf(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return item->columnValue(index.column());
    case Qt::UserRole:
        return QVariant::fromValue(item->curve(true));
    case Qt::UserRole + 1:
        return item->hasCurve();
    case Qt::UserRole + 2:
        if (item->isLeaf())
            return QVariant::fromValue(item->parameter());
        return QVariant::fromValue(item->parameterSet());
    case Qt::UserRole + 3:
        return QVariant::fromValue(item);
    default:
        return QVariant();
    }
}

CurveTreeItem* CurveTreeModel::pFind(CurveTreeItem* from, const void* subject) const
{
    if (!from || !subject)
        return nullptr;
    // Both sides are compared as ParameterWithoutType addresses: a derived pointer turned straight
    // into a void pointer could differ from its base's address.
    const Murn::ParameterWithoutType* parameter = from->parameter();
    if (from->parameterSet() == subject || static_cast<const void*>(parameter) == subject)
        return from;
    for (CurveTreeItem* child : from->children()) {
        if (CurveTreeItem* found = pFind(child, subject))
            return found;
    }
    return nullptr;
}

CurveTreeItem* CurveTreeModel::findSet(const Murn::ParameterSet* set) const
{
    return pFind(m_pRoot, set);
}

CurveTreeItem* CurveTreeModel::findParameter(const Murn::ParameterWithoutType* parameter) const
{
    return pFind(m_pRoot, parameter);
}

void CurveTreeModel::insertItem(CurveTreeItem* parent, int row, CurveTreeItem* item)
{
    if (!parent || !item)
        return;
    // beginInsertRows() has to be told the row the item really takes, so the clamp comes first:
    // row 9 under a parent of 3 children becomes 3, an append.
    row = std::clamp(row, 0, parent->childCount());
    beginInsertRows(indexOf(parent, 0), row, row);
    parent->insertChild(row, item);
    connect(item, &CurveTreeItem::itemChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) { emit dataChanged(topLeft, bottomRight); });
    endInsertRows();
}

void CurveTreeModel::removeItem(CurveTreeItem* item)
{
    CurveTreeItem* parent = item ? item->parentItem() : nullptr;
    if (!parent)
        return;
    // The row must be read while the item is still in its parent. Deletion waits until after
    // endRemoveRows(), when the views have been told the row is gone; the item's guard then reads
    // null.
    const int row = item->row();
    beginRemoveRows(indexOf(parent, 0), row, row);
    parent->takeChild(row);
    endRemoveRows();
    delete item;
}

bool CurveTreeModel::addParameterSet(Murn::ParameterSet* parentSet, Murn::ParameterSet* set)
{
    if (!parentSet || !set || parentSet->getHidden() || set->getHidden() || findSet(set))
        return false;
    CurveTreeItem* parent = findSet(parentSet);
    if (!parent)
        return false;
    // The branch is put in empty and filled afterwards, so its own row is announced first.
    auto* branch = new CurveTreeItem(this, set, parent);
    insertItem(parent, parent->branchInsertRow(), branch);
    branch->populate();
    return true;
}

bool CurveTreeModel::removeParameterSet(Murn::ParameterSet* set)
{
    // set is dereferenced here, so it must still be alive at this call. One that has been hidden
    // since it got its row is refused, and refresh() takes the row out instead.
    if (!set || !m_pRoot || m_pRoot->childCount() == 0 || set->getHidden())
        return false;
    CurveTreeItem* item = findSet(set);
    if (!item || item == m_pRoot)
        return false;
    removeItem(item);
    return true;
}

void CurveTreeModel::refresh()
{
    vRefresh(m_pRoot);
    if (m_pRoot && m_pRoot->childCount() > 0)
        emit dataChanged(index(0, 0), index(m_pRoot->childCount() - 1, 3));
}

void CurveTreeModel::vRefresh(CurveTreeItem* item)
{
    Murn::ParameterSet* set = item ? item->parameterSet() : nullptr;
    if (!set)
        return;
    // wanted holds the addresses that deserve a row. If the set has the parameters gain and bias
    // while the item lists gain and tint, the row of tint is removed, that of gain stays and bias
    // gets a new one at the end. Rows that stay keep their order.
    std::set<const void*> wanted;
    const std::vector<Murn::ParameterSet*> subsets = set->vecGetSubsets();
    for (Murn::ParameterSet* subset : subsets) {
        if (!subset->getHidden())
            wanted.insert(subset);
    }
    std::vector<Murn::NumericParameterWithoutType*> numerics;
    for (Murn::ParameterWithoutType* parameter : set->vecGetParameters()) {
        if (auto* numeric = dynamic_cast<Murn::NumericParameterWithoutType*>(parameter)) {
            numerics.push_back(numeric);
            wanted.insert(parameter);
        }
    }
    // Dropped rows go with their curves.
    for (CurveTreeItem* child : item->children()) {
        const Murn::ParameterWithoutType* parameter = child->parameter();
        const void* subject
            = child->isLeaf() ? static_cast<const void*>(parameter) : static_cast<const void*>(child->parameterSet());
        if (!subject || wanted.count(subject) == 0)
            removeItem(child);
    }
    auto hasChild = [item](const void* subject) {
        for (CurveTreeItem* child : item->children()) {
            const Murn::ParameterWithoutType* parameter = child->parameter();
            if (child->parameterSet() == subject || static_cast<const void*>(parameter) == subject)
                return child;
        }
        return static_cast<CurveTreeItem*>(nullptr);
    };
    for (Murn::ParameterSet* subset : subsets) {
        if (subset->getHidden())
            continue;
        // A branch already listed is compared in its turn; a new one is left to populate().
        if (CurveTreeItem* branch = hasChild(subset)) {
            vRefresh(branch);
            continue;
        }
        auto* branch = new CurveTreeItem(this, subset, item);
        insertItem(item, item->branchInsertRow(), branch);
        branch->populate();
    }
    for (Murn::NumericParameterWithoutType* numeric : numerics) {
        if (!hasChild(static_cast<Murn::ParameterWithoutType*>(numeric)))
            insertItem(item, item->childCount(), new CurveTreeItem(this, numeric, item));
    }
    if (item != m_pRoot)
        emit dataChanged(indexOf(item, 0), indexOf(item, 0));
}
