/*
 * Checks how parameters keep values and keys, and how they tell others about changes. A small
 * recorder attached as an observer writes down each notice with its thread, and the tests compare
 * that record with the calls they made. Further tests cover the notices sent when layers, projects
 * and sets go away, delivery from a worker thread, the clip listing and the nesting of parameter
 * sets. Removal notices to the user interface go through a global callback instead, so that test
 * has to set and clear it itself.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "brandor.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QThread>
#include <memory>
#include <thread>

namespace {
// Records every change it hears and the thread it heard it on.
class TstChangeRecorder : public QObject {
public:
    // The subject is kept as a bare address for comparison only. It may belong to a parameter that
    // no longer exists, so it must not be followed.
    struct Heard {
        const void* pSubject;
        int iType;
        int iIndex;
        QThread* pThread;
    };
    // Copies what it needs out of the change, so nothing refers to it after the call. The thread
    // is taken here, at delivery, and so names the thread the observer was called on, not the one
    // that made the change.
    void vHear(Vosk::Change& change)
    {
        m_heard.push_back({change.getSubject(), change.getType(), change.getAffectedIndex(), QThread::currentThread()});
    }
    std::vector<Heard> m_heard;
    // Types in the order of arrival, so a single comparison checks both the number and the
    // sequence of notices.
    std::vector<int> vecTypes() const
    {
        std::vector<int> types;
        for (const Heard& heard : m_heard)
            types.push_back(heard.iType);
        return types;
    }
};
// The callback is a plain function pointer with no room for a context, so its record has to be
// global. It outlives a test, which is why the test using it clears it first. The addresses are
// compared and never followed.
std::vector<Murn::ParameterWithoutType*> s_vecTstRemoved;
void vTstParameterRemoved(Murn::ParameterWithoutType* parameter)
{
    s_vecTstRemoved.push_back(parameter);
}
} // namespace

class TstMurnParameters : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { standin::testing::vReset(); }

    void keysInterpolateAndHoldOutsideTheirSpan()
    {
        Murn::NumericParameter<float> opacity(QStringLiteral("Opacity"), 0.5f, 0.0f, 100.0f);
        QVERIFY(!opacity.isAnimated());
        QCOMPARE(opacity.valueAt(7.0f), 0.5f);

        // The value comes first and the time second: this is 10 at time 10, the next one 30 at
        // time 20.
        opacity.setValueAt(10.0f, 10.0f);
        opacity.setValueAt(30.0f, 20.0f);
        QVERIFY(opacity.isAnimated());
        // Before the first key its value holds, and after the last key the last value does. Time
        // 15 is halfway between the keys, so 10 + 20 * 0.5 = 20.
        QCOMPARE(opacity.valueAt(0.0f), 10.0f);
        QCOMPARE(opacity.valueAt(15.0f), 20.0f);
        QCOMPARE(opacity.valueAt(40.0f), 30.0f);
        // The static value is kept but not used while keys exist.
        QCOMPARE(opacity.staticValue(), 0.5f);

        // The interpolation set on a key governs the stretch from it to the next one. With
        // Constant, time 19 still gives 10 where a straight line would give 28.
        opacity.setInterpolationAt(Murn::Interpolation::Constant, 10.0f);
        QCOMPARE(opacity.valueAt(19.0f), 10.0f);

        QVERIFY(opacity.bHasKeyAt(20.0f));
        QVERIFY(!opacity.bHasKeyAt(19.0f));
        // Removing needs a key at that time; the nearest one is not taken instead, and the call
        // reports false.
        QVERIFY(!opacity.removeKeyAt(19.0f));
        QVERIFY(opacity.removeKeyAt(20.0f));
        QCOMPARE(opacity.uiGetKeyCount(), 1u);
    }

    void integerKeysRoundAndBytesStep()
    {
        Murn::NumericParameter<unsigned int> width(QStringLiteral("Width"), 0, 0, 1000);
        width.setValueAt(0, 0.0f);
        width.setValueAt(3, 4.0f);
        QCOMPARE(width.valueAt(2.0f), 2u); // 1.5 rounds up
        QVERIFY(width.isInteger());

        Murn::NumericParameter<unsigned char> blur(QStringLiteral("Motion Blur"), 0, 0, 1);
        blur.setValueAt(0, 0.0f);
        blur.setValueAt(1, 10.0f);
        // A straight line would reach 0.9 here and round to 1, so the 0 shows that byte values
        // step at the key and are not interpolated.
        QCOMPARE(int(blur.valueAt(9.0f)), 0);
        QCOMPARE(int(blur.valueAt(10.0f)), 1);
    }

    // Values outside the limits are brought to the nearer one and not refused. This holds for the
    // default given at construction (5 becomes 2), for static values (-1 becomes 0) and for keys
    // (9 becomes 2).
    void valuesStayWithinTheLimits()
    {
        Murn::NumericParameter<double> gain(QStringLiteral("Gain"), 5.0, 0.0, 2.0);
        QCOMPARE(gain.staticValue(), 2.0);
        gain.setStaticValue(-1.0);
        QCOMPARE(gain.staticValue(), 0.0);
        gain.setValueAt(9.0, 3.0f);
        QCOMPARE(gain.keyValue(0), 2.0);
    }

    void nearestKeyPicksTheCloserOneAndTheEarlierOnATie()
    {
        Murn::NumericParameter<float> value(QStringLiteral("Value"), 0, -10, 10);
        // Starts at 7 so that the -1 for a parameter without keys is seen to be written by the
        // call.
        int index = 7;
        value.vGetNearestKeyIndex(3.0f, index);
        QCOMPARE(index, -1);
        value.setValueAt(1, 10.0f);
        value.setValueAt(2, 20.0f);
        value.vGetNearestKeyIndex(16.0f, index);
        // Time 16 is 6 from the first key and 4 from the second, so index 1. Time 15 is 5 from
        // both, and the earlier key wins.
        QCOMPARE(index, 1);
        value.vGetNearestKeyIndex(15.0f, index);
        QCOMPARE(index, 0);
    }

    void everyChangeReachesTheObserversWithItsType()
    {
        Murn::NumericParameter<float> value(QStringLiteral("Value"), 0, -10, 10);
        TstChangeRecorder recorder;
        value.AttachObserver(&recorder, &TstChangeRecorder::vHear);

        value.setStaticValue(1);
        value.setValueAt(2, 5.0f);
        // A key already stands at time 5, so this changes its value and adds none, which the
        // expected list shows as a different type.
        value.setValueAt(3, 5.0f);
        value.setValueAt(4, 1.0f);
        value.setInterpolationAt(Murn::Interpolation::Constant, 1.0f);
        value.removeKeyAt(5.0f);
        value.vClearKeys();

        // Seven calls give seven notices. Clearing sends one removal per key, and only the key at
        // 1 is left by then.
        const std::vector<int> expected = {Vosk::Change::STATIC_VALUE_CHANGED, Vosk::Change::KEY_ADDED,
            Vosk::Change::KEY_VALUE_CHANGED, Vosk::Change::KEY_ADDED, Vosk::Change::INTERPOLATION_CHANGED,
            Vosk::Change::KEY_REMOVED, Vosk::Change::KEY_REMOVED};
        QCOMPARE(recorder.vecTypes(), expected);
        // The key at 1 went in before the one at 5.
        QCOMPARE(recorder.m_heard[3].iIndex, 0);
        // With keys at 1 and 5, the one at 5 has index 1. The index in the notice is the place the
        // key had when it was removed.
        QCOMPARE(recorder.m_heard[5].iIndex, 1);
        for (const auto& heard : recorder.m_heard)
            QCOMPARE(heard.pSubject, static_cast<const void*>(&value));

        value.DetachObserver(&recorder);
        value.setStaticValue(2);
        // The count has not grown, so a detached observer hears nothing of later changes.
        QCOMPARE(recorder.m_heard.size(), expected.size());
    }

    void aDestroyedObserverIsForgotten()
    {
        Murn::NumericParameter<int> value(QStringLiteral("Value"), 0, -10, 10);
        auto recorder = std::make_unique<TstChangeRecorder>();
        value.AttachObserver(recorder.get(), &TstChangeRecorder::vHear);
        // The recorder goes without detaching. The parameter must notice this by itself, or the
        // next change would call into freed memory.
        recorder.reset();
        value.setStaticValue(3);
        QCOMPARE(value.staticValue(), 3);
    }

    // Two parameters are observed on one layer, and each must send its own REMOVED. The parameters
    // belong to the layer's set, so opacity and blur must not be used once the layer has gone.
    void removingALayerSendsTheRemovalNoticeOfEachParameter()
    {
        const CW_Instance project = standin::testing::pCreateProject();
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Layer 1"));
        const int other = standin::testing::iAddLayer(project, QStringLiteral("Layer 2"));
        QCOMPARE(pglGetLayerIDList(project), (std::vector<int> {layer, other}));
        QCOMPARE(qstrGetLayerName(project, other), QStringLiteral("Layer 2"));

        CW_LayerParameterSet* parameters = pGetLayerParameters(project, layer);
        QVERIFY(parameters);
        auto* opacity = parameters->pAddNumeric<float>(QStringLiteral("Opacity"), 1.0f, 0.0f, 1.0f);
        auto* blur = parameters->pAddNumeric<unsigned char>(QStringLiteral("Motion Blur"), 0, 0, 1);
        TstChangeRecorder recorder;
        opacity->AttachObserver(&recorder, &TstChangeRecorder::vHear);
        blur->AttachObserver(&recorder, &TstChangeRecorder::vHear);

        standin::testing::vRemoveLayer(project, layer);
        QCOMPARE(recorder.vecTypes(), (std::vector<int> {Vosk::Change::REMOVED, Vosk::Change::REMOVED}));
        QCOMPARE(pglGetLayerIDList(project), std::vector<int> {other});
        QVERIFY(!pGetLayerParameters(project, layer));
    }

    void closingTheProjectRemovesItsParameters()
    {
        const CW_Instance project = standin::testing::pCreateProject();
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Layer"));
        auto* size = pGetLayerParameters(project, layer)->pAddNumeric<unsigned int>(QStringLiteral("Size"), 4, 0, 9);
        TstChangeRecorder recorder;
        size->AttachObserver(&recorder, &TstChangeRecorder::vHear);
        vCloseProject(project);
        // Closing gives the same notice as removing the layer. Afterwards the old handle lists no
        // layers, and adding one yields -1 instead of an id.
        QCOMPARE(recorder.vecTypes(), std::vector<int> {Vosk::Change::REMOVED});
        QVERIFY(pglGetLayerIDList(project).empty());
        QCOMPARE(standin::testing::iAddLayer(project, QStringLiteral("late")), -1);
    }

    void theUserInterfaceHearsOfEachRemovalOnce()
    {
        s_vecTstRemoved.clear();
        pstctBRD_GetCallbackStruct()->pfnParameterRemoved = &vTstParameterRemoved;
        auto set = std::make_unique<Murn::ParameterSet>(QStringLiteral("Set"));
        auto* kept = set->pAddNumeric<float>(QStringLiteral("Kept"), 0, 0, 1);
        auto* dropped = set->pAddNumeric<float>(QStringLiteral("Dropped"), 0, 0, 1);
        // Removing a parameter by name reports it at once. When the set goes later only the one
        // still in it is reported, so dropped appears once in the final list.
        QVERIFY(set->bRemove(QStringLiteral("Dropped")));
        QCOMPARE(s_vecTstRemoved, std::vector<Murn::ParameterWithoutType*> {dropped});
        QCOMPARE(set->pFind(QStringLiteral("Kept")), kept);
        set.reset();
        QCOMPARE(s_vecTstRemoved, (std::vector<Murn::ParameterWithoutType*> {dropped, kept}));
        // The callback struct is global, so the pointer is cleared to keep parameters of later
        // tests out of the list.
        pstctBRD_GetCallbackStruct()->pfnParameterRemoved = nullptr;
    }

    void changesFromAWorkerArriveOnTheObserversThread()
    {
        Murn::NumericParameter<double> value(QStringLiteral("Value"), 0, 0, 10);
        TstChangeRecorder recorder;
        value.AttachObserver(&recorder, &TstChangeRecorder::vHear);
        // The observer lives on the test's thread, so changes made by the worker are queued for it
        // and not delivered on the spot.
        std::thread worker([&value] {
            value.setStaticValue(1);
            value.setStaticValue(2);
        });
        worker.join();
        // Queued notices arrive only while events are processed, which this waiting macro does.
        // Both changes must come through singly and not merged into one.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.m_heard.size(), size_t(2), 5000);
        for (const auto& heard : recorder.m_heard)
            QCOMPARE(heard.pThread, QThread::currentThread());
        QCOMPARE(value.staticValue(), 2.0);
    }

    void queuedChangesForAnObserverDestroyedMeanwhileAreDropped()
    {
        Murn::NumericParameter<double> value(QStringLiteral("Value"), 0, 0, 10);
        auto recorder = std::make_unique<TstChangeRecorder>();
        value.AttachObserver(recorder.get(), &TstChangeRecorder::vHear);
        std::thread worker([&value] { value.setStaticValue(1); });
        // Joining first makes sure the notice is already queued when the recorder is destroyed.
        // Processing events then gives it the chance to be delivered, which must not happen.
        worker.join();
        recorder.reset();
        QCoreApplication::processEvents();
        QCOMPARE(value.staticValue(), 1.0);
    }

    void clipListingFollowsTheRegistrations()
    {
        const CW_Instance project = standin::testing::pCreateProject();
        TOLV_ParameterManager* manager = pGetParameterManager(project);
        QVERIFY(manager);
        QSignalSpy changed(manager, &TOLV_ParameterManager::availableClipsChanged);
        CW_ClipInfo info;
        info.bDerived = true;
        standin::testing::vSetClipListing(project, 1, QStringLiteral("Main"), CW_ClipInfo());
        standin::testing::vSetClipListing(project, 3, QStringLiteral("Render"), info, 1, true);
        // One signal for each clip listed; taking one out later gives the third.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(pglGetClipList(project), (std::vector<CW_CLIP_ID> {1, 3}));
        QCOMPARE(eGetBaseClipID(project, 3), CW_CLIP_ID(1));
        // A clip without a base of its own is its own base, while clip 3 was listed with base 1.
        // After it is unregistered its base reads 0 and its info is null.
        QCOMPARE(eGetBaseClipID(project, 1), CW_CLIP_ID(1));
        QVERIFY(bGetIsGarbageMatteClip(project, 3));
        QVERIFY(pcstctGetClipInfo(project, 3)->bDerived);
        QCOMPARE(qstrGetClipName(project, 3), QStringLiteral("Render"));

        standin::testing::vUnregisterClip(project, 3);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(pglGetClipList(project), std::vector<CW_CLIP_ID> {1});
        QVERIFY(!pcstctGetClipInfo(project, 3));
        QCOMPARE(eGetBaseClipID(project, 3), CW_CLIP_ID(0));
    }

    // The set pointers here keep ownership, and nesting only links the sets. That is why layer and
    // root can be destroyed one by one to see how each side of a link is undone.
    void setsNestWithoutOwningAndTellTheirObservers()
    {
        QObject observer;
        QList<int> heard;
        auto root = std::make_unique<Murn::ParameterSet>(QStringLiteral("Project"));
        auto layer = std::make_unique<Murn::ParameterSet>(QStringLiteral("Layer 1"));
        Murn::ParameterSet tracking(QStringLiteral("Tracking"));
        root->vAddSubset(layer.get());
        layer->vAddSubset(&tracking);
        // A set cannot hold its own ancestor.
        tracking.vAddSubset(root.get());
        // The chain is root, layer, tracking. Putting root under tracking would close a circle, so
        // the request is ignored and the parent of tracking stays layer.
        QCOMPARE(tracking.vecGetSubsets().size(), size_t(0));
        QCOMPARE(tracking.pGetParent(), layer.get());
        layer->AttachObserver(&observer, [&heard](Vosk::Change& change) { heard << change.getType(); });
        layer->vSetName(QStringLiteral("Sky"));
        layer->vSetName(QStringLiteral("Sky"));
        QCOMPARE(layer->qstrGetName(), QStringLiteral("Sky"));
        // The same name was set twice, but only the first call changed anything and sent a notice.
        QCOMPARE(heard, QList<int> {Vosk::Change::NAME_CHANGED});

        // A subset that goes leaves its parent; a parent that goes lets its subsets go.
        layer.reset();
        QCOMPARE(heard, (QList<int> {Vosk::Change::NAME_CHANGED, Vosk::Change::REMOVED}));
        // Destroying the middle set undoes both links: root lists no subset any more and tracking
        // has no parent left to point to.
        QVERIFY(root->vecGetSubsets().empty());
        QCOMPARE(tracking.pGetParent(), nullptr);
        root->vAddSubset(&tracking);
        root.reset();
        QCOMPARE(tracking.pGetParent(), nullptr);
        // A null set is accepted, so a caller may detach without first checking that the set is
        // still there.
        Murn::ParameterSet::DetachObserverIfAlive(nullptr, &observer);
    }
};

PLINTRA_TEST_MAIN(TstMurnParameters)
#include "tst_murnparameters.moc"
