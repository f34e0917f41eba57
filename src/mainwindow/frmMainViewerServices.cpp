// frmMain: services around the viewer (redraw, zoom, fit, canvas colour, input-alpha
// views, insert mode) and the routing of keyframe focus to the focused parameter widget.
#include "frmMain.h"

#include "Vosk.h"
#include "app/CWKCustomEvent.h"
#include "app/LogMessage.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "curves/KeyframeManager.h"
#include "curves/frmCurveEditor.h"
#include "preferences/frmPreferences.h"
#include "tamsin.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmLayerControls.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKLineEditTimeCode.h"
#include "widgets/CWKParameterWidget.h"
#include "widgets/CWKSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Connects the viewer's actions, the frame slider and the application's focus changes to the
// handlers below, and lets KeyframeManager ask which parameter is being keyed. Zoom, fit and
// centre requests go through the GL widget, and handlers that need this widget do nothing without
// it. Preview images have a fixed order: sltInitialisePreviewImage allocates a pair and reads the
// file into the first, sltUpdatePreviewImage fills the second from it, and sltDeletePreviewImages
// takes both from the viewer. Focus changes end in onFocusedWidgetChanged, which keeps one
// parameter widget as keyframe focus and moves the KeyframeManager observer with it. Several
// handlers hold g_mtxEngine while they use the project.
void frmMain::vConnectViewerServices()
{
    connect(actZoom100, &QAction::triggered, this, &frmMain::actZoom100_activated);
    connect(actZoomFit, &QAction::triggered, this, &frmMain::actZoomFit_activated);
    connect(actViewerPreferences, &QAction::triggered, this, &frmMain::sltViewerPreferences);
    connect(actViewSetBackgroundColor, &QAction::triggered, this, &frmMain::actViewSetBackgroundColor_activated);
    // The toggled signal also fires for an action being switched off, so the three input-alpha
    // handlers return early unless their own action has just become checked.
    connect(actViewInputAAlpha_None, &QAction::toggled, this, &frmMain::actViewInputAAlpha_None_toggled);
    connect(
        actViewInputAAlpha_GarbageMatte, &QAction::toggled, this, &frmMain::actViewInputAAlpha_GarbageMatte_toggled);
    connect(actViewInputAAlpha_Matte, &QAction::toggled, this, &frmMain::actViewInputAAlpha_Matte_toggled);
    connect(qApp, &QApplication::focusChanged, this, &frmMain::onFocusedWidgetChanged);
    if (m_pOuterTabWidget)
        connect(m_pOuterTabWidget, &QTabWidget::currentChanged, this, &frmMain::sltTabPageChanged);
    if (m_pGLWidget && m_pLayerControlsDock)
        if (auto* layers = qobject_cast<frmLayerControls*>(m_pLayerControlsDock->widget()))
            connect(m_pGLWidget, &frmMainGLWidget::layerTableRefreshRequested, layers,
                &frmLayerControls::vUpdateLayerTable);
    connect(sldrFrameNumber, &CWKSlider::startDragging, this, &frmMain::sltShowThumbnail);
    connect(sldrFrameNumber, &CWKSlider::endDragging, this, &frmMain::sltHideThumbnail);
    // qOverload picks the three-argument signal, whose first argument names the range that moved;
    // sltThumbnailRangeChanged filters on it.
    connect(sldrFrameNumber, qOverload<int, bool, int>(&CWKSlider::valueChanged), this,
        &frmMain::sltThumbnailRangeChanged);
    KeyframeManager* keys = KeyframeManager::instance();
    // The target is worked out anew at every request, so it follows the focus without being
    // registered again. It yields null when no parameter widget has the focus.
    keys->setKeyframeTarget([this]() -> Murn::ParameterWithoutType* {
        Murn::CWKParameterWidgetCommon* focused = pGetFocusedParameterWidget();
        return focused ? focused->pGetParameter() : nullptr;
    });
    // The viewer gets functions instead of values, so it reads the current state of the two
    // switches whenever it calls them.
    frmMainGLWidget::vSetKeyframeSwitchReaders(
        [keys] { return keys->bGetAutokey(); }, [keys] { return keys->bGetUberkey(); });
}

