/*
 * Connects the strip's buttons to the KeyframeManager singleton and shows its state. A click or
 * toggle goes straight to the manager; changes come back through its signals, which lead to
 * vShowSwitches() for the two switches and to updateGUI() for add and delete.
 * connectToProjectManager() also hooks updateGUI() to the current project's changes, and has to
 * run again for each new project manager.
 */
#include "KeyframeControls.h"

#include "BackgroundColourToggler.h"
#include "KeyframeManager.h"
#include "Murn.h"
#include "app/MessageBoxes.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "tolvane.h"
#include "velmor.h"
#include "widgets/CWKControlForm.h"

#include <QSignalBlocker>

KeyframeControls::KeyframeControls(QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    addKFButton->setIcon(qicnGetResourceIconSet(QStringLiteral("AddKeyframe.png")));
    delKFButton->setIcon(qicnGetResourceIconSet(QStringLiteral("RemoveKeyframe.png")));
    delAllKFButton->setIcon(qicnGetResourceIconSet(QStringLiteral("RemoveAllKeyframes.png")));
    autoKeyButton->setIcon(qicnGetResourceIconSet(QStringLiteral("AutoKeyframe.png")));
    masterKeyButton->setIcon(qicnGetResourceIconSet(QStringLiteral("Uber.png")));

    // The order here must match the buttons and states arrays in vShowSwitches(), which uses one
    // index for all three.
    m_vecTogglers.push_back(std::make_shared<BackgroundColourToggler>(autoKeyButton, QColor("red"), QColor()));
    m_vecTogglers.push_back(std::make_shared<BackgroundColourToggler>(masterKeyButton, QColor("royalblue"), QColor()));

    KeyframeManager* keys = KeyframeManager::instance();
    connect(addKFButton, &QPushButton::clicked, keys, &KeyframeManager::addKeyframe);
    connect(delKFButton, &QPushButton::clicked, keys, &KeyframeManager::deleteCurrentKeyframe);
    connect(delAllKFButton, &QPushButton::clicked, keys, &KeyframeManager::deleteAllKeyframes);
    // Set before the connections, so that building the strip tells the manager nothing.
    autoKeyButton->setChecked(true);
    connect(autoKeyButton, &QPushButton::toggled, keys, &KeyframeManager::setAutokeyEnabled);
    masterKeyButton->setChecked(false);
    connect(masterKeyButton, &QPushButton::toggled, keys, &KeyframeManager::setUberkeyEnabled);

    connect(keys, &KeyframeManager::autokeyChanged, this, &KeyframeControls::onAutokeyChanged);
    connect(keys, &KeyframeManager::uberkeyChanged, this, &KeyframeControls::onUberkeyChanged);
    // The add and delete buttons follow the focus at once.
    connect(keys, &KeyframeManager::keyframeFocusChanged, this, &KeyframeControls::updateGUI);
    connect(ProjectManagerInstance::instance(), &ProjectManagerInstance::projectManagerChanged, this,
        &KeyframeControls::connectToProjectManager);
    // Whatever the manager already holds replaces the checked states set above.
    vShowSwitches();
}

KeyframeControls::~KeyframeControls() = default;

void KeyframeControls::vShowSwitches()
{
    KeyframeManager* keys = KeyframeManager::instance();
    QPushButton* const buttons[] = {autoKeyButton, masterKeyButton};
    const bool states[] = {keys->bGetAutokey(), keys->bGetUberkey()};
    for (int i = 0; i < 2; ++i) {
        {
            // Without the blocker a changed setChecked() would emit toggled() and send the manager
            // its own state back. The inner braces end the blocking before the toggler is called.
            const QSignalBlocker blocker(buttons[i]);
            buttons[i]->setChecked(states[i]);
        }
        // The togglers follow toggled(), which the blocker kept from them.
        m_vecTogglers[i]->onToggle(states[i]);
    }
}

void KeyframeControls::onAutokeyChanged(bool)
{
    vShowSwitches();
}

void KeyframeControls::onUberkeyChanged(bool)
{
    vShowSwitches();
    // Uber-key on turns both add and delete off, so they are worked out again.
    updateGUI();
}

void KeyframeControls::connectToProjectManager()
{
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // This slot can run again for the same manager; UniqueConnection then keeps updateGUI() from
    // being called twice per change.
    if (TOLV_ProjectManager* manager = pGetProjectManager(project))
        connect(
            manager, &TOLV_ProjectManager::projectChanged, this, &KeyframeControls::updateGUI, Qt::UniqueConnection);
    updateGUI();
}

void KeyframeControls::updateGUI()
{
    KeyframeManager* keys = KeyframeManager::instance();
    const CWKGUI_KEYFRAME_FOCUS focus = keys->eGetKeyframeFocus();
    bool canAdd = false;
    bool canDelete = false;
    // A return inside the lambda leaves only the lambda: with uber-key on or no valid project both
    // flags stay false, and the lines at the end disable both buttons.
    bCallReported(this, [&] {
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (keys->bGetUberkey() || !bIsValidInstance(project))
            return;
        switch (focus) {
        case CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE:
            vGetLayerShapeKeyframeable(project, canAdd, canDelete);
            break;
        case CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT:
            vGetLayerReferencePointKeyframeable(project, canAdd, canDelete);
            break;
        case CWKGUI_KEYFRAME_FOCUS_PARAMETER: {
            Murn::ParameterWithoutType* parameter = keys->pGetKeyframedParameter();
            if (!parameter || !parameter->isAnimated())
                break;
            // Just one of the two is allowed: with keys at frames 10 and 20, frame 10 enables
            // delete and frame 15 enables add. A parameter that is not animated has already left
            // the switch with neither.
            if (parameter->bHasKeyAt(float(uiGetFrameNumber(project))))
                canDelete = true;
            else
                canAdd = true;
            break;
        }
        case CWKGUI_KEYFRAME_FOCUS_INTERNAL:
            // With no current control form both flags stay false.
            if (CWKControlForm* page = pGetCurrentControlForm())
                getInternalKeyframeable(project, page->eGetModule(), canAdd, canDelete);
            break;
        default:
            break;
        }
    });
    // When the engine offers both, neither answer says which one the user wants next: the
    // buttons stay as they were. Delete-all stays on; its question says what it would delete.
    if (canAdd && canDelete)
        return;
    addKFButton->setEnabled(canAdd);
    delKFButton->setEnabled(canDelete);
}
