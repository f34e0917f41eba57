// The project file keeps the clip listing, the layers and every layer parameter: a saved
// project opens with the same layers, values, limits and keys, to the last bit; damaged
// sections are refused by name; files written before these sections still open.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Murn.h"
#include "brandor.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Builds projects in memory, writes them into a temporary directory, opens them again and checks
// that what comes back matches what was put in. Comparison runs from qstrPflSetDifference, which
// walks two parameter sets by position, to qstrPflNumericDifference for the value type found
// there; the first mismatch comes back as text, an empty string meaning none. The refusal tests
// start from the bytes of one small project, replace pieces of text, seal the result and open it,
// expecting an exact message. The tests share the temporary directory and the media clip that
// initTestCase writes, so that slot must run first.
QByteArray baPflRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check returns from this helper alone: the calling test is marked as failed but carries
// on.
void vPflWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncation matters because the data-driven test writes the same path for row after row, and
    // no tail of a longer earlier file may remain.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Floating-point values compare by their bits, so that a value read back to the nearest
// printed decimal does not pass.
template <typename T> bool bPflSame(T a, T b)
{
    // Comparing bytes tells -0.0 from 0.0, which == calls equal, and lets a NaN match one with the
    // same bits. The choice is made at compile time, so integers and bool take the plain
    // comparison.
    if constexpr (std::is_floating_point<T>::value)
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    else
        return a == b;
}

// Twenty significant digits are more than the 17 that tell any two doubles apart, so two values
// that differ in the last bit also look different in the message. bool and unsigned char promote
// to int here and print as numbers, not characters.
template <typename T> QString qstrPflShow(T value)
{
    if constexpr (std::is_floating_point<T>::value)
        return QString::number(double(value), 'g', 20);
    else
        return QString::number(value);
}

// Checks in turn the value type, static value, limits, number of keys, the keys themselves and the
// extrapolation, and reports the first that differs. The expected parameter must not be null,
// because its name is read before the casts are tested.
template <typename T>
QString qstrPflNumericDifference(const Murn::ParameterWithoutType* expected, const Murn::ParameterWithoutType* actual)
{
    // The cast gives null when the parameter holds another type than T, which turns a wrong type
    // into a message instead of a misread value.
    const auto* a = dynamic_cast<const Murn::NumericParameter<T>*>(expected);
    const auto* b = dynamic_cast<const Murn::NumericParameter<T>*>(actual);
    const QString name = expected->qstrGetName();
    if (!a || !b)
        return name + ": not of the same value type";
    if (!bPflSame(a->staticValue(), b->staticValue()))
        return name + ": static value " + qstrPflShow(b->staticValue()) + " instead of "
            + qstrPflShow(a->staticValue());
    if (!bPflSame(a->lowerLimit(), b->lowerLimit()) || !bPflSame(a->upperLimit(), b->upperLimit()))
        return name + ": limits differ";
    const auto keysA = a->vecGetKeys();
    const auto keysB = b->vecGetKeys();
    // The counts must agree before the loop, which indexes both key lists with the same i.
    if (keysA.size() != keysB.size())
        return name + QStringLiteral(": %1 keys instead of %2").arg(keysB.size()).arg(keysA.size());
    for (size_t i = 0; i < keysA.size(); ++i) {
        // Time and value are compared by their bits, the four tangent numbers with plain !=, so
        // for them 0.0 and -0.0 count as the same.
        if (!bPflSame(keysA[i].fTime, keysB[i].fTime) || !bPflSame(keysA[i].value, keysB[i].value)
            || keysA[i].eInterpolation != keysB[i].eInterpolation || keysA[i].dInTime != keysB[i].dInTime
            || keysA[i].dInValue != keysB[i].dInValue || keysA[i].dOutTime != keysB[i].dOutTime
            || keysA[i].dOutValue != keysB[i].dOutValue)
            return name
                + QStringLiteral(": key %1 differs (time %2, value %3)")
                      .arg(i)
                      .arg(qstrPflShow(keysB[i].fTime), qstrPflShow(keysB[i].value));
    }
    if (a->extrapolationBeforeKind() != b->extrapolationBeforeKind()
        || a->extrapolationAfterKind() != b->extrapolationAfterKind())
        return name + ": extrapolation differs";
    return QString();
}