void frmMain::sltUpdateGL()
{
    if (m_pGLWidget)
        bCallReported(this, [this] { m_pGLWidget->updateGL(); });
}

void frmMain::vSetViewerMode(int mode)
{
    if (m_pGLWidget)
        bCallReported(this, [this, mode] { m_pGLWidget->vSetViewerMode(mode != 0); });
}

void frmMain::sltCentreImage()
{
    CW_AutoLock(&g_mtxEngine, "sltCentreImage");
    if (m_pGLWidget)
        bCallReported(this, [this] { m_pGLWidget->vCentreImage(ProjectManagerInstance::instance()->getInstance()); });
}

// Changes only the fit and leaves the redraw to the caller, as actZoomFit_activated does with
// updateGL.
void frmMain::vFitViewerToClip(CW_Instance project)
{
    if (m_pGLWidget)
        m_pGLWidget->vFitToClip(project);
}

// Multiplies the zoom by factor while the image point under (x, y) stays in place: it notes that
// point, sets the new zoom, then shifts the frame by the distance the point has moved. Over an
// active preview window it zooms that window instead and leaves the main zoom alone.
void frmMain::vZoomViewer(
    CW_Instance project, float factor, int x, int y, bool previewWindow, bool previewWindow2, bool previewWindow3)
{
    if (!m_pGLWidget)
        return;
    // kiViewerCentre in x means that no point was given. The centre of the widget is then the
    // anchor, and the preview windows are passed over even if one of them lies there.
    const bool explicitPoint = x != kiViewerCentre;
    if (!explicitPoint) {
        x = m_pGLWidget->width() / 2;
        y = m_pGLWidget->height() / 2;
    }
    if (explicitPoint && (previewWindow || previewWindow2 || previewWindow3)) {
        // The preview rectangles are measured from the viewer's bottom edge; the second and
        // third windows sit below the first, each one window height and 6 pixels further down.
        const CW_PreviewWindowDims dims = stctGetPreviewWindowDims(project);
        // Mouse y counts down from the top, so it is turned into a height above the bottom edge
        // before it is compared with the rectangles.
        const float above = float(m_pGLWidget->height() - y);
        auto inside = [&](float shift) {
            return dims.fLeft <= x && x < dims.fRight && dims.fTop - shift <= above && above < dims.fBottom - shift;
        };
        // With fTop 300 and fBottom 400 the step is 106, so the first window spans heights 300 to
        // 400, the second 194 to 294 and the third 88 to 188. The upper bound is exclusive, and
        // the gaps belong to no window.
        const float step = dims.fBottom + 6.0f - dims.fTop;
        if ((previewWindow && inside(0.0f)) || (previewWindow2 && inside(step))
            || (previewWindow3 && inside(2.0f * step))) {
            float imageX = 0.0f;
            float imageY = 0.0f;
            convertDisplayToImageCoordinates(project, x, y, imageX, imageY);
            vZoomPreviewWindow(project, factor, imageX, imageY);
            m_pGLWidget->updateGL();
            return;
        }
    }
    // The anchor has to be converted before vSetZoom, because the same display point maps to
    // another image point afterwards.
    float imageX = 0.0f;
    float imageY = 0.0f;
    convertDisplayToImageCoordinates(project, x, y, imageX, imageY);
    const float zoom = fGetZoom(project) * factor;
    vSetZoom(project, zoom);
    // Where the anchor went at the new zoom, and how far one display row reaches in the
    // image there, so the frame moves back by whole display units whatever the field mode.
    float movedX = 0.0f;
    float movedY = 0.0f;
    float nextRowX = 0.0f;
    float nextRowY = 0.0f;
    convertDisplayToImageCoordinates(project, x, y, movedX, movedY);
    convertDisplayToImageCoordinates(project, x, y + 1, nextRowX, nextRowY);
    // The reciprocal of the image distance covered by one display row: if a row covers half an
    // image line, the scale is 2. When both rows map to the same line the division is impossible,
    // and the plain zoom stands in.
    const float rowScale = nextRowY != movedY ? 1.0f / (nextRowY - movedY) : zoom;
    // If the anchor was over image x 100 and is over 150 at the new zoom 2, the frame moves by
    // (150 - 100) * 2 = 100 display units.
    vMoveFrame(project, (movedX - imageX) * zoom, (movedY - imageY) * rowScale);
    m_pGLWidget->updateGL();
}

