// The Clip page's clip mask (edits, ranges, the drag in the viewer, the overlay) and its
// film type.
#include "frmClipPage.h"

#include "app/ClipProbe.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmViewerPreferences.h"

#include <QDebug>
#include <QSignalBlocker>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// In these two modes uiHeight counts the rows of one field, whereas the mask margins count lines
// of the whole frame; the conversions in this file rest on that difference.
bool bCmSeparateFields(const CW_BaseClipInfo& base)
{
    return base.iFieldMode == 1 || base.iFieldMode == 2;
}

// The frame's height in lines: both fields of a clip of separated fields.
unsigned int uiCmLines(const CW_BaseClipInfo& base)
{
    return bCmSeparateFields(base) ? 2u * base.uiHeight : base.uiHeight;
}

// Shift+Ctrl in the viewer's input flags: the fine drag.
constexpr CW_INPUTDEVICEFLAGS kiCmFineDrag = 0x2000;

// Halves round away from zero, so 2.5 becomes 3. A position left of or above the picture becomes
// 0.
int iCmRound(float p)
{
    return p < 0.0f ? 0 : int(std::lround(p));
}

// Text that is no number and negative numbers both read as 0, so the unsigned arithmetic built on
// this never starts from a wrapped value.
unsigned int uiCmEditValue(const CWKLineEditInt* edit)
{
    const int value = edit->text().toInt();
    return value < 0 ? 0u : unsigned(value);
}

const CW_BOOL kbCmOn = true;
const CW_BOOL kbCmOff = false;

} // namespace

// The four getters read the text on screen, not the stored clip, and without the floor at 0 that
// uiCmEditValue applies. Text that is no number gives 0.
int frmClipPage::iGetClipMaskTop() const
{
    return ui.iedtCameraCropTop->text().toInt();
}

int frmClipPage::iGetClipMaskBottom() const
{
    return ui.iedtCameraCropBottom->text().toInt();
}

int frmClipPage::iGetClipMaskLeft() const
{
    return ui.iedtCameraCropLeft->text().toInt();
}

int frmClipPage::iGetClipMaskRight() const
{
    return ui.iedtCameraCropRight->text().toInt();
}

// The maximum is whatever vSetMaskRanges last set from the opposite margin. With a height of 1080
// lines and a bottom margin of 100 it is 979.
int frmClipPage::iGetClipMaskTopMaximum() const
{
    return ui.iedtCameraCropTop->pGetValidator()->top();
}

int frmClipPage::iGetClipMaskBottomMaximum() const
{
    return ui.iedtCameraCropBottom->pGetValidator()->top();
}

int frmClipPage::iGetClipMaskLeftMaximum() const
{
    return ui.iedtCameraCropLeft->pGetValidator()->top();
}

int frmClipPage::iGetClipMaskRightMaximum() const
{
    return ui.iedtCameraCropRight->pGetValidator()->top();
}

// Text set from outside skips the edit's validator: the number is kept inside its range here.
void frmClipPage::vSetClipMaskTop(int value)
{
    ui.iedtCameraCropTop->setText(QString::number(std::clamp(value, 0, iGetClipMaskTopMaximum())));
}

// Since each maximum depends on the opposite margin, a caller moving both edges must mind the
// order: a margin set while the opposite one is still large is cut to the old maximum. std::clamp
// also needs a maximum of at least 0, which vSetMaskRanges provides.
void frmClipPage::vSetClipMaskBottom(int value)
{
    ui.iedtCameraCropBottom->setText(QString::number(std::clamp(value, 0, iGetClipMaskBottomMaximum())));
}

void frmClipPage::vSetClipMaskLeft(int value)
{
    ui.iedtCameraCropLeft->setText(QString::number(std::clamp(value, 0, iGetClipMaskLeftMaximum())));
}

void frmClipPage::vSetClipMaskRight(int value)
{
    ui.iedtCameraCropRight->setText(QString::number(std::clamp(value, 0, iGetClipMaskRightMaximum())));
}

