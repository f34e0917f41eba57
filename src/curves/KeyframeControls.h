// The keyframe button strip of the main window's time bar: add, delete and delete all
// keyframes of what is in focus, and the auto-key and uber-key switches.
#pragma once

#include "ui_KeyframeControls.h"

#include <QVector>
#include <QWidget>
#include <memory>

class BackgroundColourToggler;

class KeyframeControls : public QWidget, public Ui_KeyframeControls {
    Q_OBJECT
public:
    explicit KeyframeControls(QWidget* parent = nullptr);
    ~KeyframeControls() override;

public slots:
    // Enables add and delete as the focus allows at the current frame.
    void updateGUI();
    // Follows the open project's changes.
    void connectToProjectManager();
    void onUberkeyChanged(bool on);
    void onAutokeyChanged(bool on);

private:
    // Both switch buttons as the keyframe manager has them, without telling it again.
    void vShowSwitches();

    // Auto-key's red, then uber-key's royal blue.
    QVector<std::shared_ptr<BackgroundColourToggler>> m_vecTogglers;
};