// Gives the image point under the last known mouse position, or under the middle of the viewer
// while that position is still kiViewerCentre. Without a viewer both coordinates are 0.
void frmMain::vGetViewerAnchor(CW_Instance project, float& imageX, float& imageY) const
{
    imageX = 0.0f;
    imageY = 0.0f;
    if (!m_pGLWidget)
        return;
    int x = m_pGLWidget->iGetLastMouseX();
    int y = m_pGLWidget->iGetLastMouseY();
    if (x == kiViewerCentre) {
        x = m_pGLWidget->width() / 2;
        y = m_pGLWidget->height() / 2;
    }
    convertDisplayToImageCoordinates(project, x, y, imageX, imageY);
}

// Shifts the view for a change of selection, measured at the viewer anchor. If the shift cannot be
// made, the lock option is switched off, so later changes do not try again until it is set once
// more. Equal selections leave view and option untouched.
void frmMain::vLockViewOntoSelection(CW_Instance project, unsigned int from, unsigned int to)
{
    if (from == to)
        return;
    float imageX = 0.0f;
    float imageY = 0.0f;
    vGetViewerAnchor(project, imageX, imageY);
    if (!bShiftViewToLockOntoSelection(project, from, to, imageX, imageY))
        pGetViewOptionsManager()->lockView = false;
}

void frmMain::actZoom100_activated()
{
    CW_AutoLock(&g_mtxEngine, "actZoom100_activated");
    // While the curve editor is the visible outer tab, the action belongs to it: it receives the
    // key press it would get from the keyboard, and the viewer keeps its zoom.
    if (g_pCurveEditor && g_pCurveEditor->isVisible() && m_pOuterTabWidget
        && m_pOuterTabWidget->currentWidget() == g_pCurveEditor) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier, QStringLiteral("/"));
        QCoreApplication::sendEvent(g_pCurveEditor, &key);
        return;
    }
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        // Dividing by the present zoom leads to exactly 1: at zoom 0.25 the factor is 4, and 0.25
        // * 4 = 1.
        if (bIsValidInstance(project))
            vZoomViewer(project, 1.0f / fGetZoom(project));
    });
}

void frmMain::actZoomFit_activated()
{
    CW_AutoLock(&g_mtxEngine, "actZoomFit_activated");
    if (g_pCurveEditor && g_pCurveEditor->isVisible() && m_pOuterTabWidget
        && m_pOuterTabWidget->currentWidget() == g_pCurveEditor) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
        QCoreApplication::sendEvent(g_pCurveEditor, &key);
        return;
    }
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        if (bIsValidInstance(project)) {
            vFitViewerToClip(project);
            if (m_pGLWidget)
                m_pGLWidget->updateGL();
        }
    });
}

void frmMain::getViewerBackgroundColour(float& red, float& green, float& blue) const
{
    // The viewer keeps its canvas colour in the settings.
    QSettings* settings = pGetUserSettings();
    // Each component falls back to 0.2 by itself, so a partly stored colour still gives a complete
    // one.
    red = settings ? settings->value(QStringLiteral("CanvasColorR"), 0.2).toFloat() : 0.2f;
    green = settings ? settings->value(QStringLiteral("CanvasColorG"), 0.2).toFloat() : 0.2f;
    blue = settings ? settings->value(QStringLiteral("CanvasColorB"), 0.2).toFloat() : 0.2f;
}

void frmMain::actViewSetBackgroundColor_activated()
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    getViewerBackgroundColour(red, green, blue);
    const QColor colour = QColorDialog::getColor(QColor::fromRgbF(red, green, blue), this);
    // A cancelled dialog returns an invalid colour, and the canvas then stays as it was.
    if (!colour.isValid() || !m_pGLWidget)
        return;
    m_pGLWidget->vSetCanvasColour(colour.red() / 255.0f, colour.green() / 255.0f, colour.blue() / 255.0f);
    m_pGLWidget->updateGL();
}

