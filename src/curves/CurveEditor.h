// The curve editor widget: the tool strip above the parameter tree and the curve window,
// all over one curve scene.
#pragma once

#include <QWidget>

class CurveController;
class CurveModel;
class CurveTree;
class CurveWindow;
class QSplitter;
class QVBoxLayout;

namespace Murn {
class ParameterSet;
}

class CurveEditor : public QWidget {
    Q_OBJECT
public:
    explicit CurveEditor(QWidget* parent = nullptr, bool altPlayheadColour = false);
    ~CurveEditor() override;

    CurveModel* model() const { return m_pScene; }
    CurveTree* tree() const { return m_pTree; }
    CurveWindow* window() const { return m_pWindow; }
    CurveController* controller() const { return m_pController; }
    void setZoomTool(bool on);
    void setPanTool(bool on);
    void setTranslateTool(bool on);
    void addParameterSet(Murn::ParameterSet* parentSet, Murn::ParameterSet* set);
    void removeParameterSet(Murn::ParameterSet* set);
    void setInteractive(bool on);
    // Takes every curve out of the scene and drops the tree's model.
    void clear();
    void loadParameterSet(Murn::ParameterSet* set);
    // Keys go to the scene's key map; the page calls this directly, as the key is its own.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CurveModel* m_pScene;
    QVBoxLayout* m_pLayout;
    CurveController* m_pController;
    CurveTree* m_pTree;
    CurveWindow* m_pWindow;
    QSplitter* m_pSplitter;
};