// Fills the film type combo and wires the edits. It is meant to run once per page, because each
// further call would connect the same signals again. With a null dialog the edits still store, but
// nothing mirrors them.
void frmClipPage::vConnectViewerPreferences(const std::shared_ptr<frmViewerPreferences>& dialog)
{
    m_pViewerPreferences = dialog;
    ui.filmTypeCombo->clear();
    vFillFilmTypeCombo(ui.filmTypeCombo);
    connect(ui.filmTypeCombo, &QComboBox::activated, this, &frmClipPage::onFilmTypeChanged);
    ui.parEditBox->vSetRange(0.01, 10.0, 5);
    const std::pair<CWKLineEditInt*, void (frmViewerPreferences::*)()> edits[]
        = {{ui.iedtCameraCropTop, &frmViewerPreferences::updateClipMaskTop},
            {ui.iedtCameraCropBottom, &frmViewerPreferences::updateClipMaskBottom},
            {ui.iedtCameraCropLeft, &frmViewerPreferences::updateClipMaskLeft},
            {ui.iedtCameraCropRight, &frmViewerPreferences::updateClipMaskRight}};
    for (const auto& [edit, mirror] : edits) {
        // Qt calls slots in the order they were connected, so the page's store comes before the
        // dialog's mirror of the same edit.
        connect(edit, &CWKLineEditInt::valueChanged, this, &frmClipPage::sltStoreParameters);
        if (dialog)
            connect(edit, &CWKLineEditInt::valueChanged, dialog.get(), mirror);
        edit->vSetEmitWhileDragging(true);
    }
    connect(ui.parEditBox, &CWKLineEditDouble::valueChanged, this, &frmClipPage::setCustomFilmTypeFromParTextbox);
    sltSetWidgetsState(0);
    // Set after sltSetWidgetsState, so the page starts on clip 1 with no edge grabbed whatever
    // that call did.
    m_eClip = 1;
    m_bGrabTop = m_bGrabBottom = m_bGrabLeft = m_bGrabRight = false;
}

// Each margin may grow until one pixel is left beside the opposite one: at a width of 1920 and a
// right margin of 100, the left margin ends at 1819. The limits come from the edits' text, so this
// has to run again after that text or the clip's size changes.
void frmClipPage::vSetMaskRanges(unsigned int width, unsigned int lines)
{
    // The comparison comes before the subtraction because unsigned values would wrap; margins that
    // already fill the extent give a maximum of 0. The cap at INT_MAX keeps the cast to int in
    // range.
    auto top = [](unsigned int extent, unsigned int other) {
        return int(std::min<unsigned int>(INT_MAX, extent > other ? extent - other - 1 : 0));
    };
    ui.iedtCameraCropBottom->vSetRange(0, top(lines, uiCmEditValue(ui.iedtCameraCropTop)));
    ui.iedtCameraCropTop->vSetRange(0, top(lines, uiCmEditValue(ui.iedtCameraCropBottom)));
    ui.iedtCameraCropLeft->vSetRange(0, top(width, uiCmEditValue(ui.iedtCameraCropRight)));
    ui.iedtCameraCropRight->vSetRange(0, top(width, uiCmEditValue(ui.iedtCameraCropLeft)));
}

