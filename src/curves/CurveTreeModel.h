// The curve editor's tree of parameter sets and numeric parameters, four columns a row:
// name, visibility, lock and whether the parameter has keys. Indexes carry guarded
// pointers, so an index of an item that went yields nothing instead of dangling.
#pragma once

#include "CurveTreeItem.h"
#include "Murn.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <map>
#include <memory>

class CurveModel;

Q_DECLARE_METATYPE(Murn::NumericParameterWithoutType*)
Q_DECLARE_METATYPE(Murn::ParameterSet*)

class CurveTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    CurveTreeModel(CurveModel* scene, Murn::ParameterSet* root, QObject* parent = nullptr);
    ~CurveTreeModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    CurveModel* scene() const { return m_pScene; }
    CurveTreeItem* rootItem() const { return m_pRoot; }
    CurveTreeItem* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(CurveTreeItem* item, int column = 0) const;
    CurveTreeItem* findSet(const Murn::ParameterSet* set) const;
    // Found by address, so a pointer the tree does not list is never read.
    CurveTreeItem* findParameter(const Murn::ParameterWithoutType* parameter) const;

    // A branch for set under the branch of parentSet; false when either is hidden or the
    // parent has no branch.
    bool addParameterSet(Murn::ParameterSet* parentSet, Murn::ParameterSet* set);
    // Takes the branch of set out; false when there is none.
    bool removeParameterSet(Murn::ParameterSet* set);
    // Brings every branch in line with its set: new subsets and parameters get rows, rows
    // whose set or parameter is gone are deleted with their curves, names are read again.
    void refresh();

    // Row changes of items, announced to the views.
    void insertItem(CurveTreeItem* parent, int row, CurveTreeItem* item);
    void removeItem(CurveTreeItem* item);

private:
    void vRefresh(CurveTreeItem* item);
    CurveTreeItem* pFind(CurveTreeItem* from, const void* subject) const;

    QPointer<CurveModel> m_pScene;
    QPointer<CurveTreeItem> m_pRoot;
    // One guard per item for the indexes' internal pointers; kept for the model's life.
    mutable std::map<const CurveTreeItem*, std::unique_ptr<QPointer<CurveTreeItem>>> m_guards;
};
