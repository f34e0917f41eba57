// A project's frame manager: tells the user interface when the current frame changes.
#pragma once

#include <QObject>

class TOLV_FrameManager : public QObject {
    Q_OBJECT
public:
    explicit TOLV_FrameManager(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

signals:
    // Emitted on the thread that changed the frame.
    void currentFrameChanged(float frame);
};
