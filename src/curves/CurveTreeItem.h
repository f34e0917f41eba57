// One row of the curve editor's tree: a parameter set (a branch) or a numeric parameter (a
// leaf, which owns the curve that draws it once the curve is asked for), with its shown and
// locked states that a branch passes down.
#pragma once

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>

class Curve;
class CurveModel;
class CurveTreeModel;

namespace Murn {
class NumericParameterWithoutType;
class ParameterSet;
} // namespace Murn
namespace Vosk {
class Change;
}

class CurveTreeItem : public QObject {
    Q_OBJECT
public:
    // The root, a branch and a leaf; every item is a QObject child of the model.
    CurveTreeItem(CurveTreeModel* model, Murn::ParameterSet* set, CurveModel* scene);
    CurveTreeItem(CurveTreeModel* model, Murn::ParameterSet* set, CurveTreeItem* parent);
    CurveTreeItem(CurveTreeModel* model, Murn::NumericParameterWithoutType* parameter, CurveTreeItem* parent);
    // Lets go of its set or parameter and takes its curve out of the scene.
    ~CurveTreeItem() override;

    CurveTreeItem* parentItem() const { return m_pParent; }
    Murn::ParameterSet* parameterSet() const { return m_pSet; }
    Murn::NumericParameterWithoutType* parameter() const { return m_pParameter; }
    bool isLeaf() const { return m_bLeaf; }
    CurveModel* scene() const;
    // Existing children, branches first.
    QList<CurveTreeItem*> children() const;
    int childCount() const { return int(m_children.size()); }
    CurveTreeItem* child(int row) const;
    int row() const;
    // The leaf's curve, made now when create is set; null for a branch.
    Curve* curve(bool create);
    bool hasCurve() const { return !m_pCurve.isNull(); }
    bool isShown() const { return m_bShown; }
    bool isLocked() const { return m_bLocked; }
    void setShown(bool on);
    void setLocked(bool on);
    void toggleShown() { setShown(!m_bShown); }
    void toggleLocked() { setLocked(!m_bLocked); }
    // Shows a leaf's curve and scrolls the scene's view to it; false when it has none.
    bool reveal();
    // What the column shows: the name, or one of the pixmaps.
    QVariant columnValue(int column) const;

    // Building the children; the model announces the rows.
    void populate();
    void insertChild(int row, CurveTreeItem* item);
    CurveTreeItem* takeChild(int row);
    // The row the next branch goes to: before the first leaf.
    int branchInsertRow() const;

signals:
    void itemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

public slots:
    void curveChanged();
    void parameterChanged(Vosk::Change& change);

private:
    void vObserve();
    void vLetGo();

    QPointer<CurveTreeItem> m_pParent;
    Murn::ParameterSet* m_pSet = nullptr;
    Murn::NumericParameterWithoutType* m_pParameter = nullptr;
    QPointer<Curve> m_pCurve;
    QPointer<CurveModel> m_pScene;
    QList<QPointer<CurveTreeItem>> m_children;
    bool m_bLocked = false;
    bool m_bShown = false;
    bool m_bLeaf = false;
    QPointer<CurveTreeModel> m_pModel;
};