// Every control is switched off first, and only state 2 with a project that allows it switches
// controls on again, so each early return leaves the mask and film type disabled.
void frmClipPage::sltSetCameraWidgetsState(CWKGUI_STATE state)
{
    bCallReported(this, [&] {
        if (g_pMainWindow) {
            g_pMainWindow->vSetViewerMode(1);
            if (g_pMainWindow->actAddXSplineLayerTool->isChecked() || g_pMainWindow->actAddBezierLayerTool->isChecked())
                g_pMainWindow->vSetPointerOrInsertTool();
        }
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool allowed = bIsValidInstance(project) && bIsEventAllowed(project, 84);
        if (allowed) {
            sltRestoreParameters(project);
            bUnselectCurrentlySelectedPoints(project, nullptr);
        }
        for (QWidget* control : {static_cast<QWidget*>(ui.iedtCameraCropTop),
                 static_cast<QWidget*>(ui.iedtCameraCropBottom), static_cast<QWidget*>(ui.iedtCameraCropLeft),
                 static_cast<QWidget*>(ui.iedtCameraCropRight), static_cast<QWidget*>(ui.filmTypeCombo),
                 static_cast<QWidget*>(ui.parEditBox), static_cast<QWidget*>(ui.iccboxCurrentClip)})
            control->setEnabled(false);
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        if (state != 2 || !allowed)
            return;
        const CW_BaseClipInfo* base = m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        if (base) {
            if (g_pMainWindow)
                g_pMainWindow->sldrFrameNumber->setRowAttribute(false, 0);
            for (CWKLineEditInt* edit :
                {ui.iedtCameraCropTop, ui.iedtCameraCropBottom, ui.iedtCameraCropLeft, ui.iedtCameraCropRight})
                edit->setEnabled(true);
            // A clip of separated fields gets ranges over both fields: a uiHeight of 540 allows
            // margins within 1080 lines.
            vSetMaskRanges(base->uiWidth, uiCmLines(*base));
            ui.filmTypeCombo->setEnabled(true);
            // For the other film types the ratio is worked out in vApplyFilmType, so it is open to
            // typing only for "Custom".
            ui.parEditBox->setEnabled(base->filmType.strName == "Custom");
        }
        // Runs without a valid clip too: the margins and film type stay disabled then, but another
        // clip can still be picked.
        ui.iccboxCurrentClip->vConfigure(0, false, false, true, false, false, false, 3);
        ui.iccboxCurrentClip->vSetCurrentClipID(int(m_eClip));
        ui.iccboxCurrentClip->setEnabled(true);
    });
}

// Takes the clip from the combo and the margins from the edits, cuts them to the clip's size,
// stores them, and then brings the edits, their ranges and the preferences dialog in line with
// what was stored.
void frmClipPage::sltStoreCameraParameters()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltStoreCameraParameters");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        // The combo decides which clip is written, and m_eClip follows it. An id of 0 or less
        // means no clip, and nothing is stored.
        const int chosen = ui.iccboxCurrentClip->eGetCurrentClipID();
        m_eClip = chosen > 0 ? CW_CLIP_ID(chosen) : 0;
        const CW_BaseClipInfo* stored = m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        if (!stored)
            return;
        ViewOptionsManager* view = pGetViewOptionsManager();
        if (view->clipToDisplay != m_eClip)
            view->setClipToDisplay(m_eClip, true);
        // A copy of the stored description is edited, so the fields this page part does not handle
        // go back unchanged.
        CW_BaseClipInfo base = *stored;
        const unsigned int width = base.uiWidth;
        const unsigned int lines = uiCmLines(base);
        // Whatever wrote the edits, at least one pixel of picture stays in each direction.
        auto keep = [](unsigned int value, unsigned int other, unsigned int extent) {
            // An empty extent is answered first because extent - 1 would wrap. With 1080 lines, a
            // value of 1200 and no opposite margin give 1079; an opposite margin of 1079 then
            // leaves 0.
            return extent == 0 ? 0u : std::min(value, extent - 1 - std::min(other, extent - 1));
        };
        const unsigned int top = uiCmEditValue(ui.iedtCameraCropTop);
        const unsigned int left = uiCmEditValue(ui.iedtCameraCropLeft);
        // Top and left are cut first against the whole extent, then bottom and right against the
        // result. When the margins overlap, it is therefore bottom or right that gives way: top
        // 600 and bottom 700 in 1080 lines become 600 and 479.
        base.uiBorderTop = keep(top, 0, lines);
        base.uiBorderBottom = keep(uiCmEditValue(ui.iedtCameraCropBottom), base.uiBorderTop, lines);
        base.uiBorderLeft = keep(left, 0, width);
        base.uiBorderRight = keep(uiCmEditValue(ui.iedtCameraCropRight), base.uiBorderLeft, width);
        vSetBaseClipInfo(project, m_eClip, base);
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        // Base clips are compared rather than ids, so a displayed clip that shares its base with
        // the edited one counts as well. Its id is set again unchanged.
        if (eGetBaseClipID(project, shown) == eGetBaseClipID(project, m_eClip))
            vSetClipIDToDisplay(project, shown);
        vResizeWindow(project, 0, 0);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
        // The earlier value is put back afterwards, so a store that runs inside a restore does not
        // end that restore's protection.
        const bool wasRestoring = m_bRestoring;
        m_bRestoring = true;
        for (const auto& [edit, value] : {std::pair {ui.iedtCameraCropTop, base.uiBorderTop},
                 std::pair {ui.iedtCameraCropBottom, base.uiBorderBottom},
                 std::pair {ui.iedtCameraCropLeft, base.uiBorderLeft},
                 std::pair {ui.iedtCameraCropRight, base.uiBorderRight}}) {
            if (uiCmEditValue(edit) != value)
                edit->setText(QString::number(value));
        }
        m_bRestoring = wasRestoring;
        // Follows the rewriting of the edits, because the ranges are read from their text, and
        // precedes the dialog's update, which relies on these ranges.
        vSetMaskRanges(width, lines);
        // The dialog shows what was stored, within the ranges the page has now.
        if (auto dialog = m_pViewerPreferences.lock()) {
            dialog->updateClipMaskTop();
            dialog->updateClipMaskBottom();
            dialog->updateClipMaskLeft();
            dialog->updateClipMaskRight();
        }
    });
}

