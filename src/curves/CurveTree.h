// The curve editor's tree view: clicks on the eye, lock and key columns show, lock and key
// curves and branches; the selected rows' curves are the active ones; a parameter or set
// picked elsewhere can be revealed and selected.
#pragma once

// Complete for the inline QPointer<Curve> uses below.
#include "Curve.h"

#include <QPointer>
#include <QTreeView>

class CurveModel;
class CurveTreeModel;

namespace Murn {
class ParameterWithoutType;
class ParameterSet;
} // namespace Murn

class CurveTree : public QTreeView {
    Q_OBJECT
public:
    CurveTree(CurveModel* scene, QWidget* parent = nullptr);
    ~CurveTree() override;

    CurveTreeModel* curveTreeModel() const;
    // Drops the model, which is deleted later.
    void clear();
    bool revealParameter(const Murn::ParameterWithoutType* parameter);
    bool revealParameterSet(Murn::ParameterSet* set);
    // The curve of the last single-row selection, whose states the eye and lock columns restore.
    Curve* rememberedCurve() const { return m_pRememberedCurve; }

protected slots:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;
    void onClick(const QModelIndex& index);
    void onDoubleClick(const QModelIndex& index);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void vForget() { m_pRememberedCurve = nullptr; }
    bool bSelect(const QModelIndex& index);

    CurveModel* m_pScene;
    QPointer<Curve> m_pRememberedCurve;
    bool m_bRememberedShown = false;
    bool m_bRememberedActive = false;
};
