// The curve editor's tool strip: smoothing, copy and paste of keys, nudges by typed
// amounts, and framing. Buttons that act on keys follow the scene's selection.
#pragma once

#include <QWidget>

class CurveModel;
class CurveNode;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

class CurveController : public QWidget {
    Q_OBJECT
public:
    CurveController(CurveModel* scene, QWidget* parent = nullptr);

    QPushButton* smoothButton() const { return m_pSmooth; }
    QPushButton* copyButton() const { return m_pCopy; }
    QPushButton* pasteButton() const { return m_pPaste; }
    QPushButton* nudgeTimeButton() const { return m_pNudgeTime; }
    QPushButton* nudgeValueButton() const { return m_pNudgeValue; }
    QPushButton* frameAllButton() const { return m_pFrameAll; }
    QPushButton* frameSelectedButton() const { return m_pFrameSelected; }
    QLineEdit* smoothAmount() const { return m_pSmoothAmount; }
    QLineEdit* nudgeTimeAmount() const { return m_pNudgeTimeAmount; }
    QLineEdit* nudgeValueAmount() const { return m_pNudgeValueAmount; }

public slots:
    // The bool matches the argument of QAbstractButton::clicked, so each click slot can be
    // connected to its button without an adapter.
    void clickedSmoothButton(bool checked);
    void clickedCopyButton(bool checked);
    void clickedPasteButton(bool checked);
    void clickedNudgeTime(bool checked);
    void clickedNudgeValue(bool checked);
    // Takes the same argument as CurveModel::nodeWasSelected, so that signal can drive it
    // directly.
    void nodeSelected(CurveNode* node);

private:
    // Belongs to the CurveEditor, which deletes the scene in its destructor body; the strip is a
    // child widget and goes only afterwards, in the QWidget destructor. Teardown code added to
    // this class must therefore not use this pointer.
    CurveModel* m_pScene;
    QHBoxLayout* m_pLayout;
    QPushButton* m_pSmooth;
    QLineEdit* m_pSmoothAmount;
    QPushButton* m_pCopy;
    QPushButton* m_pPaste;
    QPushButton* m_pNudgeTime;
    QLineEdit* m_pNudgeTimeAmount;
    QPushButton* m_pNudgeValue;
    QLineEdit* m_pNudgeValueAmount;
    QPushButton* m_pFrameAll;
    QPushButton* m_pFrameSelected;
};