// Loads margins, film type and ratio of m_eClip into the widgets; without a valid clip they fall
// back to zeros and the first film type. The flag's old value returns at the end, so the method
// can be nested in a larger restore.
void frmClipPage::sltRestoreCameraParameters(CW_Instance project)
{
    const bool wasRestoring = m_bRestoring;
    m_bRestoring = true;
    const CW_BaseClipInfo* base
        = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
    if (base) {
        ui.iedtCameraCropTop->setText(QString::number(base->uiBorderTop));
        ui.iedtCameraCropBottom->setText(QString::number(base->uiBorderBottom));
        ui.iedtCameraCropLeft->setText(QString::number(base->uiBorderLeft));
        ui.iedtCameraCropRight->setText(QString::number(base->uiBorderRight));
        // A film type missing from the combo gives index -1, which shows no selection. Qt emits
        // activated only for the user's choice, so onFilmTypeChanged does not run from here.
        ui.filmTypeCombo->setCurrentIndex(ui.filmTypeCombo->findText(
            QString::fromStdString(base->filmType.strName), Qt::MatchExactly | Qt::MatchCaseSensitive));
        // valueChanged of this edit leads to setCustomFilmTypeFromParTextbox, which would turn a
        // ratio merely being shown into a custom film type.
        const QSignalBlocker block(ui.parEditBox);
        ui.parEditBox->setText(QString::number(base->dPixelAspectRatio, 'g', 6));
    } else {
        for (CWKLineEditInt* edit :
            {ui.iedtCameraCropTop, ui.iedtCameraCropBottom, ui.iedtCameraCropLeft, ui.iedtCameraCropRight})
            edit->setText(QStringLiteral("0"));
        const QSignalBlocker block(ui.parEditBox);
        ui.parEditBox->setText(QStringLiteral("0"));
        ui.filmTypeCombo->setCurrentIndex(0);
        // An id whose clip cannot be found goes back to clip 1, while 0 stays 0 because it stands
        // for no clip.
        if (m_eClip != 0)
            m_eClip = 1;
    }
    m_bRestoring = wasRestoring;
}

// A named type brings its own ratio; "Custom" builds a type from the ratio now in the edit, so
// choosing it keeps the number on screen.
void frmClipPage::onFilmTypeChanged()
{
    const QString name = ui.filmTypeCombo->currentText();
    if (name != QLatin1String("Custom")) {
        ui.parEditBox->setEnabled(false);
        vApplyFilmType(CW_FilmTypeFactory::byName(name.toStdString()));
    } else {
        ui.parEditBox->setEnabled(true);
        setCustomFilmTypeFromParTextbox();
    }
}

// Also runs on each change of the ratio edit. The type is built from the ratio together with the
// clip's size and field layout, so the same number gives a type specific to this clip.
void frmClipPage::setCustomFilmTypeFromParTextbox()
{
    if (m_bRestoring)
        return;
    CW_FilmType type;
    bool found = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "setCustomFilmTypeFromParTextbox");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* base
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        if (!base)
            return;
        type = CW_FilmTypeFactory::customTypeForParAndDims(
            ui.parEditBox->text().toDouble(), QSize(int(base->uiWidth), int(base->uiHeight)), bCmSeparateFields(*base));
        found = true;
    });
    // The type is applied after the reported block has ended, and only if it was completed; a
    // missing clip or a reported failure leaves the clip as it was.
    if (found)
        vApplyFilmType(type);
}