void frmMain::actViewInputAAlpha_None_toggled(bool checked)
{
    if (!checked)
        return;
    CW_AutoLock(&g_mtxEngine, "actViewInputAAlpha_None_toggled");
    ViewOptionsManager* view = pGetViewOptionsManager();
    view->matteViewState = 0;
    view->showAlpha = false;
    bCallReported(this, [view] { view->applyChannelsToDisplay(); });
}

void frmMain::actViewInputAAlpha_GarbageMatte_toggled(bool checked)
{
    if (!checked)
        return;
    CW_AutoLock(&g_mtxEngine, "actViewInputAAlpha_GarbageMatte_toggled");
    ViewOptionsManager* view = pGetViewOptionsManager();
    // Only state 0 is raised to 1. A non-zero state was chosen elsewhere and survives, whereas the
    // None and Matte handlers put it back to 0.
    if (view->matteViewState == 0)
        view->matteViewState = 1;
    view->showAlpha = false;
    bCallReported(this, [view] { view->applyChannelsToDisplay(); });
}

void frmMain::actViewInputAAlpha_Matte_toggled(bool checked)
{
    if (!checked)
        return;
    CW_AutoLock(&g_mtxEngine, "actViewInputAAlpha_Matte_toggled");
    ViewOptionsManager* view = pGetViewOptionsManager();
    view->matteViewState = 0;
    view->showAlpha = true;
    bCallReported(this, [view] { view->applyChannelsToDisplay(); });
}

void frmMain::vSetPointerOrInsertTool()
{
    QAction* action = m_bInsertMode ? actInsertMode : actPointerTool;
    // Checking only an unchecked action avoids a needless call when the right tool is already
    // active.
    if (!action->isChecked())
        action->setChecked(true);
}

void frmMain::sltShowThumbnail(int, bool)
{
    if (!m_pGLWidget)
        return;
    m_pGLWidget->vSetThumbnailShown(true);
    m_pGLWidget->vSetThumbnailVisible(true);
}

void frmMain::sltHideThumbnail(int, bool)
{
    // With the zoom or pan tool the thumbnail stays up for a closer look.
    if (!m_pGLWidget || actZoomTool->isChecked() || actPanTool->isChecked())
        return;
    m_pGLWidget->vSetThumbnailVisible(false);
    m_pGLWidget->updateGL();
}

void frmMain::sltUpdateThumbnail(int, int frame)
{
    if (!m_pGLWidget)
        return;
    m_pGLWidget->vSetThumbnailShown(true);
    m_pGLWidget->vSetThumbnailFrame(frame);
    m_pGLWidget->updateGL();
}

void frmMain::sltThumbnailRangeChanged(int type, bool, int value)
{
    // The slider reports other ranges through the same signal; only the primary and secondary ones
    // move the thumbnail frame.
    if (!m_pGLWidget || (type != CWKSlider::kiPrimaryRangeId && type != CWKSlider::kiSecondaryRangeId))
        return;
    m_pGLWidget->vSetThumbnailShown(true);
    m_pGLWidget->vSetThumbnailFrame(value);
    m_pGLWidget->updateGL();
}

void frmMain::vUpdateSliderFrameRows(CW_Instance project)
{
    CW_AutoLock(&g_mtxEngine, "vUpdateSliderFrameRows");
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    const unsigned int count = main ? main->uiCount : 0;
    if (count == 0)
        return;
    // Limits the query to frames that are both in the clip and on the slider: with 100 frames and
    // a slider from 10 to 200, it asks for 10 to 99. No overlap leaves the existing marks in
    // place.
    const int first = std::max(0, sldrFrameNumber->minimum());
    const int last = std::min(int(count) - 1, sldrFrameNumber->maximum());
    if (last < first)
        return;
    // Sized for the whole clip and indexed by frame number, so frames outside the queried range
    // stay 0, which means not marked as existing.
    std::vector<char> exists(count, 0);
    vGetFrameExists(project, 1, exists.data(), unsigned(first), unsigned(last));
    sldrFrameNumber->setFrameMarks(exists.data(), 0, count);
    std::vector<int> keys(count, 0);
    KeyframeManager::instance()->getKeyframeFlags(project, keys.data());
    sldrFrameNumber->setFrameValues(keys.data(), count);
}

