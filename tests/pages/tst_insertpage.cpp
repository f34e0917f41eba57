// The Insert page in the real main window: its keys, the parameter setters and their undo
// steps, the edge-width locks, the reference-frame list, the clip keys F2 to F7, which
// controls the widget state enables, what the restore shows and repairs (and writes
// nothing else), the fill preview, the alpha clip check and the insert-clip observer.
#include "InsertPageFixture.h"
#include "TestEnvironment.h"

#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "preferences/frmPreferences.h"
#include "standin/files/ClipFrames.h"
#include "velmor/layers.h"
#include "widgets/MurnSetter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>

#include <functional>
#include <utility>
#include <vector>

namespace {

using insertpage::kiFrames;

// Grey frames with a white dot, for the fill filters.
QString qstrWriteSpeckled(const QString& folder, int frames)
{
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(qRgb(128, 128, 128));
        // One speck in the middle, one near the left edge.
        for (int y = 30; y < 33; ++y)
            for (int x = 40; x < 43; ++x) {
                image.setPixel(x, y, qRgb(255, 255, 255));
                image.setPixel(x - 35, y - 20, qRgb(255, 255, 255));
            }
        if (!image.save(QDir(folder).filePath(QStringLiteral("speck.%1.png").arg(1001 + k))))
            return QString();
    }
    return folder;
}

} // namespace

class TstInsertPage : public QObject {
    Q_OBJECT

private:
    InsertPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    CW_Instance project() const { return m_w.pProject; }
    CW_InsertParameterSet* pParameters() const { return m_w.pParameters(); }
    template <typename T> T* pChild(const QString& name) const { return m_w.pInsert->findChild<T*>(name); }
    void vRefresh() { m_w.pWindow->sltUpdateGUI(2); }
    std::size_t uiSteps() const { return standin::testing::vecGetUndoSteps(project()).size(); }