// Stores the film type with its ratio, then runs the mask store so that the view is resized and
// redrawn, and finally shows the ratio in use.
void frmClipPage::vApplyFilmType(const CW_FilmType& film)
{
    if (m_bRestoring)
        return;
    double ratio = 0.0;
    bool applied = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "vApplyFilmType");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* stored
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        if (!stored)
            return;
        CW_BaseClipInfo base = *stored;
        base.setFilmType(film);
        // The ratio follows from the type's aspect numbers; a type without them keeps the
        // ratio the clip had.
        const double par = dParForFilmType(film, base.uiWidth, base.uiHeight, bCmSeparateFields(base));
        if (par > 0.0)
            base.dPixelAspectRatio = par;
        vSetBaseClipInfo(project, m_eClip, base);
        ratio = base.dPixelAspectRatio;
        applied = true;
    });
    if (!applied)
        return;
    // Comes after the film type is written: this store starts from a fresh copy of the stored
    // description, so the new type and ratio are carried along.
    sltStoreCameraParameters();
    // The text is only shown here. Without the blocker, its change signal could send a named type
    // back through setCustomFilmTypeFromParTextbox as a custom one.
    const QSignalBlocker block(ui.parEditBox);
    ui.parEditBox->setText(QString::number(ratio, 'g', 6));
}

// Mode 1 shows the lower field on odd frames, mode 2 on even ones: frame 7 is lower in mode 1 and
// upper in mode 2. In any other mode the answer is false.
bool frmClipPage::bShowsLowerField(const CW_BaseClipInfo& base, unsigned int frame)
{
    // The upper field comes first on even positions of an upper-field-first clip.
    return (base.iFieldMode == 1 && frame % 2 == 1) || (base.iFieldMode == 2 && frame % 2 == 0);
}

// Gives the edges in the coordinates of the picture on screen: pixels across, and frame lines or
// the rows of the shown field down. Right and bottom are positions, not margins.
frmClipPage::MaskEdges frmClipPage::stctMaskEdges(const CW_BaseClipInfo& base, bool lowerField)
{
    MaskEdges edges;
    edges.fLeft = float(base.uiBorderLeft);
    // Both numbers become float before the subtraction, since an unsigned difference would wrap if
    // the margin exceeded the width.
    edges.fRight = float(base.uiWidth) - float(base.uiBorderRight);
    if (!bCmSeparateFields(base)) {
        edges.fTop = float(base.uiBorderTop);
        edges.fBottom = float(base.uiHeight) - float(base.uiBorderBottom);
        return edges;
    }
    // A field's row j is the frame's line 2j + f (f = 1 for the lower field): an edge lies on
    // the field's first row at or past the frame's edge line.
    const long f = lowerField ? 1 : 0;
    const long lines = 2L * long(base.uiHeight);
    edges.fTop = float(std::max(0L, (long(base.uiBorderTop) - f + 1) / 2));
    edges.fBottom = float(std::max(0L, (lines - long(base.uiBorderBottom) - f + 1) / 2));
    return edges;
}

// A pointer counts only beside the edge itself, extended by the tolerance at both ends, not along
// its endless line. The distance tests are strict, so a tolerance of 0 never matches.
bool frmClipPage::bNearAnyEdge(const MaskEdges& e, float x, float y, float tx, float ty)
{
    const float dL = std::fabs(x - e.fLeft);
    const float dR = std::fabs(x - e.fRight);
    const float dT = std::fabs(y - e.fTop);
    const float dB = std::fabs(y - e.fBottom);
    const bool inRows = y >= e.fTop - ty && y <= e.fBottom + ty;
    const bool inColumns = x >= e.fLeft - tx && x <= e.fRight + tx;
    return (dL < tx && inRows) || (dR < tx && inRows) || (dT < ty && inColumns) || (dB < ty && inColumns);
}

