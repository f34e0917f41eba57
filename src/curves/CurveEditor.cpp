/*
 * Builds the editor widget around one shared curve scene and passes outside requests on to the
 * scene, the tree or the window. Tool switches and key presses go to the scene, parameter sets go
 * through the tree's model, and interactivity goes to the window. A set must be loaded before
 * others can be added or removed, since those calls do nothing while the tree has no model.
 */
#include "CurveEditor.h"

#include "Curve.h"
#include "CurveController.h"
#include "CurveModel.h"
#include "CurveTree.h"
#include "CurveTreeModel.h"
#include "CurveWindow.h"

#include <QKeyEvent>
#include <QSplitter>
#include <QVBoxLayout>

CurveEditor::CurveEditor(QWidget* parent, bool altPlayheadColour)
    : QWidget(parent)
    , m_pScene(new CurveModel(this))
    , m_pLayout(new QVBoxLayout(this))
    , m_pController(new CurveController(m_pScene, this))
    , m_pTree(new CurveTree(m_pScene))
    , m_pWindow(new CurveWindow(m_pScene, altPlayheadColour))
    , m_pSplitter(new QSplitter(this))
{
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->addWidget(m_pController);
    m_pLayout->addWidget(m_pSplitter, 1);
    m_pSplitter->addWidget(m_pTree);
    m_pSplitter->addWidget(m_pWindow);
    m_pSplitter->setStretchFactor(1, 1);
    m_pScene->setInterlaced(false, false);
}

CurveEditor::~CurveEditor()
{
    // The tree's model and its curves go before the scene they are drawn in.
    delete m_pTree;
    delete m_pWindow;
    delete m_pScene;
}

void CurveEditor::keyPressEvent(QKeyEvent* event)
{
    m_pScene->keyPressEvent(event);
}

void CurveEditor::setZoomTool(bool on)
{
    m_pScene->setZoomMode(on);
}

void CurveEditor::setPanTool(bool on)
{
    m_pScene->setPanMode(on);
}

void CurveEditor::setTranslateTool(bool on)
{
    m_pScene->setTranslateMode(on);
}

void CurveEditor::loadParameterSet(Murn::ParameterSet* set)
{
    // setModel neither owns nor deletes the previous model, so it is kept until the view has
    // switched to the new one and then freed; on a first load this is null and the delete does
    // nothing.
    QAbstractItemModel* old = m_pTree->model();
    m_pTree->setModel(new CurveTreeModel(m_pScene, set, m_pTree));
    delete old;
}

void CurveEditor::addParameterSet(Murn::ParameterSet* parentSet, Murn::ParameterSet* set)
{
    if (CurveTreeModel* tree = m_pTree->curveTreeModel())
        tree->addParameterSet(parentSet, set);
}

void CurveEditor::removeParameterSet(Murn::ParameterSet* set)
{
    if (CurveTreeModel* tree = m_pTree->curveTreeModel())
        tree->removeParameterSet(set);
}

void CurveEditor::setInteractive(bool on)
{
    m_pWindow->setInteractive(on);
}

void CurveEditor::clear()
{
    m_pTree->clear();
    // The list is a copy, so deleting curves, which takes them out of the scene, does not disturb
    // the loop.
    const QList<Curve*> all = m_pScene->curves();
    for (Curve* curve : all)
        delete curve;
    m_pScene->clearClipboard();
}