void frmMain::sltDeletePreviewImages()
{
    if (!m_pGLWidget)
        return;
    CW_CallbackStruct* io = pstctBRD_GetCallbackStruct();
    // Both pointers are fetched and the viewer's own are cleared before anything is freed, so the
    // viewer never holds an image that is already gone.
    auto* first = static_cast<Tam_Image*>(m_pGLWidget->pGetImageA());
    Tam_Image* second = m_pGLWidget->pGetImageB();
    m_pGLWidget->vSetImageA(nullptr);
    m_pGLWidget->vSetImageB(nullptr);
    if (io->pfnFreeImage) {
        io->pfnFreeImage(first);
        io->pfnFreeImage(second);
    }
}

void frmMain::sltInitialisePreviewImage(const CW_BaseClipInfo* base, CW_ClipInfo* clip)
{
    if (!m_pGLWidget || !base || !clip)
        return;
    // Proxy level 1 halves both sides and level 2 quarters them, so a 1920 wide clip gets a
    // preview 960 or 480 wide. Other levels keep the full size.
    const unsigned int divisor = base->iProxyLevel == 1 ? 2u : base->iProxyLevel == 2 ? 4u : 1u;
    const unsigned int width = base->uiWidth / divisor;
    const unsigned int height = base->uiHeight / divisor;
    // The old pair goes before the checks below, so an early return leaves the viewer without
    // preview images and not with those of another clip.
    sltDeletePreviewImages();
    CW_CallbackStruct* io = pstctBRD_GetCallbackStruct();
    if (!io->pfnAllocateImage || !io->pfnReadImage || width == 0 || height == 0)
        return;
    // An image type of 0 means not set, and the preview then uses 8 bits.
    const int type = clip->iImageType ? clip->iImageType : TAM_UINT8;
    m_pGLWidget->vSetImageA(io->pfnAllocateImage(width, height, TAM_RGBA, type));
    m_pGLWidget->vSetImageB(io->pfnAllocateImage(width, height, TAM_RGBA, type));

    // A numbered sequence gets its first file number padded to the given width: number 7 with
    // width 4 adds "0007", followed by the third part. A movie uses folder and file name alone,
    // and a sparse frame's own path replaces everything built so far.
    QString path = clip->qstrFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += clip->qstrFileName;
    // A sparse description shows the image of its first chosen frame.
    if (clip->bSparse && !clip->vecDiscreteFrames.empty())
        path = QString::fromUtf8(clip->vecDiscreteFrames.front().acPath);
    else if (!clip->bMovie) {
        // A negative number width marks a single file without a frame number.
        if (clip->iThirdNumber >= 0)
            path += QStringLiteral("%1").arg(clip->iFirstFileNumber, clip->iThirdNumber, 10, QLatin1Char('0'));
        path += clip->qstrThirdPart;
    }
    // Only the first image is read from disk. The second is derived from it in
    // sltUpdatePreviewImage, so colour changes need no new read.
    if (auto* first = static_cast<Tam_Image*>(m_pGLWidget->pGetImageA()))
        io->pfnReadImage(path.toUtf8().constData(), first, clip->colourspace);

    // The GL context has to be current while the display cache is adjusted, since textures can
    // only be released in their own context.
    m_pGLWidget->makeCurrent();
    frmMainGLWidget::vApplyDisplayCache(width, height);
    m_pGLWidget->doneCurrent();
}

void frmMain::sltApplyDisplayCache()
{
    if (!m_pGLWidget)
        return;
    CW_AutoLock(&g_mtxEngine, "sltApplyDisplayCache");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        // Current, so that the textures beyond the budget go now.
        m_pGLWidget->makeCurrent();
        frmMainGLWidget::vApplyDisplayCache(project);
        m_pGLWidget->doneCurrent();
    });
    m_pGLWidget->updateGL();
}

