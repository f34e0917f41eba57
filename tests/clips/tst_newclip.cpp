// The "Create New Clip" dialog as the pages run it: a base clip without parent (empty or
// after a template), a derived clip on its parent's base with or without the parent's
// frames, refused names, Cancel, and engine failures shown instead of escaping. And the
// stand-in's side: a derived clip takes frames written into it and gives them back.
#include "ComboDriving.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "app/ProjectManagerInstance.h"
#include "clips/frmNewClip.h"
#include "standin/files/ClipFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <optional>

namespace {

constexpr unsigned int kuiFrames = 3;

// Pixels of two images as 32-bit RGB, compared exactly.
bool bSamePixels(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TstNewClip : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
    CW_Instance m_project = nullptr;

    // Runs the dialog as the pages do: parent combo configured and preset, the name made
    // unique, exec(); act drives the shown dialog. The new clip, 0 when none was made.
    CW_CLIP_ID eRunDialog(CW_CLIP_ID parent, CW_CLIP_ID templateClip, const std::function<void(frmNewClip&)>& act,
        testenv::DialogDriver* driver = nullptr)
    {
        frmNewClip dialog(nullptr, {});
        dialog.iccboxParentClip->vConfigure(0, false, false, true, false, false, false, 3);
        dialog.iccboxParentClip->vSetCurrentClipID(int(parent));
        dialog.chkbxCopyContent->setEnabled(parent != 0);
        dialog.vSetTemplateClip(templateClip);
        dialog.edtNewName->setText(qstrGenerateUniqueClipName(m_project, dialog.edtNewName->text()));
        // One driver only: two would race for the same message boxes.
        std::optional<testenv::DialogDriver> own;
        if (!driver)
            own.emplace();
        testenv::DialogDriver& used = driver ? *driver : *own;
        bool acted = false;
        used.handler = [&](QWidget* shown) {
            if (shown != &dialog)
                return false;
            acted = true;
            // Acted on after the driver's poll returns, so that it can answer the boxes the
            // actions open.
            QTimer::singleShot(0, &dialog, [&] { act(dialog); });
            return true;
        };
        const CW_CLIP_ID before = eGetLastClipID(m_project);
        dialog.exec();
        used.handler = nullptr;
        if (!acted)
            qWarning("the dialog was never shown");
        const CW_CLIP_ID after = eGetLastClipID(m_project);
        return after != before ? after : 0;
    }

    // A click on the box itself: a check box takes clicks on its box and text only.
    static void vClickBox(QCheckBox* box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    }

    static void vTypeName(frmNewClip& dialog, const QString& name)
    {
        dialog.edtNewName->selectAll();
        QTest::keyClick(dialog.edtNewName, Qt::Key_Backspace);
        QTest::keyClicks(dialog.edtNewName, name);
    }

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        const QString first = testenv::qstrWriteTrackingClip(m_pDir->filePath(QStringLiteral("plate")), 0, int(kuiFrames));
        QVERIFY(!first.isEmpty());
        m_project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plate"));
        vSetOutputDirectory(m_project, true, m_pDir->filePath(QStringLiteral("out")));
        ProjectManagerInstance::instance()->setInstance(m_project);
    }

    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        m_pDir.reset();
    }

    void baseClipWithoutParent_data()
    {
        QTest::addColumn<bool>("withTemplate");
        QTest::newRow("empty") << false;
        QTest::newRow("after the main clip") << true;
    }
    void baseClipWithoutParent()
    {
        QFETCH(bool, withTemplate);
        bool copyEnabled = true;
        const CW_CLIP_ID clip = eRunDialog(0, withTemplate ? 1 : 0, [&](frmNewClip& dialog) {
            // "None" is the parent: nothing to copy from.
            testenv::vChooseComboEntry(dialog.iccboxParentClip, 0);
            copyEnabled = dialog.chkbxCopyContent->isEnabled();
            vTypeName(dialog, QStringLiteral("Clean plate"));
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        });
        QVERIFY(!copyEnabled);
        QVERIFY(clip != 0);
        QCOMPARE(qstrGetClipName(m_project, clip), QStringLiteral("Clean plate"));
        QCOMPARE(eGetBaseClipID(m_project, clip), clip);
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(m_project, clip);
        QVERIFY(base);
        if (withTemplate) {
            QCOMPARE(base->uiWidth, unsigned(testenv::kiTrackingClipWidth));
            QCOMPARE(base->uiCount, kuiFrames);
            QCOMPARE(base->iFirstIndex, 1001);
            QCOMPARE(base->eParentClip, CW_CLIP_ID(1));
        } else {
            QCOMPARE(base->uiWidth, 0u);
            QCOMPARE(base->uiCount, 0u);
        }
    }

    void derivedClipOnTheParentsBase_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("attributes only") << false;
        QTest::newRow("copy content") << true;
    }
    void derivedClipOnTheParentsBase()
    {
        QFETCH(bool, copy);
        // A derived clip of the main clip first, so that the parent is itself derived.
        const CW_CLIP_ID middle = eRunDialog(1, 0, [](frmNewClip& dialog) {
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        });
        QVERIFY(middle != 0);
        QCOMPARE(qstrGetClipName(m_project, middle), QStringLiteral("New"));
        QVERIFY(bCopyImageDataFromClipToClip(m_project, 1, middle));

        QString shownName;
        const CW_CLIP_ID clip = eRunDialog(middle, 0, [&](frmNewClip& dialog) {
            shownName = dialog.edtNewName->text();
            QVERIFY(dialog.chkbxCopyContent->isEnabled());
            if (copy)
                vClickBox(dialog.chkbxCopyContent);
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        });
        // The pages' default: a unique name made from "New".
        QCOMPARE(shownName, QStringLiteral("New1"));
        QVERIFY(clip != 0);
        QCOMPARE(qstrGetClipName(m_project, clip), QStringLiteral("New1"));
        QCOMPARE(eGetBaseClipID(m_project, clip), CW_CLIP_ID(1));
        const CW_ClipInfo* info = pcstctGetClipInfo(m_project, clip);
        QVERIFY(info);
        QVERIFY(info->bDerived);
        QVERIFY(!info->bSourceClip);
        QCOMPARE(pcstctGetBaseClipInfo(m_project, clip)->uiCount, kuiFrames);
        for (unsigned int frame = 0; frame < kuiFrames; ++frame) {
            const QImage parent = standin::imgReadClipFrame(m_project, 1, frame);
            const QImage made = standin::imgReadClipFrame(m_project, clip, frame);
            if (copy)
                QVERIFY2(bSamePixels(made, parent), qPrintable(QStringLiteral("frame %1").arg(frame)));
            else
                QVERIFY(made.isNull());
        }
        // Frames 0 and 2 differ, so a copy of one frame everywhere would have failed above.
        QVERIFY(!bSamePixels(standin::imgReadClipFrame(m_project, 1, 0), standin::imgReadClipFrame(m_project, 1, 2)));
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QStringLiteral("Please enter a name for the new clip.");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("Please enter a name for the new clip.");
        QTest::newRow("the main clip's") << QStringLiteral("plate")
                                         << QStringLiteral("A clip named \"plate\" already exists.\nPlease choose another name.");
        QTest::newRow("with blanks around") << QStringLiteral(" plate ")
                                            << QStringLiteral("A clip named \"plate\" already exists.\nPlease choose another name.");
    }
    void refusedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        testenv::DialogDriver driver;
        bool openAfterRefusal = false;
        QStringList messagesAfterRefusal;
        const CW_CLIP_ID clip = eRunDialog(1, 0, [&](frmNewClip& dialog) {
            vTypeName(dialog, name);
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
            openAfterRefusal = dialog.isVisible();
            messagesAfterRefusal = driver.qslMessages();
            // The user then gives a name the project can take.
            vTypeName(dialog, QStringLiteral("Output"));
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        }, &driver);
        QVERIFY(openAfterRefusal);
        QCOMPARE(messagesAfterRefusal, QStringList {message});
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY(clip != 0);
        QCOMPARE(qstrGetClipName(m_project, clip), QStringLiteral("Output"));
        QCOMPARE(pglGetClipList(m_project).size(), size_t(2));
    }

    void cancelAndCloseRegisterNothing_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("Cancel") << false;
        QTest::newRow("window closed") << true;
    }
    void cancelAndCloseRegisterNothing()
    {
        QFETCH(bool, close);
        const CW_CLIP_ID clip = eRunDialog(1, 0, [close](frmNewClip& dialog) {
            vClickBox(dialog.chkbxCopyContent);
            if (close)
                dialog.close();
            else
                QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        });
        QCOMPARE(clip, CW_CLIP_ID(0));
        QCOMPARE(pglGetClipList(m_project).size(), size_t(1));
        QVERIFY(!QFileInfo::exists(m_pDir->filePath(QStringLiteral("out"))));
    }

    void engineFailureIsShownNotThrown()
    {
        // The project goes while the dialog is open: the engine refuses the registration.
        testenv::DialogDriver driver;
        frmNewClip dialog(nullptr, {});
        dialog.iccboxParentClip->vConfigure(0, false, false, true, false, false, false, 3);
        dialog.iccboxParentClip->vSetCurrentClipID(0);
        driver.handler = [&](QWidget* shown) {
            if (shown != &dialog)
                return false;
            QTimer::singleShot(0, &dialog, [&] {
                standin::testing::vReset();
                QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
            });
            return true;
        };
        dialog.exec();
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("There is no open project.")});
        QVERIFY(!dialog.isVisible());
    }

    void derivedClipTakesWrittenFrames()
    {
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("render");
        info.bSourceClip = false;
        const CW_CLIP_ID clip = eRegisterDerivedClip(m_project, 1, &info, QStringLiteral("render"), false);
        QImage written(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight, QImage::Format_RGB32);
        for (int y = 0; y < written.height(); ++y)
            for (int x = 0; x < written.width(); ++x)
                written.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        QVERIFY(standin::bWriteClipFrame(m_project, clip, 1, written));
        QVERIFY(bSamePixels(standin::imgReadClipFrame(m_project, clip, 1), written));
        QVERIFY(standin::imgReadClipFrame(m_project, clip, 0).isNull());
        // Numbered like its base clip, in the project's output folder.
        QCOMPARE(QFileInfo(standin::qstrClipFramePath(m_project, clip, 1)).fileName(), QStringLiteral("render.1002.png"));
        QCOMPARE(QFileInfo(standin::qstrClipFramePath(m_project, clip, 1)).absolutePath(),
            QFileInfo(m_pDir->filePath(QStringLiteral("out"))).absoluteFilePath());
        // Outside its frames, and never into the main clip, an input of the project.
        QVERIFY(!standin::bWriteClipFrame(m_project, clip, kuiFrames, written));
        const QImage before = standin::imgReadClipFrame(m_project, 1, 0);
        QVERIFY(!standin::bWriteClipFrame(m_project, 1, 0, written));
        QVERIFY(bSamePixels(standin::imgReadClipFrame(m_project, 1, 0), before));
    }
};

PLINTRA_TEST_MAIN(TstNewClip)
#include "tst_newclip.moc"