// The first difference between two parameter sets, empty when they are the same.
QString qstrPflSetDifference(const Murn::ParameterSet& expected, const Murn::ParameterSet& actual)
{
    if (expected.qstrGetName() != actual.qstrGetName())
        return "set named " + actual.qstrGetName();
    const auto a = expected.vecGetParameters();
    const auto b = actual.vecGetParameters();
    if (a.size() != b.size())
        return QStringLiteral("%1 parameters instead of %2").arg(b.size()).arg(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Parameters are matched by position, so the same parameters in another order count as a
        // difference. The types must agree here because the switch below takes T from the expected
        // side alone.
        if (a[i]->qstrGetName() != b[i]->qstrGetName() || a[i]->eGetValueType() != b[i]->eGetValueType())
            return QStringLiteral("parameter %1 is %2").arg(i).arg(b[i]->qstrGetName());
        QString difference;
        // The value type is known at run time only, so each case names the matching template
        // argument.
        switch (a[i]->eGetValueType()) {
        case Murn::ValueType::Bool:
            difference = qstrPflNumericDifference<bool>(a[i], b[i]);
            break;
        case Murn::ValueType::UnsignedChar:
            difference = qstrPflNumericDifference<unsigned char>(a[i], b[i]);
            break;
        case Murn::ValueType::Int:
            difference = qstrPflNumericDifference<int>(a[i], b[i]);
            break;
        case Murn::ValueType::UnsignedInt:
            difference = qstrPflNumericDifference<unsigned int>(a[i], b[i]);
            break;
        case Murn::ValueType::Float:
            difference = qstrPflNumericDifference<float>(a[i], b[i]);
            break;
        case Murn::ValueType::Double:
            difference = qstrPflNumericDifference<double>(a[i], b[i]);
            break;
        }
        if (!difference.isEmpty())
            return difference;
    }
    return QString();
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before the
// tests. The two members outlive the single tests, so files written by one test stay in the
// directory while later ones run.
class TstProjectFileLayers : public QObject {
    Q_OBJECT

private:
    // Removes the directory and all files in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Set by initTestCase and read by each test that creates a project from the media clip; empty
    // until then.
    QString m_qstrFirst;

    // Joins the names without creating anything; the file appears when a test writes it.
    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // A project with one layer "L" holding one keyed float parameter, written to path.
    QByteArray baSmallProjectFile(const QString& path)
    {
        // The refusal rows search for text this project produces, such as "[layer 1]",
        // "next_layer=2" and "key=10 0.25 linear". A change to the layer, its values or its keys
        // must be carried over to those rows.
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("L"));
        // The static value 0.5 and the keys 0.25 and 0.75 are exact in binary, so they print as
        // short decimals that the edits can match literally.
        auto* opacity = pGetLayerParameters(project, layer)->pAddNumeric<float>(QStringLiteral("Opacity"), 0.5f, 0, 1);
        // The value comes first and the time second, the reverse of the file, where this key reads
        // "key=10 0.25 linear".
        opacity->setValueAt(0.25f, 10);
        opacity->setValueAt(0.75f, 20);
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        return baPflRead(path);
    }

private slots:
    void initTestCase() { m_qstrFirst = testenv::qstrWriteSequence(qstrPath("media"), "take1.", 3, 32, 24); }

    // Qt Test calls this after each test function and after each row of a data-driven one, also
    // when a check has failed and returned early.
    void cleanup() { standin::testing::vReset(); }

    // The original project stays open beside the reopened one, because the later checks read the
    // expected names, parameters and interpolated values from it.
    void layersParametersAndListingComeBackWhole()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        // A file without the listing section opens with time code off, so true is the value that
        // shows the setting was really read.
        standin::testing::vSetUseTimeCode(project, true);
        CW_ClipInfo info = *pcstctGetClipInfo(project, 1);
        info.bSourceClip = false;
        standin::testing::vSetClipListing(project, 2, QStringLiteral("track"), info, 1, false);
        // Clip 3 is based on clip 2, which is itself based on clip 1. The reopened project must
        // give 2 as the base of clip 3, not follow the chain down to 1.
        standin::testing::vSetClipListing(project, 3, QStringLiteral("matte"), info, 2, true);

        // Layer 2 goes again, so the listing has a gap and the next number is 4.
        const int first = standin::testing::iAddLayer(project, QStringLiteral("Fore = ground\nwith two lines"));
        const int removed = standin::testing::iAddLayer(project, QStringLiteral("Scratch"));
        const int second = standin::testing::iAddLayer(project, QStringLiteral("Matte"));
        standin::testing::vRemoveLayer(project, removed);

        // Values that need every digit, the extremes of each type, and per-key interpolation
        // other than each type's default.
        CW_LayerParameterSet* a = pGetLayerParameters(project, first);
        // 0.1 + 0.2 gives 0.30000000000000004 in double, a different number from 0.3, so a writer
        // that rounds to 15 or 16 digits is caught. The infinite limits have to survive as text as
        // well.
        auto* angle = a->pAddNumeric<double>(QStringLiteral("Angle"), 0.1 + 0.2,
            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
        angle->setValueAt(M_PI, 0.1f);
        // The smallest positive double, about 4.9e-324: a reader that flushes such values to zero,
        // or refuses them as underflow, fails the comparison.
        angle->setValueAt(std::numeric_limits<double>::denorm_min(), 12.25f);
        // Time 0.001 is added after 0.1 and 12.25. A file whose keys are out of time order is
        // refused, so the order of insertion must not reach the file.
        angle->setValueAt(-1.0 / 3.0, 1e-3f);
        angle->setValueAt(std::numeric_limits<double>::max(), 250000.5f);
        angle->setInterpolationAt(Murn::Interpolation::Constant, 12.25f);
        auto* opacity = a->pAddNumeric<float>(QStringLiteral("Opacity"), 0.3f, 0.0f, 1.0f);
        opacity->setValueAt(0.1f, 10);
        // This is the largest float below 1. Printed with six digits it becomes 1, which still
        // lies within the limits and would pass unnoticed without the comparison by bits.
        opacity->setValueAt(16777215.0f / 16777216.0f, 20);
        opacity->setInterpolationAt(Murn::Interpolation::Constant, 20);
        // A Bezier span with tangents of its own and a curve that goes on linearly after it.
        opacity->setValueAt(0.5f, 30);
        opacity->setInterpolationAt(Murn::Interpolation::Bezier, 20);
        // -1/3 has no finite decimal form, so the tangents need full precision in the file just as
        // the values do.
        opacity->setKeyTangentsAt(20, -1.0 / 3.0, 0.25, 2.5, -0.125);
        opacity->setKeyTangentsAt(30, -4.0, 1e-7, 0, 0);
        opacity->setExtrapolation(Murn::Extrapolation::Constant, Murn::Extrapolation::Linear);
        // 4000000000 is above the largest int, 2147483647, so reading it through a signed 32-bit
        // number would fail or change it.
        auto* size = a->pAddNumeric<unsigned int>(
            QStringLiteral("Size"), 4000000000u, 0u, std::numeric_limits<unsigned int>::max());
        size->setValueAt(std::numeric_limits<unsigned int>::max(), 5);

        CW_LayerParameterSet* b = pGetLayerParameters(project, second);
        // The static value and the lower limit are both -2147483648. A reader that parses the
        // digits first and negates afterwards would overflow, as 2147483648 is no int.
        auto* offset = b->pAddNumeric<int>(QStringLiteral("Offset"), std::numeric_limits<int>::min(),
            std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        // Key times may be negative and fractional, so the file cannot treat them as frame counts
        // from zero.
        offset->setValueAt(std::numeric_limits<int>::max(), -3.5f);
        offset->setValueAt(-7, 9.75f);
        auto* enabled = b->pAddNumeric<bool>(QStringLiteral("Enabled"), true, false, true);
        enabled->setValueAt(false, 2);
        enabled->setValueAt(true, 8);
        // Just the key at 2 is changed, while the key at 8 keeps the default, so the interpolation
        // has to be recorded per key and not per parameter.
        enabled->setInterpolationAt(Murn::Interpolation::Linear, 2);
        // The name contains a space, and 255 must be written as a number, not as the character
        // with that code.
        auto* blur = b->pAddNumeric<unsigned char>(QStringLiteral("Motion Blur"), 255, 0, 255);
        blur->setValueAt(0, 1);
        // Negative zero equals zero under ==, so its sign is checked through the bits. Having no
        // keys, this parameter also covers an empty key list.
        b->pAddNumeric<float>(QStringLiteral("Unkeyed"), -0.0f, -2.0f, 2.0f);

        const QString path = qstrPath("layers.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        CW_Instance reopened = nullptr;
        // Turns a refusal into a failed check that shows the reader's own message.
        try {
            reopened = testenv::pOpenProjectFile(path);
        } catch (const CW_Exception& error) {
            QFAIL(error.what());
        }
        QVERIFY(bIsValidInstance(reopened));

        QVERIFY(bGetUseTimeCode(reopened));
        QCOMPARE(eGetBaseClipID(reopened, 1), CW_CLIP_ID(1));
        QCOMPARE(eGetBaseClipID(reopened, 2), CW_CLIP_ID(1));
        QCOMPARE(eGetBaseClipID(reopened, 3), CW_CLIP_ID(2));
        QVERIFY(bGetIsGarbageMatteClip(reopened, 3));
        QVERIFY(!bGetIsGarbageMatteClip(reopened, 2));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The expected numbers are 1 and 3, as layer 2 was removed.
        QCOMPARE(pglGetLayerIDList(reopened), (std::vector<int> {first, second}));
        // This name holds an equals sign and a line break, both of which have a meaning in a file
        // made of name=value lines, so it has to be escaped on writing and restored on reading.
        QCOMPARE(qstrGetLayerName(reopened, first), qstrGetLayerName(project, first));
        QCOMPARE(qstrGetLayerName(reopened, second), QStringLiteral("Matte"));
        for (const int layer : {first, second}) {
            const QString difference
                = qstrPflSetDifference(*pGetLayerParameters(project, layer), *pGetLayerParameters(reopened, layer));
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("layer %1: ").arg(layer) + difference));
        }
        // Interpolation between the restored keys is the original's.
        QCOMPARE(opacity->valueAt(15),
            static_cast<Murn::NumericParameter<float>*>(
                pGetLayerParameters(reopened, first)->pFind(QStringLiteral("Opacity")))
                ->valueAt(15));

        // Saving the opened project writes the same file again, and a new layer takes a
        // number never used before.
        const QString again = qstrPath("layers-again.pln");
        standin::testing::vWriteProjectFile(reopened, again, kuiProjectFileVersion);
        // Comparing whole files also catches data that the single checks above do not look at, and
        // sections or keys written in another order.
        QCOMPARE(baPflRead(again), baPflRead(path));
        // Layers 1, 2 and 3 were handed out and two remain. Counting the layers and adding one
        // would give 3, which is in use, so the next number has to come from the file.
        QCOMPARE(standin::testing::iAddLayer(reopened, QStringLiteral("New")), 4);
    }

    // A layer's stabilise parameters come back as they were; a layer that never had them
    // writes none and opens with a new layer's.
    void stabiliseParametersComeBack()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const int steadied = standin::testing::iAddLayer(project, QStringLiteral("Steadied"));
        const int untouched = standin::testing::iAddLayer(project, QStringLiteral("Untouched"));
        CW_StabilizeParameterSet* p = pGetStabilizeParameters(project, steadied);
        p->pFixedFrames->setValueAt(true, 3.0f);
        p->pFixedFrames->setValueAt(true, 1009.0f);
        p->pOutputClip->setStaticValue(2u);
        p->pWholeFrame->setStaticValue(false);
        p->pSmoothingFrames->setValueAt(7.5f, 2.0f);
        p->pRangeEnd->setStaticValue(40u);
        p->pSharpenAmount->setStaticValue(2.25f);
        const QString path = qstrPath("stabilise.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        // Six parameters are changed above, pFixedFrames counting once despite its two keys. That
        // accounts for all six sections and leaves none for the untouched layer.
        QCOMPARE(baPflRead(path).count("[stabilize "), 6);
        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(bIsValidInstance(reopened));
        const QString difference
            = qstrPflSetDifference(*p, *pGetStabilizeParameters(reopened, steadied));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The fresh set carries the layer's name because the comparison looks at the set names
        // before any parameter.
        const QString fresh = qstrPflSetDifference(
            CW_StabilizeParameterSet(QStringLiteral("Untouched")), *pGetStabilizeParameters(reopened, untouched));
        QVERIFY2(fresh.isEmpty(), qPrintable(fresh));
    }

    void proxiesAndMatteReadingComeBack()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        CW_ClipInfo info = *pcstctGetClipInfo(project, 1);
        const CW_CLIP_ID half = eRegisterDerivedClip(project, 1, &info, QStringLiteral("half"), true);
        const CW_CLIP_ID matte = eRegisterDerivedClip(project, 1, &info, QStringLiteral("matte"), true);
        setProxyHalfResClipID(project, half);
        CW_ClipInfo grey = *pcstctGetClipInfo(project, matte);
        // The old image format has to be saved here before the next line overwrites it with 0.
        grey.iSourceFormat = grey.iImageFormat;
        grey.iImageFormat = 0;
        grey.iImageType = 1;
        // The edits above were made on a copy, so they must be handed back before the project is
        // written.
        vSetClipInfo(project, matte, grey, nullptr);
        const QString path = qstrPath("proxies.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        CW_Instance reopened = nullptr;
        try {
            reopened = testenv::pOpenProjectFile(path);
        } catch (const CW_Exception& error) {
            QFAIL(error.what());
        }
        QCOMPARE(getProxyHalfResClipID(reopened), half);
        // No quarter proxy was set, and clip number 0 stands for none.
        QCOMPARE(getProxyQuarterResClipID(reopened), CW_CLIP_ID(0));
        // The viewer draws the proxy again at half scale.
        QCOMPARE(standin::testing::stctGetViewerState(reopened).mapProxyFiles.count({CW_CLIP_ID(1), 1}), size_t(1));
        QCOMPARE(pcstctGetClipInfo(reopened, matte)->iSourceFormat, grey.iSourceFormat);
        QCOMPARE(pcstctGetClipInfo(reopened, matte)->iImageFormat, 0);

        // A proxy naming a clip the file does not hold is a damaged file.
        QByteArray bytes = baPflRead(path);
        bytes.replace("proxy_half=" + QByteArray::number(half), "proxy_half=99");
        const QString damaged = qstrPath("proxies-damaged.pln");
        // The edit changes the file's contents, so it is sealed again; otherwise the refusal might
        // come from the checksum and not from the unknown clip 99.
        vPflWrite(damaged, testenv::baSealProjectFile(bytes));
        QVERIFY_THROWS_EXCEPTION(CW_BadFile, testenv::pOpenProjectFile(damaged));
    }

    void fileWithoutTheseSectionsStillOpens()
    {
        // What the writer produced before listing and layers were kept: the same file up to
        // the first of the new sections.
        const QByteArray current = baSmallProjectFile(qstrPath("current.pln"));
        // The leading line break makes the match a whole line. The index is that of the break
        // itself, so left(listing + 1) below keeps it and the shortened file still ends with a
        // complete line.
        const int listing = current.indexOf("\n[listing]\n");
        QVERIFY(listing > 0);
        // Proves that cutting at the listing removes the layer and parameter sections too, since
        // none comes before it.
        QVERIFY(!current.left(listing).contains("[layer") && !current.left(listing).contains("[parameter"));
        const QString path = qstrPath("before.pln");
        vPflWrite(path, testenv::baSealProjectFile(current.left(listing + 1)));

        CW_Instance project = testenv::pOpenProjectFile(path);
        QVERIFY(bIsValidInstance(project));
        QCOMPARE(pglGetClipList(project), std::vector<CW_CLIP_ID> {1});
        QVERIFY(pglGetLayerIDList(project).empty());
        QVERIFY(!bGetUseTimeCode(project));
        QCOMPARE(eGetBaseClipID(project, 1), CW_CLIP_ID(1));
        // With no next_layer recorded, numbering starts at 1.
        QCOMPARE(standin::testing::iAddLayer(project, QStringLiteral("First")), 1);
    }

    void damagedSectionsAreRefused_data()
    {
        QTest::addColumn<QList<QByteArrayList>>("edits");
        QTest::addColumn<QString>("detail");
        using Edits = QList<QByteArrayList>;
        // Each edit is a pair of old and new text, applied in order. The detail is the part of the
        // message between its fixed beginning and the closing full stop.
        QTest::newRow("static value not a number")
            << Edits {{"static=0.5\n", "static=half\n"}} << "\"static\" in [parameter 1] is not a valid float value";
        // The largest float is about 3.4e38, so 1e39 is a valid number but not a valid float.
        QTest::newRow("float out of range")
            << Edits {{"upper=1\n", "upper=1e39\n"}} << "\"upper\" in [parameter 1] is not a valid float value";
        // The keys 0.25 and 0.75 are no unsigned chars either, so the expected message also fixes
        // that the static value is judged before the keys.
        QTest::newRow("unsigned char out of range") << Edits {{"type=float\n", "type=uchar\n"},
            {"static=0.5\n", "static=256\n"}} << "\"static\" in [parameter 1] is not a valid uchar value";
        // A negative number must be refused, not wrapped round to 4294967295.
        QTest::newRow("negative unsigned int") << Edits {{"type=float\n", "type=uint\n"},
            {"static=0.5\n", "static=-1\n"}} << "\"static\" in [parameter 1] is not a valid uint value";
        // The static value becomes 0 first, because 0.5 would be refused before the reader reached
        // the lower limit.
        QTest::newRow("fraction for an int") << Edits {{"type=float\n", "type=int\n"}, {"static=0.5\n", "static=0\n"},
            {"lower=0\n", "lower=0.5\n"}} << "\"lower\" in [parameter 1] is not a valid int value";
        QTest::newRow("unknown value type") << Edits {{"type=float\n", "type=complex\n"}}
                                            << "\"Opacity\" in [parameter 1] has an unknown value type \"complex\"";
        QTest::newRow("missing value type") << Edits {{"type=float\n", ""}} << "[parameter 1] lacks \"type\"";
        QTest::newRow("keys out of order")
            << Edits {{"key=10 0.25 linear\nkey=20 0.75 linear\n", "key=20 0.75 linear\nkey=10 0.25 linear\n"}}
            << "the keys of \"Opacity\" in [parameter 1] are out of order";
        // Key times must rise strictly: two keys at 10 are reported as out of order, like swapped
        // ones.
        QTest::newRow("two keys at one time")
            << Edits {{"key=20 ", "key=10 "}} << "the keys of \"Opacity\" in [parameter 1] are out of order";
        QTest::newRow("key value not a number")
            << Edits {{"key=10 0.25 ", "key=10 x "}} << "a key of \"Opacity\" in [parameter 1] cannot be read";
        QTest::newRow("key without interpolation") << Edits {{"key=10 0.25 linear\n", "key=10 0.25\n"}}
                                                   << "a key of \"Opacity\" in [parameter 1] cannot be read";
        QTest::newRow("unknown interpolation")
            << Edits {{"key=10 0.25 linear\n", "key=10 0.25 cubic\n"}}
            << "a key of \"Opacity\" in [parameter 1] has an unknown interpolation \"cubic\"";
        QTest::newRow("layer recorded twice")
            << Edits {{"[parameter 1]\n", "[layer 1]\nname=Again\n[parameter 1]\n"}} << "layer 1 is recorded twice";
        QTest::newRow("layer without a number")
            << Edits {{"[layer 1]\n", "[layer one]\n"}} << "a layer has no valid number";
        QTest::newRow("parameter of no layer")
            << Edits {{"[parameter 1]\n", "[parameter 7]\n"}} << "[parameter 7] belongs to no layer";
        // The inserted section comes first, so the project's own Opacity becomes the duplicate.
        // One is bool and the other float, which shows that the name alone decides.
        QTest::newRow("parameter recorded twice") << Edits {{"[parameter 1]\n",
            "[parameter 1]\nname=Opacity\ntype=bool\nstatic=1\nlower=0\nupper=1\n"
            "[parameter 1]\n"}} << "parameter \"Opacity\" of layer 1 is recorded twice";
        QTest::newRow("next layer not a number")
            << Edits {{"next_layer=2\n", "next_layer=two\n"}} << "\"next_layer\" in [listing] is not a number";
        QTest::newRow("base clip pair broken")
            << Edits {{"base_clips=\n", "base_clips=2-1\n"}} << "a base clip in [listing] cannot be read";
        QTest::newRow("stabilise parameter of no layer")
            << Edits {{"[parameter 1]\n", "[stabilize 7]\nname=Zoom\ntype=bool\nstatic=1\nlower=0\nupper=1\n[parameter 1]\n"}}
            << "[stabilize 7] belongs to no layer";
        QTest::newRow("unknown stabilise parameter")
            << Edits {{"key=20 0.75 linear\n",
                   "key=20 0.75 linear\n[stabilize 1]\nname=Wobble\ntype=bool\nstatic=1\nlower=0\nupper=1\n"}}
            << "[stabilize 1] names no stabilize parameter \"Wobble\"";
        // 500 lies above the upper limit of 100 given in the same section, though it is a valid
        // float.
        QTest::newRow("stabilise value beyond its limits")
            << Edits {{"key=20 0.75 linear\n",
                   "key=20 0.75 linear\n[stabilize 1]\nname=Smoothing Frames\ntype=float\nstatic=500\nlower=0\nupper=100\n"}}
            << "the value of \"Smoothing Frames\" in [stabilize 1] is outside its limits";
        QTest::newRow("garbage matte clip 0")
            << Edits {{"garbage_mattes=\n", "garbage_mattes=0\n"}} << "[listing] names a clip without a valid number";
    }

    void damagedSectionsAreRefused()
    {
        QFETCH(QList<QByteArrayList>, edits);
        QFETCH(QString, detail);
        QByteArray bytes = baSmallProjectFile(qstrPath("small.pln"));
        for (const QByteArrayList& edit : edits) {
            // The old text must occur exactly once. With no match the file would stay undamaged,
            // and with two the replacement would change both places.
            QVERIFY2(bytes.count(edit[0]) == 1, edit[0].constData());
            bytes.replace(edit[0], edit[1]);
        }
        const QString path = qstrPath("damaged.pln");
        vPflWrite(path, testenv::baSealProjectFile(bytes));

        QString message;
        // If the file opens, the message stays empty and the comparison below fails. Another
        // exception than CW_BadFile is not caught and fails the test by itself.
        try {
            testenv::pOpenProjectFile(path);
        } catch (const CW_BadFile& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QCOMPARE(message, "The project file is damaged and cannot be opened: " + detail + ".");
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file;
// without it the class would lack its meta-object code.
PLINTRA_TEST_MAIN(TstProjectFileLayers)
#include "tst_projectfilelayers.moc"
