/*
 * Shows the engine's selection colours as swatches on buttons and changes one when its button is
 * clicked. The engine holds the colours; a button only remembers which colour was painted on it
 * last. A click runs vChooseColour, which asks the user, writes the choice to the engine, paints
 * the swatch from what the engine then holds and has the viewer redrawn. vUpdateGUI refreshes all
 * the swatches for a project and decides from the current page and layer whether the buttons can
 * be used.
 */
#include "frmOverlayColours.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "frmLayerControls.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "widgets/CWKControlForm.h"

#include <QColorDialog>
#include <QDockWidget>
#include <algorithm>

namespace {

QColor qcolOcFromEngine(const CW_Color& c)
{
    // Clamped first, because QColor takes only 0 to 255; the added 0.5 makes the cast round to
    // nearest instead of down. For example 0.5 gives 127.5 + 0.5 = 128, and 1.7 gives 255.
    auto channel = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return QColor(channel(c.r), channel(c.g), channel(c.b), 255);
}

CW_Color stctOcToEngine(const QColor& c)
{
    // Dividing by 255 undoes qcolOcFromEngine: 128 becomes about 0.50196 and converts back to 128,
    // so a chosen colour and its swatch agree.
    CW_Color colour;
    colour.r = float(c.red()) / 255.0f;
    colour.g = float(c.green()) / 255.0f;
    colour.b = float(c.blue()) / 255.0f;
    return colour;
}

} // namespace

frmOverlayColours::frmOverlayColours(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // setupUi connects by name only slots called on_object_signal, which these are not, so each
    // button needs its own connect.
    connect(
        btnColorsSelectedContour, &QPushButton::clicked, this, &frmOverlayColours::btnColorsSelectedContour_clicked);
    connect(btnColorsUnselectedContour, &QPushButton::clicked, this,
        &frmOverlayColours::btnColorsUnselectedContour_clicked);
    connect(
        btnColorsRenderedContour, &QPushButton::clicked, this, &frmOverlayColours::btnColorsRenderedContour_clicked);
    connect(btnColorsPoints, &QPushButton::clicked, this, &frmOverlayColours::btnColorsPoints_clicked);
    connect(btnColorsSwitchedOffPoints, &QPushButton::clicked, this,
        &frmOverlayColours::btnColorsSwitchedOffPoints_clicked);
    vSetPageLabel();
}

// In this and the next four slots the component and the button must pair up as they do in
// vUpdateGUI; otherwise a click would paint one colour's swatch on another's button.
void frmOverlayColours::btnColorsSelectedContour_clicked()
{
    vChooseColour(CW_SELECTION_SELECTED_LAYER, btnColorsSelectedContour);
}

void frmOverlayColours::btnColorsUnselectedContour_clicked()
{
    vChooseColour(CW_SELECTION_UNSELECTED_LAYER, btnColorsUnselectedContour);
}

void frmOverlayColours::btnColorsRenderedContour_clicked()
{
    vChooseColour(CW_SELECTION_RENDERED_LAYER, btnColorsRenderedContour);
}

void frmOverlayColours::btnColorsPoints_clicked()
{
    vChooseColour(CW_SELECTION_POINT, btnColorsPoints);
}

void frmOverlayColours::btnColorsSwitchedOffPoints_clicked()
{
    vChooseColour(CW_SELECTION_SWITCHED_OFF_POINT, btnColorsSwitchedOffPoints);
}

void frmOverlayColours::vUpdateSwatch(CW_Instance project, int component, QPushButton* button)
{
    if (!bIsValidInstance(project))
        return;
    const QColor colour = qcolOcFromEngine(stctGetSelectionColor(project, component));
    // A new icon repaints the button: only when the colour changed.
    static const char* const kpszSwatch = "plintraSwatch";
    // Before the first painting the property is unset and reads as an invalid QColor, which
    // differs from any colour the engine conversion returns, so the first call always paints.
    if (button->property(kpszSwatch).value<QColor>() == colour && !button->icon().isNull())
        return;
    QPixmap swatch(button->iconSize());
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
    button->setProperty(kpszSwatch, colour);
}

