// Stabilize on an interlaced clip, through the engine calls the Stabilize page makes: each
// field is carried by its own motion and woven back into its own rows of the output frame,
// so that every field of the output shows the plane where the fixed field has it, one file
// a frame.
#include "FieldClips.h"
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "Vosk.h"
#include "standin/files/ViewerFrames.h"
#include "standin/imaging/Align.h"
#include "standin/media/ImageFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QTemporaryDir>

using namespace standin::imaging;

namespace {

constexpr int kiFrames = 5;
constexpr int kiFields = 2 * kiFrames;
// Found again in the output within 0.08 px; half a field row off is the fault to catch.
constexpr double kdFsNear = 0.1;

template <typename T> void vFsSet(Murn::NumericParameter<T>* parameter, T value)
{
    Vosk::CompositeCommand command;
    parameter->setStaticValue(value, &command);
    command.do_it(nullptr);
}

std::vector<Point2> vecFsPoints(const std::vector<QPointF>& points)
{
    std::vector<Point2> out;
    for (const QPointF& p : points)
        out.push_back({p.x(), p.y()});
    return out;
}

// The rows of a frame from the first one on, every other one, sharing its pixels.
Image8 imgFsField(const Image8& frame, int firstRow)
{
    return Image8::wrap(
        frame.row(firstRow), frame.width(), (frame.height() - firstRow + 1) / 2, frame.channels(), 2 * frame.stride());
}

} // namespace

class TstFieldStabilise : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void cleanup() { standin::testing::vReset(); }

    void steadiesEachField_data()
    {
        QTest::addColumn<bool>("upperFirst");
        QTest::addColumn<int>("fixed");
        // The fixed field is the second of its frame: the other fields of its own parity
        // and those of the other one are both carried to it.
        QTest::newRow("upper first") << true << 3;
        QTest::newRow("lower first") << false << 3;
        QTest::newRow("upper first, fixed on a first field") << true << 6;
        QTest::newRow("lower first, fixed on a first field") << false << 4;
    }

    // All motion taken out against one fixed field: in every output frame both fields show
    // the plane where the fixed field has it (in frame rows), each in its own rows.
    void steadiesEachField()
    {
        QFETCH(bool, upperFirst);
        QFETCH(int, fixed);
        const QString name = upperFirst ? QStringLiteral("upper") : QStringLiteral("lower");
        const QString clip = fieldclip::qstrWriteClip(QDir(m_dir.path()).filePath(name), kiFrames, upperFirst);
        QVERIFY(!clip.isEmpty());
        CW_Instance project = fieldclip::pCreateProject(
            clip, upperFirst ? CW_UPPER_FIELD_FIRST : CW_LOWER_FIELD_FIRST, QDir(m_dir.path()).filePath(name + "p"));
        QVERIFY(project);
        const int layer = trackclip::iDrawLayer(project, fieldclip::vecFieldCorners(upperFirst, 0));
        QVERIFY(layer != 0);
        // The layer keyed where each field shows the plane, as a track would key it.
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (int field = 0; field < kiFields; ++field) {
            const std::vector<QPointF> corners = fieldclip::vecFieldCorners(upperFirst, field);
            geometry.mapSurfaceKeys[unsigned(field)] = {corners[0], corners[1], corners[2], corners[3]};
        }
        standin::testing::vSetLayerGeometry(project, layer, geometry);

        vSetOutputDirectory(project, true, QDir(m_dir.path()).filePath(name + "out"));
        CW_ClipInfo files;
        files.bSourceClip = false;
        const CW_CLIP_ID output
            = eRegisterBaseClip(project, QStringLiteral("Stabilize_shot"), *pcstctGetBaseClipInfo(project, 1), files);
        CW_StabilizeParameterSet* p = pGetStabilizeParameters(project, layer);
        vFsSet(p->pOutputClip, output);
        vFsSet(p->pAllMotion, true);
        Vosk::CompositeCommand command;
        p->pFixedFrames->setValueAt(true, float(fixed), &command);
        command.do_it(nullptr);

        for (int field = 0; field < kiFields; ++field) {
            QVERIFY(bMakeFrameCurrent(project, unsigned(field)));
            QVERIFY2(bStabilizeSelectionCurrentFrame(project),
                standin::testing::strGetLastStabiliseMessage(project).c_str());
        }
        // One file a frame, both fields in it.
        const CW_ClipInfo written = *pcstctGetClipInfo(project, output);
        QCOMPARE(written.iLastFileNumber - written.iFirstFileNumber + 1, kiFrames);
        // Every field shows as rendered.
        std::vector<char> rendered(kiFields, 0);
        vGetFrameExists(project, output, rendered.data(), 0, kiFields - 1);
        QCOMPARE(rendered, std::vector<char>(kiFields, 1));
        QCOMPARE(QDir(written.qstrFolder).entryList(QDir::Files).size(), kiFrames);

        // The plane of the fixed field, found again in each field of the output.
        const Image8 fixedFrame = *imgReadImage8(
            standin::qstrFrameFilePath(*pcstctGetClipInfo(project, 1), unsigned(fixed / 2)).toStdString());
        const int fixedRow = fieldclip::iFirstRow(upperFirst, fixed);
        const std::vector<Point2> fixedCorners = vecFsPoints(fieldclip::vecFieldCorners(upperFirst, fixed));
        PlanarAligner aligner(2);
        AlignParameters parameters;
        QVERIFY(aligner.stSetReference(imgFsField(fixedFrame, fixedRow), fixedCorners, parameters).ok());
        for (int k = 0; k < kiFrames; ++k) {
            const Result<Image8> out = imgReadImage8(standin::qstrFrameFilePath(written, unsigned(k)).toStdString());
            QVERIFY(out);
            QCOMPARE(out->height(), fieldclip::kiHeight);
            for (int row = 0; row < 2; ++row) {
                const AlignResult found
                    = aligner.align(imgFsField(*out, row), Homography::translation(0.0, (fixedRow - row) / 2.0));
                QVERIFY2(found.bOk, found.strReason.c_str());
                std::vector<Point2> expected = vecFsPoints(fieldclip::vecFrameCorners(fixed));
                for (Point2& e : expected)
                    e.y = (e.y - row) / 2.0;
                const double worst = dMaxDistance(vecApply(found.hom, fixedCorners), expected);
                QVERIFY2(worst < kdFsNear,
                    qPrintable(QStringLiteral("frame %1, rows from %2: %3 px off").arg(k).arg(row).arg(worst)));
            }
        }
    }
};

PLINTRA_TEST_MAIN(TstFieldStabilise)
#include "tst_fieldstabilise.moc"