// Uses the same nearness tests as bNearAnyEdge; the two must stay alike, or the cursor would
// announce an edge that a press does not grab. At most one horizontal and one vertical edge end up
// grabbed.
void frmClipPage::vGrabEdges(const MaskEdges& e, float x, float y, float tx, float ty)
{
    const float dL = std::fabs(x - e.fLeft);
    const float dR = std::fabs(x - e.fRight);
    const float dT = std::fabs(y - e.fTop);
    const float dB = std::fabs(y - e.fBottom);
    const bool inRows = y >= e.fTop - ty && y <= e.fBottom + ty;
    const bool inColumns = x >= e.fLeft - tx && x <= e.fRight + tx;
    const bool left = dL < tx && inRows;
    const bool right = dR < tx && inRows;
    const bool top = dT < ty && inColumns;
    const bool bottom = dB < ty && inColumns;
    m_bGrabTop = m_bGrabBottom = m_bGrabLeft = m_bGrabRight = false;
    // Corners are tried before single edges, otherwise a corner could never be dragged both ways.
    // When two opposite edges are both in reach, the nearer one wins; at equal distance the corner
    // tests prefer left and top, while the single edges prefer left and bottom.
    if (left && top && dL <= dR && dT <= dB)
        m_bGrabLeft = m_bGrabTop = true;
    else if (left && bottom && dL <= dR && dT >= dB)
        m_bGrabLeft = m_bGrabBottom = true;
    else if (right && bottom && dL >= dR && dT >= dB)
        m_bGrabRight = m_bGrabBottom = true;
    else if (right && top && dL >= dR && dT <= dB)
        m_bGrabRight = m_bGrabTop = true;
    else if (left && dL <= dR)
        m_bGrabLeft = true;
    else if (right && dL >= dR)
        m_bGrabRight = true;
    else if (bottom && dT >= dB)
        m_bGrabBottom = true;
    else if (top && dT <= dB)
        m_bGrabTop = true;
    // The offset keeps the edge from jumping to the pointer: pressing at 103 on an edge at 100
    // stores 3, which mouseMove takes off again. The press position is kept as the origin of the
    // whole drag.
    m_fGrabOffsetX = m_bGrabLeft ? x - e.fLeft : m_bGrabRight ? x - e.fRight : 0.0f;
    m_fGrabOffsetY = m_bGrabTop ? y - e.fTop : m_bGrabBottom ? y - e.fBottom : 0.0f;
    m_fPressX = x;
    m_fPressY = y;
}

// Hands zoom and pan presses to the engine; otherwise it makes the page follow the displayed clip
// and grabs the mask edges near the pointer for mouseMove to drag.
void frmClipPage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems)
{
    // Cleared before any early return, so a press that grabs nothing cannot continue an older
    // drag.
    m_bGrabTop = m_bGrabBottom = m_bGrabLeft = m_bGrabRight = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mousePress");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const CW_TOOL tool = eGetCurrentToolType(project);
        // The engine's own tools take their presses whether or not a clip is current.
        if (tool == CW_TOOL_ZOOM || tool == CW_TOOL_PAN) {
            vButtonDown(project, flags, showMenu, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y, kbCmOn,
                kbCmOn, kbCmOn, kbCmOn, kbCmOn, kbCmOn, kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff, 0u, kbCmOff,
                kbCmOff, 0, kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff);
            return;
        }
        if (!m_eClip || !pcstctGetBaseClipInfo(project, m_eClip))
            return;
        // Recorded even when the overlays are hidden and no edge can be grabbed, because the zoom
        // window in sltRenderOverlay reads the position too.
        lastPointerX = x;
        lastPointerY = y;
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        // The page switches to the clip on screen before the edges are measured, so the edge
        // grabbed belongs to the mask the user sees.
        if (shown != m_eClip && pcstctGetBaseClipInfo(project, shown)) {
            ui.iccboxCurrentClip->vSetCurrentClipID(int(shown));
            m_eClip = shown;
            sltRestoreParameters(project);
        }
        if (bGetHideOverlays(project))
            return;
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, m_eClip);
        const float zoom = fGetZoom(project);
        // The pick size is divided by the zoom so that the reach stays the same on screen: a size
        // of 10 at zoom 2 reaches 5 picture pixels. A zoom of 0 gives no reach instead of a
        // division by zero.
        const float tx = zoom > 0.0f ? float(uiGetPickSize(project)) / zoom : 0.0f;
        // A row of a single field stands for two frame lines, so the vertical reach is halved: 5
        // pixels across become 2.5 rows.
        const float ty = bCmSeparateFields(*base) ? tx / 2.0f : tx;
        vGrabEdges(stctMaskEdges(*base, bShowsLowerField(*base, uiGetFrameNumber(project))), x, y, tx, ty);
        redraw = redraw || bAnyEdgeGrabbed();
    });
}

