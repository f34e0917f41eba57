/*
 * A row of buttons and number fields that passes editing requests to the curve scene. Each click
 * slot reads its amount if it has one and calls the scene, which does the work on the selected
 * keys. The scene's nodeWasSelected signal comes back to nodeSelected() and decides which buttons
 * can be used.
 */
#include "CurveController.h"

#include "CurveModel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace {
QLineEdit* pCcAmount(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setMaximumSize(30, 20);
    return edit;
}

// The field's number; false for text that is not one (nothing then runs).
bool bCcAmount(const QLineEdit* edit, double& amount)
{
    bool ok = false;
    amount = edit->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(amount);
}
} // namespace

CurveController::CurveController(CurveModel* scene, QWidget* parent)
    : QWidget(parent)
    , m_pScene(scene)
    , m_pLayout(new QHBoxLayout(this))
{
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first and takes the spare width, which pushes the controls to the right.
    m_pLayout->addStretch();
    m_pSmooth = new QPushButton(QStringLiteral("Smooth"), this);
    m_pSmoothAmount = pCcAmount(QStringLiteral("0.1"), this);
    m_pCopy = new QPushButton(QStringLiteral("Copy"), this);
    m_pPaste = new QPushButton(QStringLiteral("Paste"), this);
    m_pNudgeTime = new QPushButton(QStringLiteral("Nudge time"), this);
    m_pNudgeTimeAmount = pCcAmount(QStringLiteral("0"), this);
    m_pNudgeValue = new QPushButton(QStringLiteral("Nudge value"), this);
    m_pNudgeValueAmount = pCcAmount(QStringLiteral("0.1"), this);
    m_pFrameAll = new QPushButton(QIcon(QStringLiteral(":images/FrameAll.png")), QStringLiteral(" Frame all"), this);
    m_pFrameAll->setToolTip(QStringLiteral("Frame all visible curves"));
    m_pFrameSelected
        = new QPushButton(QIcon(QStringLiteral(":images/FrameSelected.png")), QStringLiteral(" Frame selected"), this);
    m_pFrameSelected->setToolTip(QStringLiteral("Frame selected curves"));
    // The element type is spelled out because the list mixes buttons and line edits, from which no
    // common type can be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*> {m_pSmooth, m_pSmoothAmount, m_pCopy, m_pPaste, m_pNudgeTime,
             m_pNudgeTimeAmount, m_pNudgeValue, m_pNudgeValueAmount, m_pFrameAll, m_pFrameSelected})
        m_pLayout->addWidget(widget);
    // These wait for a selection or a copy; the two framing buttons need neither and stay enabled.
    for (QPushButton* button : {m_pSmooth, m_pCopy, m_pPaste, m_pNudgeTime, m_pNudgeValue})
        button->setEnabled(false);

    connect(m_pScene, &CurveModel::nodeWasSelected, this, &CurveController::nodeSelected);
    connect(m_pSmooth, &QPushButton::clicked, this, &CurveController::clickedSmoothButton);
    connect(m_pCopy, &QPushButton::clicked, this, &CurveController::clickedCopyButton);
    connect(m_pPaste, &QPushButton::clicked, this, &CurveController::clickedPasteButton);
    connect(m_pNudgeTime, &QPushButton::clicked, this, &CurveController::clickedNudgeTime);
    connect(m_pNudgeValue, &QPushButton::clicked, this, &CurveController::clickedNudgeValue);
    connect(m_pFrameSelected, &QPushButton::clicked, m_pScene, &CurveModel::frameSelected);
    connect(m_pFrameAll, &QPushButton::clicked, m_pScene, &CurveModel::frameVisible);
}

// A null node means that nothing is selected and disables the four editing buttons. Paste depends
// on the clipboard alone, so it can stay enabled without a selection.
void CurveController::nodeSelected(CurveNode* node)
{
    m_pPaste->setEnabled(m_pScene->hasClipboard());
    for (QPushButton* button : {m_pSmooth, m_pCopy, m_pNudgeTime, m_pNudgeValue})
        button->setEnabled(node != nullptr);
}

void CurveController::clickedSmoothButton(bool)
{
    double amount = 0.0;
    if (bCcAmount(m_pSmoothAmount, amount))
        m_pScene->smoothSelected(amount);
}

void CurveController::clickedCopyButton(bool)
{
    m_pScene->copySelectedKeys();
    // Asked again at once, so that Paste becomes usable without waiting for the next selection
    // signal.
    m_pPaste->setEnabled(m_pScene->hasClipboard());
}

void CurveController::clickedPasteButton(bool)
{
    m_pScene->pasteKeys();
    m_pPaste->setEnabled(m_pScene->hasClipboard());
}

void CurveController::clickedNudgeTime(bool)
{
    double amount = 0.0;
    if (bCcAmount(m_pNudgeTimeAmount, amount))
        m_pScene->nudgeTime(amount);
}

void CurveController::clickedNudgeValue(bool)
{
    double amount = 0.0;
    if (bCcAmount(m_pNudgeValueAmount, amount))
        m_pScene->nudgeValue(amount);
}