namespace {

// The first preview image through the clip's colour tables into the second, alpha as it is:
// 8-bit values through the 8-bit table, 16-bit and float values through the 16-bit one.
void vConvertPreviewImage(const Tam_Image& from, Tam_Image& to, const CW_ClipInfo& clip)
{
    std::vector<float> lut8;
    std::vector<float> lut16;
    clip.CreateLUTs(lut8, lut16);
    const int channels = from.iFormat == TAM_RGBA ? 4 : from.iFormat == TAM_RGB ? 3 : 1;
    // Only a four-channel image has an alpha channel to leave alone; a single channel counts as
    // colour and goes through the table.
    const int colours = channels == 4 ? 3 : channels;
    const size_t values = size_t(from.iWidth) * size_t(channels);
    for (int y = 0; y < from.iHeight; ++y) {
        // Rows are found through each image's own stride, which may include padding, while the
        // inner loop covers only the real values. Both images must share size, type and format,
        // which the caller checks.
        const unsigned char* in = from.pucData + size_t(y) * size_t(from.iStride);
        unsigned char* out = to.pucData + size_t(y) * size_t(to.iStride);
        for (size_t i = 0; i < values; ++i) {
            const bool colour = int(i % size_t(channels)) < colours;
            if (from.iType == TAM_UINT8) {
                const float v = colour ? lut8[in[i]] : float(in[i]) / 255.0f;
                // The clamp keeps table results outside 0 to 1 from wrapping around in the
                // integer: 1.2 becomes 255, and 0.5 becomes 127.5, rounded to 128.
                out[i] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            } else if (from.iType == TAM_UINT16) {
                const auto* in16 = reinterpret_cast<const std::uint16_t*>(in);
                const float v = colour ? lut16[in16[i]] : float(in16[i]) / 65535.0f;
                reinterpret_cast<std::uint16_t*>(out)[i]
                    = static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
            } else {
                // Float values keep what lies above white.
                const float stored = reinterpret_cast<const float*>(in)[i];
                // Makes a usable table index from any float: 0.5 gives 32767.5, rounded to entry
                // 32768, and values above 1 take the last entry. NaN has to be replaced first,
                // because clamp would let it through.
                const float index = std::clamp(std::isfinite(stored) ? stored : 0.0f, 0.0f, 1.0f) * 65535.0f;
                reinterpret_cast<float*>(out)[i] = colour ? lut16[size_t(std::lround(index))] : stored;
            }
        }
    }
}

} // namespace

void frmMain::sltUpdatePreviewImage(const CW_BaseClipInfo* base, CW_ClipInfo* clip)
{
    if (!m_pGLWidget || !base)
        return;
    auto* first = static_cast<Tam_Image*>(m_pGLWidget->pGetImageA());
    Tam_Image* second = m_pGLWidget->pGetImageB();
    if (!first || !second)
        return;
    const bool fields = base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST;
    // In the two field modes the fit is worked out for a view of twice the height, so 600 rows
    // count as 1200.
    const float zoom = fGetFitZoomFactor(
        *base, m_pGLWidget->width(), m_pGLWidget->height() * (fields ? 2 : 1), first->iWidth, first->iHeight, false);
    // Both the raw copy and the conversion write with the layout of the first image, so any
    // difference in size, stride, type or format would put values in the wrong place or past the
    // end.
    const bool alike = second->iWidth == first->iWidth && second->iHeight == first->iHeight
        && second->iStride == first->iStride && second->iType == first->iType && second->iFormat == first->iFormat;
    if (alike && clip && clip->colourspace.bConversionRequired())
        vConvertPreviewImage(*first, *second, *clip);
    else if (alike)
        std::memcpy(second->pucData, first->pucData, size_t(first->iStride) * size_t(first->iHeight));
    m_pGLWidget->vSetImageBScale(zoom);
    m_pGLWidget->updateGL();
}

CW_MODULE frmMain::eGetCurrentModule() const
{
    CWKControlForm* page = pGetCurrentControlForm();
    return page ? page->eGetModule() : CW_MODULE_NONE;
}

bool frmMain::bIsViewActionChecked(const QString& name) const
{
    auto* action = findChild<QAction*>(name);
    return action && action->isChecked();
}

// The flags are cleared first, so without a current page all three windows count as inactive.
void frmMain::vGetCurrentPageMouseFlags(CW_Instance project, bool& first, bool& second, bool& third)
{
    first = false;
    second = false;
    third = false;
    if (CWKControlForm* page = pGetCurrentControlForm())
        page->sltZoomWindowsActive(project, first, second, third);
}