void frmOverlayColours::vChooseColour(int component, QPushButton* button)
{
    CW_AutoLock(&g_mtxEngine, "buttonColors_clicked");
    // The returns inside leave only the lambda, but nothing follows it, so they end the whole
    // action.
    bCallReported(this, [&] {
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const QColor current = qcolOcFromEngine(stctGetSelectionColor(project, component));
        // A cancelled picker returns an invalid colour, and the engine is then left as it was.
        const QColor chosen = QColorDialog::getColor(current, g_pMainWindow);
        // The project may have closed while the picker was open.
        if (!chosen.isValid() || !bIsValidInstance(project))
            return;
        vSetSelectionColor(project, component, false, stctOcToEngine(chosen));
        // Comes after the engine has the colour, since the swatch is painted from the engine's
        // value and not from the chosen one.
        vUpdateSwatch(project, component, button);
        if (g_pMainWindow)
            if (auto* layers = g_pMainWindow->findChild<frmLayerControls*>())
                layers->vUpdateLockIcons(project);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}

void frmOverlayColours::vUpdateGUI(CW_Instance project)
{
    CW_AutoLock(&g_mtxEngine, "vUpdateGUI");
    const std::pair<QLabel*, QPushButton*> pairs[5]
        = {{lblColorsSelectedContour, btnColorsSelectedContour}, {lblColorsRenderedContour, btnColorsRenderedContour},
            {lblColorsPoints, btnColorsPoints}, {lblColorsUnselectedContour, btnColorsUnselectedContour},
            {lblColorsSwitchedOffPoints, btnColorsSwitchedOffPoints}};
    // Each pair is set once, to its final state: switching it off and on again would repaint
    // the panel at every frame step.
    bool enabled = false;
    CWKControlForm* page = pGetCurrentControlForm();
    // If there is no valid project, or the page does not support layer display, the swatches keep
    // their last colours and every pair ends up disabled.
    if (bIsValidInstance(project) && page && page->bSupportsLayerDisplay()) {
        // Shows itself again only inside a visible parent, so a panel whose dock is closed stays
        // hidden.
        if (!isVisible() && parentWidget() && parentWidget()->isVisible())
            show();
        if (bEventAllowed(project, 54, page->eGetModule())) {
            vUpdateSwatch(project, CW_SELECTION_SELECTED_LAYER, btnColorsSelectedContour);
            vUpdateSwatch(project, CW_SELECTION_RENDERED_LAYER, btnColorsRenderedContour);
            vUpdateSwatch(project, CW_SELECTION_POINT, btnColorsPoints);
            vUpdateSwatch(project, CW_SELECTION_UNSELECTED_LAYER, btnColorsUnselectedContour);
            vUpdateSwatch(project, CW_SELECTION_SWITCHED_OFF_POINT, btnColorsSwitchedOffPoints);
            // The swatches above are refreshed even when the current layer is hidden; only the use
            // of the buttons depends on it.
            enabled = bCurrentLayerVisible(project);
        }
    }
    for (const auto& [label, button] : pairs) {
        label->setEnabled(enabled);
        button->setEnabled(enabled);
    }
    vSetPageLabel();
}

// Renames one label to suit the page. Any other caption, or no page at all, leaves the text from
// the last match, or the form's own text if there was none.
void frmOverlayColours::vSetPageLabel()
{
    CWKControlForm* page = pGetCurrentControlForm();
    const QString word = page ? page->qstrGetRenderCaption() : QString();
    if (word == QLatin1String("Track"))
        lblColorsUnselectedContour->setText(tr("Non-trackable"));
    else if (word == QLatin1String("Render"))
        lblColorsUnselectedContour->setText(tr("Non-renderable"));
}