    // Sends a key to the page as the keyboard would; whether the page took it.
    bool bPress(int key, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        m_w.pInsert->keyPressEvent(&event);
        return event.isAccepted();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Longer than the tracked frames, so that a layer's range can lie within the clip.
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.filePath(QStringLiteral("plate")), CW_MOTION_TRANSLATION, 24);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMakeInsert());
    }

    void init()
    {
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        m_w.iOpenWithTrackedLayer(m_qstrClip);
        QVERIFY(pParameters());
    }

    void cleanup() { m_w.vClose(); }
    void cleanupTestCase() { m_w.vDestroy(); }

    // The preferences list the page's keys: "G" is Invert Garbage Matte's, "l" is captioned
    // for what it does, and no key switches on the luminance map of the hidden tab.
    void keyMap()
    {
        QCOMPARE(g_pPreferences->pGetRegisteredKeyMap(QStringLiteral("Insert")), &m_w.pInsert->mapGetKeyMappings());
        const CWKKeyMap& map = m_w.pInsert->mapGetKeyMappings();
        QCOMPARE(map.size(), 23);
        QCOMPARE(map.value("G").pButton, pChild<QAbstractButton>("chkbxInvertGarbageMatte"));
        QCOMPARE(map.value("l").qstrDescription, QStringLiteral("Luminance Effects Off"));
        QVERIFY(!map.contains("C"));
        for (const CWKKeyBinding& binding : map)
            QVERIFY(binding.pButton != pChild<QAbstractButton>("rbtnGreyLevelLuminanceMap")
                && binding.pButton != pChild<QAbstractButton>("rbtnColourLuminanceMap"));
        // Pressing G with the garbage matte in use inverts it; the luminance effects stay off.
        pParameters()->pUseGarbageMatteOfLayer->setStaticValue(true);
        vRefresh();
        QVERIFY(bPress(Qt::Key_G, QStringLiteral("G")));
        QTRY_VERIFY(pParameters()->pInvertGarbageMatte->valueAt(0.0f));
        QVERIFY(!pParameters()->pLuminanceEffects->valueAt(0.0f));
        // The hidden tab's keys click controls that stay disabled while the effects are off.
        const std::size_t steps = uiSteps();
        QVERIFY(bPress(Qt::Key_B, QStringLiteral("B")));
        QTest::qWait(150);
        QCOMPARE(uiSteps(), steps);
        QVERIFY(!pParameters()->pGenerateLuminanceClips->valueAt(0.0f));
    }

    void settersMakeOneUndoStep_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("tab");
        QTest::newRow("focus blur") << "chkbxFocusBlur" << 1;
        QTest::newRow("motion blur") << "chkbxMotionBlur" << 1;
        QTest::newRow("edge enhancement") << "chkbxEdgeEnhancement" << 1;
        QTest::newRow("antialiasing") << "chkbxAntialiasing" << 1;
        QTest::newRow("insert alpha") << "chkbxUseAlphaOfLayer" << 2;
        QTest::newRow("layer mattes") << "chkbxUseGarbageMatteOfLayer" << 2;
        QTest::newRow("background alpha") << "chkbxUseAlphaOfBackground" << 2;
    }

    // A click on a box writes its parameter at the current frame as one undo step; undo
    // takes it back.
    void settersMakeOneUndoStep()
    {
        QFETCH(QString, box);
        QFETCH(int, tab);
        m_w.vGoTo(3);
        pChild<QTabWidget>("tabControls")->setCurrentIndex(tab);
        auto* check = pChild<QCheckBox>(box);
        QVERIFY(check->isEnabled() && check->isVisible());
        const bool before = check->isChecked();
        const std::size_t steps = uiSteps();
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        QCOMPARE(uiSteps(), steps + 1);
        vRefresh();
        QCOMPARE(check->isChecked(), !before);
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(check->isChecked(), before);
        QCOMPARE(uiSteps(), steps);
    }

    // The luminance map radios switch the effects on and choose the map (colour, then grey)
    // in one step each; "Off" switches them off.
    void luminanceRadios()
    {
        const std::size_t steps = uiSteps();
        auto* colour = pChild<QRadioButton>("rbtnColourLuminanceMap");
        colour->setChecked(true);
        m_w.pInsert->rbtnColourLuminanceMap_clicked();
        QCOMPARE(uiSteps(), steps + 1);
        QVERIFY(pParameters()->pLuminanceEffects->valueAt(0.0f));
        QVERIFY(pParameters()->pColourLuminanceMap->valueAt(0.0f));
        auto* grey = pChild<QRadioButton>("rbtnGreyLevelLuminanceMap");
        grey->setChecked(true);
        m_w.pInsert->rbtnGreyLevelLuminanceMap_clicked();
        QCOMPARE(uiSteps(), steps + 2);
        QVERIFY(pParameters()->pLuminanceEffects->valueAt(0.0f));
        QVERIFY(!pParameters()->pColourLuminanceMap->valueAt(0.0f));
        m_w.pWindow->actEditUndo->trigger();
        m_w.pWindow->actEditUndo->trigger();
        QVERIFY(!pParameters()->pLuminanceEffects->valueAt(0.0f));
        QVERIFY(!pParameters()->pColourLuminanceMap->valueAt(0.0f));
        pChild<QRadioButton>("rbtnLuminanceEffectsOff")->setChecked(true);
        m_w.pInsert->rbtnLuminanceEffectsOff_clicked();
        QVERIFY(!pParameters()->pLuminanceEffects->valueAt(0.0f));
    }

    void edgeLocks_data()
    {
        QTest::addColumn<int>("code");
        // The edge widths that change when 0.3 is typed into the left edit, then 0.6 into
        // the top edit: left, right, top, bottom.
        QTest::addColumn<QList<float>>("widths");
        QTest::newRow("no lock") << 0 << QList<float> {0.3f, 0.0f, 0.6f, 0.0f};
        QTest::newRow("H") << 1 << QList<float> {0.3f, 0.3f, 0.6f, 0.0f};
        QTest::newRow("V") << 2 << QList<float> {0.3f, 0.0f, 0.6f, 0.6f};
        QTest::newRow("H and V") << 3 << QList<float> {0.3f, 0.3f, 0.6f, 0.6f};
        QTest::newRow("all") << 4 << QList<float> {0.6f, 0.6f, 0.6f, 0.6f};
        QTest::newRow("all, H and V too") << 7 << QList<float> {0.6f, 0.6f, 0.6f, 0.6f};
    }

    // The lock boxes group the edge edits: a group's edits write all its widths.
    void edgeLocks()
    {
        QFETCH(int, code);
        QFETCH(QList<float>, widths);
        pChild<QTabWidget>("tabControls")->setCurrentIndex(3);
        const char* boxes[] = {"chkbxLockHorizontalEdgeWidths", "chkbxLockVerticalEdgeWidths", "chkbxLockAllEdgeWidths"};
        for (int bit = 0; bit < 3; ++bit) {
            auto* box = pChild<QCheckBox>(QLatin1String(boxes[bit]));
            QVERIFY(box->isEnabled());
            if (box->isChecked() != bool(code & (1 << bit)))
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        const std::size_t steps = uiSteps();
        insertpage::vTypeInto(pChild<QLineEdit>("dedtEdgeWidthLeft"), QStringLiteral("0.3"));
        insertpage::vTypeInto(pChild<QLineEdit>("dedtEdgeWidthTop"), QStringLiteral("0.6"));
        CW_InsertParameterSet* p = pParameters();
        const QList<float> seen {p->pEdgeWidthLeft->valueAt(0.0f), p->pEdgeWidthRight->valueAt(0.0f),
            p->pEdgeWidthTop->valueAt(0.0f), p->pEdgeWidthBottom->valueAt(0.0f)};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(seen[i] - widths[i]) < 1e-6f, qPrintable(QString("%1: %2").arg(i).arg(seen[i])));
        QCOMPARE(uiSteps(), steps + 2);
        for (const char* box : boxes)
            pChild<QCheckBox>(QLatin1String(box))->setChecked(false);
    }

    void referenceList_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("in");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("outside and unreadable entries go") << 0 << 10 << "12,15x;20" << "12,15" << QList<int> {12, 15};
        QTest::newRow("first frame numbered 1000")
            << 1000 << 10 << "1012, 1015;12" << "1012,1015" << QList<int> {12, 15};
        // The layer starts at frame 0: an entry read as 0 would be kept.
        QTest::newRow("an overflowing entry is no frame 0")
            << 0 << 0 << "99999999999999999999999,10" << "10" << QList<int> {10};
        QTest::newRow("nothing in range") << 0 << 10 << "3;25" << "" << QList<int> {};
    }

    // A typed list keeps the entries within the layer's frames (in point to 18); the keys
    // become exactly those frames, and a second edit removes frames taken out of the text, in
    // one undo step that undo takes back.
    void referenceList()
    {
        QFETCH(int, offset);
        QFETCH(int, in);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QList<int>, keys);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
        base.iFrameOffset = offset;
        vSetBaseClipInfo(project(), 1, base);
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_w.iLayer);
        // As the layer panel writes them (a key at the current frame when autokey is on).
        bSetParameterValueNow<int>(pGetLayerInPoint(layer), in, project(), nullptr);
        bSetParameterValueNow<int>(pGetLayerOutPoint(layer), 18, project(), nullptr);
        pParameters()->pFilterReferenceFrames->setValueAt(true, 16.0f);
        auto* list = pChild<QLineEdit>("edtFilterReferenceFrameList");
        list->setText(typed);
        const std::size_t steps = uiSteps();
        m_w.pInsert->edtFilterReferenceFrameList_returnPressed();
        QCOMPARE(list->text(), shown);
        QList<int> found;
        for (const auto& key : pParameters()->pFilterReferenceFrames->vecGetKeys())
            found << int(key.fTime);
        QCOMPARE(found, keys);
        QCOMPARE(uiSteps(), steps + 1);
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(pParameters()->pFilterReferenceFrames->uiGetKeyCount(), 1u);
        QVERIFY(pParameters()->pFilterReferenceFrames->bHasKeyAt(16.0f));
    }

    // The list shows each frame with the background's first-frame number added; + and -
    // add and remove the current frame, and only one of them is offered at a time.
    void referenceFrameButtons()
    {
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
        base.iFrameOffset = 1000;
        vSetBaseClipInfo(project(), 1, base);
        pParameters()->pFilterReferenceFrames->setValueAt(true, 0.0f);
        pParameters()->pFilterReferenceFrames->setValueAt(true, 10.0f);
        pParameters()->pLuminanceEffects->setStaticValue(true);
        m_w.vGoTo(4);
        vRefresh();
        auto* list = pChild<QLineEdit>("edtFilterReferenceFrameList");
        auto* add = pChild<QAbstractButton>("btnAddFilterReferenceFrame");
        auto* remove = pChild<QAbstractButton>("btnRemoveReferenceFrame");
        QCOMPARE(list->text(), QStringLiteral("1000,1010"));
        QVERIFY(add->isEnabled() && !remove->isEnabled());
        add->click();
        QCOMPARE(list->text(), QStringLiteral("1000,1004,1010"));
        QVERIFY(!add->isEnabled() && remove->isEnabled());
        vRefresh();
        QVERIFY(!add->isEnabled() && remove->isEnabled());
        remove->click();
        QCOMPARE(list->text(), QStringLiteral("1000,1010"));
        QVERIFY(add->isEnabled() && !remove->isEnabled());
        QVERIFY(!pParameters()->pFilterReferenceFrames->bHasKeyAt(4.0f));
    }

    void clipKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<bool>("effects");
        QTest::addColumn<bool>("clips");
        QTest::addColumn<bool>("filtered");
        // The parameter whose clip shows (the clips are numbered by parameter, 0: none), and
        // whether the page takes the key.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("F2 background") << int(Qt::Key_F2) << false << false << false << false << false << "background" << true;
        QTest::newRow("F3 insert") << int(Qt::Key_F3) << true << false << false << false << false << "insert" << true;
        QTest::newRow("F3 no insert") << int(Qt::Key_F3) << false << false << false << false << false << "" << true;
        QTest::newRow("F5 output") << int(Qt::Key_F5) << true << true << false << false << false << "output" << true;
        QTest::newRow("F5 filled") << int(Qt::Key_F5) << false << true << false << false << false << "filled" << true;
        QTest::newRow("F5 luminance") << int(Qt::Key_F5) << false << false << true << true << false << "luminance" << true;
        QTest::newRow("F5 filtered frames") << int(Qt::Key_F5) << false << false << true << false << true << "filteredFrames" << true;
        QTest::newRow("F5 nothing") << int(Qt::Key_F5) << false << false << false << false << false << "" << true;
        QTest::newRow("F6 filled") << int(Qt::Key_F6) << true << true << false << false << false << "filled" << true;
        QTest::newRow("F6 layer") << int(Qt::Key_F6) << true << false << false << false << false << "layer" << true;
        QTest::newRow("F6 luminance") << int(Qt::Key_F6) << true << false << true << true << false << "luminance" << true;
        QTest::newRow("F6 filtered") << int(Qt::Key_F6) << true << false << true << true << true << "filteredFrames" << true;
        QTest::newRow("F6 no insert, filter, effects") << int(Qt::Key_F6) << false << true << true << true << false << "luminance" << true;
        QTest::newRow("F6 no insert, filter, no effects") << int(Qt::Key_F6) << false << true << false << false << false << "" << false;
        QTest::newRow("F6 no insert, no filter") << int(Qt::Key_F6) << false << false << true << true << false << "highlight" << true;
        QTest::newRow("F7 needs luminance") << int(Qt::Key_F7) << true << false << false << false << false << "" << false;
        QTest::newRow("F7 insert, filter") << int(Qt::Key_F7) << true << true << true << true << false << "luminance" << true;
        QTest::newRow("F7 insert") << int(Qt::Key_F7) << true << false << true << true << false << "highlight" << true;
        QTest::newRow("F7 no insert, filter, filtered") << int(Qt::Key_F7) << false << true << true << true << true << "filteredFrames" << true;
        QTest::newRow("F7 no insert") << int(Qt::Key_F7) << false << false << true << true << false << "shadow" << true;
    }

    // F2 to F7 show the clip their rules choose, plainly (no matte view, no alpha).
    void clipKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, insert);
        QFETCH(bool, filter);
        QFETCH(bool, effects);
        QFETCH(bool, clips);
        QFETCH(bool, filtered);
        QFETCH(QString, shown);
        QFETCH(bool, accepted);
        CW_InsertParameterSet* p = pParameters();
        // Every clip parameter holds a clip of its own: derived clips of clip 1.
        const std::vector<std::pair<QString, Murn::NumericParameter<unsigned int>*>> clipParameters {
            {"background", p->pBackgroundClip}, {"insert", p->pInsertClip}, {"output", p->pOutputClip},
            {"layer", p->pLayerClip}, {"luminance", p->pLuminanceClip}, {"shadow", p->pShadowClip},
            {"highlight", p->pHighlightClip}, {"filteredFrames", p->pFilteredFramesClip}, {"filled", p->pFilledClip}};
        std::map<QString, CW_CLIP_ID> ids;
        for (const auto& [name, parameter] : clipParameters) {
            CW_ClipInfo info;
            info.qstrFileName = name;
            info.bSourceClip = false;
            ids[name] = eRegisterDerivedClip(project(), 1, &info, name, false);
            parameter->setStaticValue(name == "insert" && !insert ? 0u : ids[name]);
        }
        p->pApplyWhiteFilter->setStaticValue(filter);
        p->pLuminanceEffects->setStaticValue(effects);
        p->pGenerateLuminanceClips->setStaticValue(clips);
        p->pShadowsFromFilteredImages->setStaticValue(filtered);
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setClipToDisplay(1, true);
        view->setMatteViewState(1);
        view->showAlpha = true;
        QCOMPARE(bPress(key), accepted);
        QCOMPARE(eGetClipIDToDisplay(project()), shown.isEmpty() ? CW_CLIP_ID(1) : ids[shown]);
        QCOMPARE(view->matteViewState, shown.isEmpty() ? 1 : 0);
        QCOMPARE(view->showAlpha, shown.isEmpty());
    }

    void enableRules_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("follow");
        QTest::newRow("focus blur") << "chkbxFocusBlur" << QStringList {"dedtFocusBlur"};
        QTest::newRow("antialiasing") << "chkbxAntialiasing" << QStringList {"dedtAntialiasing"};
        QTest::newRow("insert alpha") << "chkbxUseAlphaOfLayer" << QStringList {"chkbxInvertAlphaOfLayer"};
        QTest::newRow("background alpha") << "chkbxUseAlphaOfBackground"
                                          << QStringList {"chkbxInvertAlphaOfBackground", "chkbxRestrictFillToRenderedArea"};
        QTest::newRow("3D depth") << "chkbxApply3DSurfaceDepthEffect"
                                  << QStringList {"dedtCornerDepth", "dedtCornerAxisZ", "dedtCornerTiltXY"};
        QTest::newRow("white filter") << "chkbxApplyWhiteFilter"
                                      << QStringList {"dedtWhiteThreshold", "iedtBrightnessDilation",
                                             "rbtnBrightnessCloneFill", "dedtBrightnessSmoothingLevel"};
    }

    // A control that a box enables is enabled exactly while the box is on.
    void enableRules()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, follow);
        pParameters()->pUseAlphaOfLayer->setStaticValue(false);
        for (bool on : {false, true}) {
            CW_InsertParameterSet* p = pParameters();
            Murn::NumericParameter<bool>* flags[] = {p->pFocusBlur, p->pAntialiasing, p->pUseAlphaOfLayer,
                p->pUseAlphaOfBackground, p->pApply3DSurfaceDepthEffect, p->pApplyWhiteFilter};
            const QStringList names {"chkbxFocusBlur", "chkbxAntialiasing", "chkbxUseAlphaOfLayer",
                "chkbxUseAlphaOfBackground", "chkbxApply3DSurfaceDepthEffect", "chkbxApplyWhiteFilter"};
            flags[names.indexOf(box)]->setStaticValue(on);
            vRefresh();
            QVERIFY(pChild<QWidget>(box)->isEnabled());
            for (const QString& name : follow)
                QVERIFY2(pChild<QWidget>(name)->isEnabled() == on, qPrintable(name));
        }
    }

    // With the luminance effects off none of their controls is offered; on, the reference
    // list and one of its buttons are, unless every frame is built.
    void luminanceControls()
    {
        const QStringList luminance {"chkbxGenerateLuminanceClips", "dedtShadowIntensityAll", "dedtScaleLuminanceAlpha",
            "chkbxShadowsFromFilteredImages", "edtFilterReferenceFrameList", "btnAddFilterReferenceFrame",
            "chkbxShadowsFromSamples", "btnNewSample"};
        vRefresh();
        for (const QString& name : luminance)
            QVERIFY2(!pChild<QWidget>(name)->isEnabled(), qPrintable(name));
        pParameters()->pLuminanceEffects->setStaticValue(true);
        vRefresh();
        QVERIFY(pChild<QWidget>("edtFilterReferenceFrameList")->isEnabled());
        QVERIFY(pChild<QWidget>("btnAddFilterReferenceFrame")->isEnabled());
        QVERIFY(!pChild<QWidget>("btnRemoveReferenceFrame")->isEnabled());
        pParameters()->pBuildEveryFilteredFrame->setStaticValue(true);
        vRefresh();
        QVERIFY(!pChild<QWidget>("edtFilterReferenceFrameList")->isEnabled());
        QVERIFY(!pChild<QWidget>("btnAddFilterReferenceFrame")->isEnabled());
    }

    void pageDisabled_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("layer hidden") << true;
        QTest::newRow("event 89 refused") << false;
    }

    // A hidden layer, or an engine that refuses the module's edits, leaves every control
    // disabled but the mesh view's.
    void pageDisabled()
    {
        QFETCH(bool, hidden);
        if (hidden)
            pGetLayerHidden(pGetLayerParameters(project(), m_w.iLayer))->setStaticValue(true);
        else
            standin::testing::vSetEventAllowed(project(), CW_MODULE_INSERT, 89, false);
        vRefresh();
        for (QWidget* widget : m_w.pInsert->findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QLineEdit*>(widget)
                && !qobject_cast<QComboBox*>(widget))
                continue;
            // The tab bars' own buttons, and the layer clip's "New.." that does nothing.
            if (widget->objectName() == "chkbxShowMesh" || widget->objectName() == "cboxMeshResolutionLevel"
                || widget->objectName() == "btnNewLayerClip" || qobject_cast<QTabBar*>(widget->parentWidget()))
                continue;
            QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        }
        QVERIFY(pChild<QWidget>("chkbxShowMesh")->isEnabled());
    }

    // After a frame or a layer change the widgets show that frame's and that layer's values.
    void widgetsFollowFrameAndLayer()
    {
        CW_InsertParameterSet* p = pParameters();
        p->pFocusBlur->setValueAt(false, 0.0f);
        p->pFocusBlur->setValueAt(true, 5.0f);
        p->pIntensityAlpha->setValueAt(0.25f, 0.0f);
        p->pIntensityAlpha->setValueAt(0.75f, 5.0f);
        auto* blur = pChild<QCheckBox>("chkbxFocusBlur");
        auto* opacity = pChild<QLineEdit>("dedtIntensityAlpha");
        m_w.vGoTo(5);
        QVERIFY(blur->isChecked());
        QCOMPARE(opacity->text(), QStringLiteral("0.75"));
        m_w.vGoTo(0);
        QVERIFY(!blur->isChecked());
        QCOMPARE(opacity->text(), QStringLiteral("0.25"));
        const int other = standin::testing::iAddLayer(project(), QStringLiteral("Other"));
        pGetInsertParameters(project(), other)->pIntensityAlpha->setStaticValue(0.5f);
        QVERIFY(bSetCurrentSelection(project(), other, false));
        vRefresh();
        QCOMPARE(opacity->text(), QStringLiteral("0.5"));
    }

    // An edit of each kind of value (float, double, whole; the amounts beside their boxes and
    // an edge width among them) shows its parameter at the current frame, and a value typed
    // into it is written as one undo step.
    void numericEditsFollowTheFrameAndWrite()
    {
        CW_InsertParameterSet* p = pParameters();
        struct Row {
            const char* pszEdit;
            std::function<void(double, float)> set;
            std::function<double(float)> get;
            double dAt0;
            double dAt5;
            QString qstrTyped;
        };
        const auto floats = [](Murn::NumericParameter<float>* parameter) {
            return std::make_pair([parameter](double v, float f) { parameter->setValueAt(float(v), f); },
                [parameter](float f) { return double(parameter->valueAt(f)); });
        };
        const auto doubles = [](Murn::NumericParameter<double>* parameter) {
            return std::make_pair([parameter](double v, float f) { parameter->setValueAt(v, f); },
                [parameter](float f) { return parameter->valueAt(f); });
        };
        const auto wholes = [](Murn::NumericParameter<unsigned int>* parameter) {
            return std::make_pair([parameter](double v, float f) { parameter->setValueAt(unsigned(v), f); },
                [parameter](float f) { return double(parameter->valueAt(f)); });
        };
        const auto row = [](const char* edit, auto access, double at0, double at5, const char* typed) {
            return Row {edit, access.first, access.second, at0, at5, QString::fromLatin1(typed)};
        };
        const std::vector<Row> rows {row("dedtFocusBlur", floats(p->pFocusBlurAmount), 1.5, 2.5, "3.5"),
            row("dedtShadowIntensityRed", floats(p->pShadowIntensityRed), 0.25, 0.75, "1.25"),
            row("dedtCornerDepth", floats(p->pCornerDepth), -1.5, 2.25, "0.5"),
            row("dedtEdgeWidthBottom", floats(p->pEdgeWidthBottom), 0.25, 0.5, "0.75"),
            row("dedtOffsetTranslationX", doubles(p->pOffsetTranslationX), -2.5, 1.25, "3.75"),
            row("dedtOffsetElationY", doubles(p->pOffsetElationY), 0.5, -0.25, "-1.5"),
            row("iedtBrightnessDilation", wholes(p->pBrightnessDilation), 2, 5, "7"),
            row("iedtMedianFilterSize", wholes(p->pMedianFilterSize), 3, 9, "15")};
        for (const Row& r : rows) {
            r.set(r.dAt0, 0.0f);
            r.set(r.dAt5, 5.0f);
        }
        m_w.vGoTo(5);
        for (const Row& r : rows)
            QVERIFY2(pChild<QLineEdit>(r.pszEdit)->text() == QString::number(r.dAt5, 'g', 6), r.pszEdit);
        m_w.vGoTo(0);
        for (const Row& r : rows)
            QVERIFY2(pChild<QLineEdit>(r.pszEdit)->text() == QString::number(r.dAt0, 'g', 6), r.pszEdit);

        // The amounts, the surface depth, the fill filters and the luminance effects switched on.
        p->pFocusBlur->setStaticValue(true);
        p->pApply3DSurfaceDepthEffect->setStaticValue(true);
        p->pApplyBlackFilter->setStaticValue(true);
        p->pLuminanceEffects->setStaticValue(true);
        vRefresh();
        auto* tabs = pChild<QTabWidget>("tabControls");
        for (const Row& r : rows) {
            auto* edit = pChild<QLineEdit>(r.pszEdit);
            for (int tab = 0; tab < tabs->count(); ++tab)
                if (tabs->widget(tab)->isAncestorOf(edit))
                    tabs->setCurrentIndex(tab);
            QVERIFY2(edit->isEnabled(), r.pszEdit);
            const std::size_t steps = uiSteps();
            // The luminance tab is hidden: its edits take the keys all the same.
            insertpage::vTypeInto(edit, r.qstrTyped);
            QVERIFY2(uiSteps() == steps + 1, r.pszEdit);
            QVERIFY2(std::fabs(r.get(0.0f) - r.qstrTyped.toDouble()) < 1e-6, r.pszEdit);
        }
    }

    // A clip taken out of the project is repaired at the next restore: the background falls
    // back to clip 1, the output to none. Nothing else is written by a restore.
    void restoreRepairsOnlyDanglingClips()
    {
        CW_InsertParameterSet* p = pParameters();
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("gone");
        info.bSourceClip = false;
        const CW_CLIP_ID gone = eRegisterDerivedClip(project(), 1, &info, QStringLiteral("gone"), false);
        const CW_CLIP_ID out = eRegisterDerivedClip(project(), 1, &info, QStringLiteral("out"), false);
        p->pBackgroundClip->setStaticValue(gone);
        p->pOutputClip->setStaticValue(out);
        // Every switch on, every number off its default: a restore must leave them so.
        std::vector<std::pair<Murn::NumericParameterWithoutType*, double>> values;
        for (Murn::ParameterWithoutType* parameter : pGetLayerParameters(project(), m_w.iLayer)->vecGetParameters()) {
            auto* numeric = dynamic_cast<Murn::NumericParameterWithoutType*>(parameter);
            if (!numeric || !parameter->qstrGetName().startsWith("Insert ")
                || dynamic_cast<Murn::NumericParameter<unsigned int>*>(parameter))
                continue;
            if (auto* flag = dynamic_cast<Murn::NumericParameter<bool>*>(parameter))
                flag->setStaticValue(true);
            values.push_back({numeric, numeric->dGetValueAt(0.0f)});
        }
        standin::testing::vUnregisterClip(project(), gone);
        standin::testing::vUnregisterClip(project(), out);
        const std::size_t steps = uiSteps();
        vRefresh();
        m_w.vGoTo(2);
        QCOMPARE(p->pBackgroundClip->valueAt(2.0f), 1u);
        QCOMPARE(p->pOutputClip->valueAt(2.0f), 0u);
        for (const auto& [parameter, value] : values)
            QVERIFY2(parameter->dGetValueAt(2.0f) == value, qPrintable(parameter->qstrGetName()));
        QCOMPARE(uiSteps(), steps);
    }

    // The page observes the insert clip of the layer it shows, and lets go of that one (not
    // of whichever layer is current) when the layer changes.
    void insertClipObserverFollowsTheLayer()
    {
        CW_InsertParameterSet* first = pParameters();
        QVERIFY(first->pInsertClip->bIsObservedBy(m_w.pInsert));
        const int other = standin::testing::iAddLayer(project(), QStringLiteral("Other"));
        standin::testing::vSetLayerGeometry(project(), other, standin::testing::stctGetLayerGeometry(project(), m_w.iLayer));
        QVERIFY(bSetCurrentSelection(project(), other, false));
        vRefresh();
        QVERIFY(pGetInsertParameters(project(), other)->pInsertClip->bIsObservedBy(m_w.pInsert));
        QVERIFY(!first->pInsertClip->bIsObservedBy(m_w.pInsert));
        // A change of the insert clip turns the region's controls on.
        QVERIFY(!pChild<QWidget>("dedtROILeft")->isEnabled());
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("insert");
        info.bSourceClip = false;
        pGetInsertParameters(project(), other)
            ->pInsertClip->setStaticValue(eRegisterDerivedClip(project(), 1, &info, QStringLiteral("insert"), false));
        QVERIFY(pChild<QWidget>("dedtROILeft")->isEnabled());
        QCOMPARE(pChild<QLineEdit>("dedtROIRight")->text(), QString::number(testenv::kiTrackingClipWidth));
        // A removed layer's parameter goes; the page forgets it.
        standin::testing::vRemoveLayer(project(), other);
        QCoreApplication::processEvents();
        vRefresh();
    }

    void fillPreview_data()
    {
        QTest::addColumn<int>("left");
        QTest::newRow("whole frame") << 0;
        QTest::newRow("left margin masked off") << 20;
    }

    // With a fill filter on and renders not following edits, the setter fills the current
    // frame into the "Filled" clip and shows it; all filters off drops that frame. Nothing is
    // filled in the background clip's masked border.
    void fillPreview()
    {
        QFETCH(int, left);
        const QString folder = qstrWriteSpeckled(m_dir.filePath(QStringLiteral("speck")), kiFrames);
        QVERIFY(!folder.isEmpty());
        const CW_CLIP_ID speck = insertpage::eRegisterFileClip(project(), folder, QStringLiteral("speck"), kiFrames);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), speck);
        base.uiWidth = 80;
        base.uiHeight = 60;
        base.uiBorderLeft = unsigned(left);
        vSetBaseClipInfo(project(), speck, base);
        pParameters()->pBackgroundClip->setStaticValue(speck);
        m_w.vGoTo(3);
        vRefresh();
        auto* white = pChild<QCheckBox>("chkbxApplyWhiteFilter");
        white->setChecked(true);
        m_w.pInsert->chkbxApplyWhiteFilter_clicked();
        const CW_CLIP_ID filled = eGetClipID(project(), QStringLiteral("Filled_speck"));
        QVERIFY(filled != 0);
        QCOMPARE(pParameters()->pFilledClip->valueAt(3.0f), filled);
        QCOMPARE(eGetClipIDToDisplay(project()), filled);
        const QImage image = standin::imgReadClipFrame(project(), filled, 3).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(80, 60));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool keptSpeck = x < left && x >= 5 && x < 8 && y >= 10 && y < 13;
                QVERIFY2(qAbs(qGray(image.pixel(x, y)) - (keptSpeck ? 255 : 128)) <= 1,
                    qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(qGray(image.pixel(x, y)))));
            }
        QVERIFY(standin::imgReadClipFrame(project(), filled, 2).isNull());
        white->setChecked(false);
        m_w.pInsert->chkbxApplyWhiteFilter_clicked();
        QVERIFY(standin::imgReadClipFrame(project(), filled, 3).isNull());
    }

    void alphaClipCheck_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("conversion");
        QTest::addColumn<bool>("matte");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("formatAfter");
        QTest::addColumn<QString>("asked");
        QTest::newRow("RGB, Ok") << 2 << false << false << int(QMessageBox::Ok) << true << 0 << "will convert the clip to grey-level";
        QTest::newRow("RGB, Cancel") << 2 << false << false << int(QMessageBox::Cancel) << false << 2 << "will convert the clip to grey-level";
        QTest::newRow("RGBA") << 3 << false << false << int(QMessageBox::Ok) << true << 3 << "";
        QTest::newRow("colour space conversion") << 3 << true << false << int(QMessageBox::Ok) << false << 3 << "colourspace conversion";
        QTest::newRow("another layer's matte") << 0 << false << true << int(QMessageBox::Ok) << false << 0 << "matte clip for another layer";
    }

    // An RGB clip asks before it is converted to grey levels as a step of the command; RGBA
    // passes; a clip with a colour-space conversion or another layer's matte is refused.
    void alphaClipCheck()
    {
        QFETCH(int, format);
        QFETCH(bool, conversion);
        QFETCH(bool, matte);
        QFETCH(int, answer);
        QFETCH(bool, accepted);
        QFETCH(int, formatAfter);
        QFETCH(QString, asked);
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("alpha");
        info.bSourceClip = false;
        info.iImageFormat = format;
        if (conversion)
            info.colourspace.iInputColourspace = 1;
        const CW_CLIP_ID clip = eRegisterDerivedClip(project(), 1, &info, QStringLiteral("alpha"), false);
        if (matte) {
            const int other = standin::testing::iAddLayer(project(), QStringLiteral("Matte owner"));
            QVERIFY(bSetCurrentSelection(project(), other, false));
            CW_MacroCommand owner(QStringLiteral("SetLinkToTracker"));
            setMatteClipIDForCurrentLayer(project(), clip, &owner);
            QVERIFY(bSetCurrentSelection(project(), m_w.iLayer, false));
        }
        testenv::ModalAnswerer answerer {QMessageBox::StandardButton(answer)};
        CW_MacroCommand command(QStringLiteral("SetLinkToTracker"));
        const CW_CLIP_ID result = m_w.pInsert->checkAlphaClip(m_w.pWindow, clip, &command);
        QCOMPARE(result, accepted ? clip : 0u);
        QCOMPARE(pcstctGetClipInfo(project(), clip)->iImageFormat, formatAfter);
        QCOMPARE(answerer.boxes().size(), asked.isEmpty() ? 0 : 1);
        if (!asked.isEmpty())
            QVERIFY2(answerer.boxes().first().qstrText.contains(asked), qPrintable(answerer.boxes().first().qstrText));
        if (formatAfter != format) {
            // Undoing the command takes the conversion back.
            command.undo_it();
            QCOMPARE(pcstctGetClipInfo(project(), clip)->iImageFormat, format);
        }
    }

    // An engine failure in a setter is shown in a box, never thrown out of the slot.
    void engineFailureIsShown()
    {
        pChild<QTabWidget>("tabControls")->setCurrentIndex(1);
        standin::testing::vSetStepFault("bMakeParameterChange", 0, standin::testing::StepFault::Throw);
        testenv::ModalAnswerer answerer;
        auto* blur = pChild<QCheckBox>("chkbxFocusBlur");
        QTest::mouseClick(blur, Qt::LeftButton, {}, QPoint(8, blur->height() / 2));
        standin::testing::vResetFrameSteps();
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY(!pParameters()->pFocusBlur->valueAt(0.0f));
    }

    // Entering the page switches the surface view on and leaves the overlays as they are;
    // the export button runs the offset tracking-data export.
    void pageEntryAndExport()
    {
        ViewOptionsManager* view = pGetViewOptionsManager();
        m_w.vShowTab(QStringLiteral("Track"));
        view->setShowOverlays(false);
        view->setShowSurface(false);
        m_w.vShowTab(QStringLiteral("Insert"));
        QVERIFY(view->showSurface);
        QVERIFY(!view->showOverlays);
        view->setShowOverlays(true);
        vRefresh();
        testenv::ModalAnswerer answerer;
        pChild<QAbstractButton>("btnExportOffsetTrackingData")->click();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().qstrClass, QStringLiteral("frmExportTrackingData"));
    }
};

PLINTRA_TEST_MAIN(TstInsertPage)
#include "tst_insertpage.moc"
