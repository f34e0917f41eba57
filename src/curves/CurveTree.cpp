/*
 * Turns clicks and selections in a four-column tree into shown, locked and active states of
 * curves. The model hands out a row's curve and tree item through data roles; rows without a curve
 * are handled by their item. Selecting a single row changes no curve yet: selectionChanged
 * remembers the curve and its states at the press, and onClick, which runs at the release, decides
 * by column what to do with them. Once more rows are selected, their curves are shown and
 * activated at once.
 */
#include "CurveTree.h"

#include "Curve.h"
#include "CurveModel.h"
#include "CurveTreeItem.h"
#include "CurveTreeItemDelegate.h"
#include "CurveTreeModel.h"
#include "Murn.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {
Curve* pCtCurve(const QModelIndex& index)
{
    return index.data(Qt::UserRole).value<Curve*>();
}

CurveTreeItem* pCtItem(const QModelIndex& index)
{
    return index.data(Qt::UserRole + 3).value<CurveTreeItem*>();
}
} // namespace

CurveTree::CurveTree(CurveModel* scene, QWidget* parent)
    : QTreeView(parent)
    , m_pScene(scene)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view doesn't own its delegate; the parent given here does.
    setItemDelegate(new CurveTreeItemDelegate(this));
    // Qt then takes one row's height for the whole tree, so all rows must be equally high.
    setUniformRowHeights(true);
    connect(this, &QTreeView::clicked, this, &CurveTree::onClick);
    connect(this, &QTreeView::doubleClicked, this, &CurveTree::onDoubleClick);
}

CurveTree::~CurveTree()
{
    clear();
}

CurveTreeModel* CurveTree::curveTreeModel() const
{
    return qobject_cast<CurveTreeModel*>(model());
}

// The view lets go of the model before the model is deleted, which waits for the event loop. A
// second call finds no model and deletes nothing.
void CurveTree::clear()
{
    QAbstractItemModel* old = model();
    vForget();
    setModel(nullptr);
    if (old)
        old->deleteLater();
}

void CurveTree::mousePressEvent(QMouseEvent* event)
{
    if (event->modifiers() == Qt::AltModifier)
        event->accept();
    QTreeView::mousePressEvent(event);
}

// Passes key releases to the scene, so its keys also work while the tree has the focus. The base
// class doesn't get them.
void CurveTree::keyReleaseEvent(QKeyEvent* event)
{
    if (m_pScene)
        QCoreApplication::sendEvent(m_pScene, event);
}

void CurveTree::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // A selected row counts as four indexes, one for each column: 4 give one row, 8 give two.
    const bool oneRow = selectionModel() && selectionModel()->selectedIndexes().size() / 4 == 1;
    for (const QModelIndex& index : selected.indexes()) {
        Curve* curve = pCtCurve(index);
        if (!curve)
            continue;
        if (oneRow) {
            // Several indexes of the row can lead to the same curve, so its states are read just
            // the first time.
            if (m_pRememberedCurve != curve) {
                m_pRememberedCurve = curve;
                m_bRememberedShown = curve->isVisible();
                m_bRememberedActive = curve->isActive();
            }
            continue;
        }
        // A second row has joined the selection. The curve that was only remembered so far is
        // shown and activated like the others, then forgotten.
        if (m_pRememberedCurve) {
            m_pRememberedCurve->setShown(true);
            m_pRememberedCurve->setActive(true);
            vForget();
        }
        curve->setShown(true);
        curve->setActive(true);
    }
    for (const QModelIndex& index : deselected.indexes()) {
        if (index.data(Qt::UserRole + 1).toBool()) {
            if (Curve* curve = pCtCurve(index))
                curve->setActive(false);
        }
    }
    QTreeView::selectionChanged(selected, deselected);
}

void CurveTree::onClick(const QModelIndex& index)
{
    Curve* curve = pCtCurve(index);
    CurveTreeItem* item = pCtItem(index);
    // True on the first click after the row was selected alone. Each branch below then forgets the
    // curve, so further clicks work on its current states.
    const bool remembered = curve && curve == m_pRememberedCurve;
    switch (index.column()) {
    case 0:
        if (remembered) {
            // vForget clears just the pointer; m_bRememberedShown and m_bRememberedActive stay
            // readable after it in the cases below.
            vForget();
            curve->setShown(true);
            curve->setActive(true);
        }
        break;
    case 1:
        if (curve) {
            if (remembered) {
                vForget();
                // The eye flips the state from before the selection and leaves activity as it was
                // then: a curve that was hidden and inactive becomes shown and stays inactive.
                curve->setShown(!m_bRememberedShown);
                curve->setActive(m_bRememberedActive);
            } else {
                curve->setShown(!curve->isVisible());
            }
        } else if (item) {
            item->toggleShown();
        }
        break;
    case 2:
        if (curve) {
            curve->setLocked(!curve->isLocked());
            if (remembered) {
                vForget();
                curve->setActive(m_bRememberedActive);
            }
        } else if (item) {
            item->toggleLocked();
        }
        break;
    case 3:
        if (curve) {
            if (remembered) {
                vForget();
                curve->setActive(m_bRememberedActive);
            }
            // Keys are toggled just on a curve that can be seen and isn't locked.
            if (curve->isVisible() && !curve->isLocked())
                curve->toggleKeyAtPlayPosition();
        }
        break;
    default:
        break;
    }
    // The pixmap columns follow the curve's new state.
    if (CurveTreeModel* tree = curveTreeModel())
        emit tree->dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(3));
}

void CurveTree::onDoubleClick(const QModelIndex& index)
{
    if (index.column() != 0)
        return;
    if (Curve* curve = pCtCurve(index)) {
        curve->setShown(!curve->isVisible());
        curve->setActive(!curve->isActive());
    } else if (CurveTreeItem* item = pCtItem(index)) {
        item->toggleShown();
    }
}

bool CurveTree::bSelect(const QModelIndex& index)
{
    if (!index.isValid())
        return false;
    scrollTo(index);
    // Emptying the selection first leaves exactly one row selected, so selectionChanged remembers
    // its curve instead of activating it.
    clearSelection();
    selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    setCurrentIndex(index);
    return true;
}

bool CurveTree::revealParameter(const Murn::ParameterWithoutType* parameter)
{
    CurveTreeModel* tree = curveTreeModel();
    CurveTreeItem* item = tree ? tree->findParameter(parameter) : nullptr;
    // A leaf needs a curve to be revealed, and without a scene none can be made; the selection
    // then stays as it was.
    if (!item || !item->reveal())
        return false;
    return bSelect(tree->indexOf(item, 0));
}

bool CurveTree::revealParameterSet(Murn::ParameterSet* set)
{
    CurveTreeModel* tree = curveTreeModel();
    CurveTreeItem* item = tree ? tree->findSet(set) : nullptr;
    // The root is refused, so asking for the set the whole tree stands for gives false.
    if (!item || item == tree->rootItem())
        return false;
    return bSelect(tree->indexOf(item, 0));
}