// While an edge is grabbed, the move changes the margins and nothing else; without one it serves
// the zoom window, the engine's tools and the cursor over the edges, in that order.
void frmClipPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bool store = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const CW_TOOL tool = eGetCurrentToolType(project);
        const CW_BaseClipInfo* base = m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        const bool sameFamily = base && eGetBaseClipID(project, shown) == eGetBaseClipID(project, m_eClip);
        // When the displayed clip does not share its base with the page's clip, the edits do not
        // describe the picture: only zoom and pan react, and any grabbed edge stays where it is.
        if (!sameFamily) {
            if (tool == CW_TOOL_ZOOM || tool == CW_TOOL_PAN)
                cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, kbCmOn, kbCmOn, kbCmOn,
                    kbCmOn, kbCmOn, kbCmOn, kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff, 0u, kbCmOff, kbCmOff, 0,
                    kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff);
            return;
        }
        lastPointerX = x;
        lastPointerY = y;
        if (bAnyEdgeGrabbed()) {
            // The mask comparison needs all the bits of the constant. The speed scales the whole
            // distance from the press, not just the latest step.
            const float speed = (flags & kiCmFineDrag) == kiCmFineDrag ? 0.1f : 1.0f;
            const bool fields = bCmSeparateFields(*base);
            const bool lower = bShowsLowerField(*base, uiGetFrameNumber(project));
            const long width = long(base->uiWidth);
            const long height = long(base->uiHeight);
            const long lines = long(uiCmLines(*base));
            const long L = long(uiCmEditValue(ui.iedtCameraCropLeft));
            const long R = long(uiCmEditValue(ui.iedtCameraCropRight));
            const long T = long(uiCmEditValue(ui.iedtCameraCropTop));
            const long B = long(uiCmEditValue(ui.iedtCameraCropBottom));
            // Press position minus offset is where the edge was when grabbed. With an edge at 100
            // pressed at 103 and moved to 113, the result is 103 - 3 + 10 = 110, or 101 in the
            // fine drag.
            const long kx = iCmRound(m_fPressX - m_fGrabOffsetX + (x - m_fPressX) * speed);
            const long ky = iCmRound(m_fPressY - m_fGrabOffsetY + (y - m_fPressY) * speed);
            if (m_bGrabLeft)
                ui.iedtCameraCropLeft->setText(QString::number(std::max(0L, std::min(kx, width - R - 1))));
            // A position past the right border gives a margin of 0. At a width of 1920 with a left
            // margin of 100, position 1900 gives 20, while position 50 would give 1870 and is cut
            // to 1819, leaving one pixel.
            if (m_bGrabRight)
                ui.iedtCameraCropRight->setText(
                    QString::number(std::max(0L, std::min(kx > width ? 0L : width - kx, width - L - 1))));
            // Vertical margins count lines of the whole frame; a field's row k is the frame's
            // line 2k, or 2k + 1 on the lower field.
            const long f = fields && lower ? 1 : 0;
            if (m_bGrabTop) {
                const long top = fields ? 2 * ky + f : ky;
                ui.iedtCameraCropTop->setText(QString::number(std::max(0L, std::min(top, lines - B - 1))));
            }
            if (m_bGrabBottom) {
                const long bottom = fields ? lines - (2 * ky + f) : (ky > height ? 0L : height - ky);
                ui.iedtCameraCropBottom->setText(QString::number(std::max(0L, std::min(bottom, lines - T - 1))));
            }
            store = true;
            redraw = true;
            return;
        }
        // The zoom window follows the pointer, so a plain move has to redraw the overlay as well.
        if (pGetViewOptionsManager()->showZoomWindows)
            redraw = true;
        if (tool == CW_TOOL_ZOOM || tool == CW_TOOL_PAN) {
            cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, kbCmOn, kbCmOn, kbCmOn,
                kbCmOn, kbCmOn, kbCmOn, kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff, 0u, kbCmOff, kbCmOff, 0, kbCmOff,
                kbCmOff, kbCmOff, kbCmOff, kbCmOff);
            return;
        }
        if (bGetHideOverlays(project))
            return;
        const CW_BaseClipInfo* shownBase = pcstctGetBaseClipInfo(project, shown);
        const float zoom = fGetZoom(project);
        const float tx = zoom > 0.0f ? float(uiGetPickSize(project)) / zoom : 0.0f;
        const float ty = bCmSeparateFields(*shownBase) ? tx / 2.0f : tx;
        const MaskEdges edges = stctMaskEdges(*shownBase, bShowsLowerField(*shownBase, uiGetFrameNumber(project)));
        // Measures the displayed clip's mask with the same reach as mousePress, which switches to
        // that clip on a press, so the cursor changes where an edge can be grabbed.
        cursor = bNearAnyEdge(edges, x, y, tx, ty) ? 8 : 0;
    });
    // Waits until the reported block has ended, so that both margins of a corner drag are in the
    // edits before this store begins.
    if (store)
        sltStoreParameters();
}

void frmClipPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseRelease");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project) || !m_eClip || !pcstctGetBaseClipInfo(project, m_eClip))
            return;
        lastPointerX = x;
        lastPointerY = y;
        // The drag was begun by the page and not through vButtonDown, so its release ends here and
        // vButtonUp is not called. The margins were already stored during the moves.
        if (bAnyEdgeGrabbed()) {
            m_bGrabTop = m_bGrabBottom = m_bGrabLeft = m_bGrabRight = false;
            return;
        }
        vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, CW_TOOL(13), INT_MAX, kbCmOn,
            kbCmOn, kbCmOn, kbCmOn, kbCmOn, kbCmOn, kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff, 0u, kbCmOff, kbCmOff,
            0, kbCmOff, kbCmOff, kbCmOff, kbCmOff, kbCmOff);
    });
}

// Draws the mask and, if switched on, the zoom window. It stays idle while another tab is current,
// so the mask is not drawn over other pages.
void frmClipPage::sltRenderOverlay(bool)
{
    if (qstrGetCurrentTabText() != QLatin1String("Clip"))
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        vSetWarpedFrameDisplay(project, false);
        if (!bGetHideOverlays(project))
            bRenderCropWindow(project);
        if (!pGetViewOptionsManager()->showZoomWindows)
            return;
        float x = lastPointerX;
        float y = lastPointerY;
        const bool dragging = bAnyEdgeGrabbed();
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        const unsigned int frame = uiGetFrameNumber(project);
        const CW_BaseClipInfo* base = m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        // Only the grabbed axis snaps to its edge: with just the left edge held, x is the edge and
        // y stays at the pointer. The edges come from the stored clip, so the window shows the
        // margin after it was cut to its range.
        if (dragging && base) {
            const MaskEdges edges = stctMaskEdges(*base, bShowsLowerField(*base, frame));
            if (m_bGrabLeft)
                x = edges.fLeft;
            else if (m_bGrabRight)
                x = edges.fRight;
            if (m_bGrabTop)
                y = edges.fTop;
            else if (m_bGrabBottom)
                y = edges.fBottom;
        } else if (!bGetToolPosition(project, x, y)) {
            return;
        }
        // During a drag the window looks at the grabbed edge, else at the pointer.
        std::string text;
        // When the call returns false, its text goes to the status bar; the message is dropped if
        // there is no main window.
        if (!bRenderMousePosition(project, 0, shown, true, 0, false, frame, x, y, false, std::string(), 0, 0, true,
                dragging ? x : lastPointerX, dragging ? y : lastPointerY, text)
            && g_pMainWindow)
            g_pMainWindow->vShowStatusMessage(QString::fromStdString(text));
    });
}