// More than a getter: each call also resets the held mouse button to 0, so code that wants to keep
// a running drag must not fetch the viewer this way.
frmMainGLWidget* frmMain::pGetViewerClearingFlag()
{
    if (m_pGLWidget)
        m_pGLWidget->vSetHeldMouseButton(0);
    return m_pGLWidget;
}

void frmMain::ParameterChangeNotification(Vosk::Change& change)
{
    if (change.getType() == Vosk::Change::REMOVED)
        return;
    CW_AutoLock(&g_mtxEngine, "ParameterChangeNotification");
    // An undo or redo redraws once when it is done, not for every parameter it puts back.
    if (ignoreParameterChangeNotifications(ProjectManagerInstance::instance()->getInstance()))
        return;
    // The event is queued, so its handling waits for the event loop and does not run inside the
    // parameter's notification. Qt takes ownership and deletes it, which is why it is created with
    // new.
    QCoreApplication::postEvent(this, new CWKCustomEvent(2000));
    sltUpdateParameterKeyframes();
}

void frmMain::focusParameterRefreshNotification(Vosk::Change&)
{
    sltUpdateParameterKeyframes();
}

// The index passed in belongs to the outer tabs and is ignored; the page update needs the index of
// the module tabs.
void frmMain::sltTabPageChanged(int)
{
    // The module page stays current under the curve editor; what the window enables (Stop
    // Rendering for a page out of sight, the render captions) follows which tab shows.
    if (m_pModuleTabWidget)
        sltParameterPageChanged(m_pModuleTabWidget->currentIndex());
}

void frmMain::sltSelectInputSplitterTool(bool checked)
{
    if (checked)
        vLogMessage(QStringLiteral("Splitter tool not yet implemented"));
}

// Passes focus given to the window itself on to the viewer.
void frmMain::focusInEvent(QFocusEvent* e)
{
    QMainWindow::focusInEvent(e);
    if (m_pGLWidget)
        m_pGLWidget->setFocus(Qt::OtherFocusReason);
}

void frmMain::sltUpdateParameterKeyframes()
{
    CW_AutoLock(&g_mtxEngine, "sltUpdateParameterKeyframes");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    // Takes the times from KeyframeManager, which finds the parameter through the target set in
    // vConnectViewerServices; so the focus members must be up to date before this is called.
    sldrFrameNumber->setMarkerTimes(KeyframeManager::instance()->getKeyframeTimes());
}

