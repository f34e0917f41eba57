// A project's tool manager, selection manager and rendering context: who is told when the
// current layer changes, which selections (layers) the project holds, and the warped frame
// the viewer keeps per selection.
#pragma once

#include "cwbase.h"

#include <QObject>
#include <vector>

struct CW_ProjectRecord;

class TOLV_ToolManager : public QObject {
    Q_OBJECT
public:
    explicit TOLV_ToolManager(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

signals:
    // The current layer changed; 0 when none is selected.
    void selectedLayerChanged(int layer);
};

class TOLV_SelectionManager {
public:
    explicit TOLV_SelectionManager(CW_ProjectRecord* project)
        : m_pProject(project)
    {
    }
    // Every selection of the project, in creation order.
    std::vector<int> getSelectionList() const;

private:
    CW_ProjectRecord* m_pProject;
};

class TOLV_RenderingContext {
public:
    explicit TOLV_RenderingContext(CW_ProjectRecord* project)
        : m_pProject(project)
    {
    }
    // Forgets the warp the stabilised preview left for the selection: the view shows the
    // frame as it is again.
    void clearOverlayFrameWarp(int selection);

private:
    CW_ProjectRecord* m_pProject;
};