void frmMain::onFocusedWidgetChanged(QWidget* old, QWidget* now)
{
    // The owner pointer and the widget pointer describe the same object. Once the owner is empty
    // the widget pointer must not be used any more, so it is dropped before the code below can
    // follow it.
    if (!m_pFocusedParameterOwner)
        m_pFocusedParameterWidget = nullptr;
    if (!now) {
        if (m_pFocusedParameterWidget)
            vDetachFocusedParameterWidget();
        return;
    }
    if (now == old)
        return;
    if (now == tcedtCurrentFrame || now == tcedtInPointFrameFrame || now == tcedtOutPointFrameFrame) {
        // The frame fields are no keyframe target: the parameter being keyed keeps the focus
        // for the curve and the markers. Focus merely passed on to the current frame (from a
        // widget disabled or hidden, or along the tab chain) goes back, so that the window's
        // keys keep working; a click or a shortcut into the field is the user's and stays.
        const Qt::FocusReason reason = static_cast<CWKLineEditTimeCode*>(now)->eGetFocusInReason();
        if (now == tcedtCurrentFrame && old
            && (reason == Qt::OtherFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            old->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* common = dynamic_cast<Murn::CWKParameterWidgetCommon*>(now);
    // Focus on a widget that holds no parameter, such as a button, changes nothing: the last
    // parameter widget stays the keyframe target.
    if (!common || common == m_pFocusedParameterWidget)
        return;
    // Two widgets can show the same parameter. Moving between them keeps the first as the focused
    // one, so the observer is not detached and attached again.
    if (m_pFocusedParameterWidget && common->pGetParameter()
        && common->pGetParameter() == m_pFocusedParameterWidget->pGetParameter())
        return;
    // The old parameter has to lose its observer before the members are overwritten, since they
    // are the only way back to it.
    vDetachFocusedParameterWidget();
    CW_AutoLock(&g_mtxEngine, "onFocusedWidgetChanged");
    KeyframeManager* keys = KeyframeManager::instance();
    // The widget first: whoever hears of the new focus asks for its parameter.
    m_pFocusedParameterWidget = common;
    m_pFocusedParameterOwner = now;
    keys->setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS_PARAMETER);
    if (Murn::ParameterWithoutType* parameter = common->pGetParameter()) {
        parameter->AttachObserver(keys, &KeyframeManager::onCurrentKeyframedParameterChanged);
        if (g_pCurveEditor)
            g_pCurveEditor->vSetSelectedParameter(parameter);
    }
    common->vSetHighlighted(true);
    sltUpdateParameterKeyframes();
}

// Undoes what onFocusedWidgetChanged set up: observer, highlight and keyboard focus. The keyframe
// focus becomes NONE even if no widget was registered.
void frmMain::vDetachFocusedParameterWidget()
{
    if (Murn::CWKParameterWidgetCommon* focused = pGetFocusedParameterWidget()) {
        // Cleared before clearFocus, which can bring a nested call of onFocusedWidgetChanged with
        // no new widget; that call then finds nothing to detach and returns.
        m_pFocusedParameterWidget = nullptr;
        m_pFocusedParameterOwner = nullptr;
        Murn::ParameterWithoutType::DetachObserverIfAlive(focused->pGetParameter(), KeyframeManager::instance());
        focused->vSetHighlighted(false);
        focused->vRepaintAll();
        if (QWidget* widget = focused->pGetWidget())
            widget->clearFocus();
    }
    KeyframeManager::instance()->setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS_NONE);
}

void frmMain::keyPressEvent(QKeyEvent* e)
{
    // The viewer's pan key is tried first, then the window's own keys; only what both refuse
    // reaches Qt.
    if (bHandleViewerPanKey(e, true) || bHandleWindowKeyPress(e))
        return;
    QMainWindow::keyPressEvent(e);
}

void frmMain::keyReleaseEvent(QKeyEvent* e)
{
    if (bHandleViewerPanKey(e, false) || bHandleWindowKeyRelease(e))
        return;
    QMainWindow::keyReleaseEvent(e);
}

// Switches to the pan tool while the button is held and back to the earlier tool on release. It
// returns true only if it changed the tool, so other events go on to the next handler.
bool frmMain::bHandleViewerPanKey(QKeyEvent* e, bool press)
{
    // Only the viewer's middle button sends X without text; the keyboard's X is a hold-key.
    if (e->key() != Qt::Key_X || e->isAutoRepeat() || !e->text().isEmpty()
        || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (press) {
        // If pan is already the chosen tool, nothing is remembered, and the release therefore
        // leaves it selected.
        if (!actPanTool->isEnabled() || actPanTool->isChecked())
            return false;
        m_pPanKeyReturnAction = actgrpTools->checkedAction();
        actPanTool->setChecked(true);
    } else {
        if (!m_pPanKeyReturnAction)
            return false;
        QAction* back = m_pPanKeyReturnAction;
        m_pPanKeyReturnAction = nullptr;
        back->setChecked(true);
    }
    e->accept();
    return true;
}

void frmMain::sltViewerPreferences()
{
    if (!m_pViewerPreferences)
        return;
    bCallReported(this, [this] {
        CW_AutoLock(&g_mtxEngine, "sltViewerPreferences");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
        // The count is unsigned, so it is capped at INT_MAX before the cast to keep it from
        // turning negative.
        const int frames = main ? int(std::min<unsigned int>(main->uiCount, INT_MAX)) : 0;
        // Beside the main window's right edge, level with the top of its work area.
        const QWidget* work = QMainWindow::centralWidget();
        // For a window at x 100 that is 1600 wide and a dialog 300 wide, x is 1390, so the dialog
        // ends 10 pixels inside the right edge.
        const QPoint place(x() + width() - m_pViewerPreferences->width() - 10, (work ? work->y() : 0) + y() + 55);
        m_pViewerPreferences->vLoadValues(iGetWidgetsState(), frames, place);
        m_pViewerPreferences->show();
        m_pViewerPreferences->raise();
    });
}
