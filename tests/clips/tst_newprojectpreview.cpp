// The New Project dialog's picture of the chosen clip: the clip's first frame, whichever of
// its files was chosen, read by the program's image I/O for sequences and movies alike and
// drawn scaled into the dialog's small box.
#include "MovieClips.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ProductStrings.h"
#include "app/ResourceLoading.h"
#include "clips/NewProjectDialog.h"
#include "velmor.h"

#include <QDir>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>

namespace {

// Four flat quadrants, so that a scaled copy keeps their colours away from the edges.
QImage imgQuadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(200, 40, 30));
    QPainter painter(&image);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(30, 180, 60));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 60, 210));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(240, 230, 220));
    return image;
}

int iChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

class TstNewProjectPreview : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The part of the dialog's box where the picture is drawn, as the user sees it.
    static QImage imgShownPicture(NewProjectDialog& dialog)
    {
        QLabel* box = dialog.pGetClipPreview();
        const QSize size = box->pixmap().size();
        if (size.isEmpty())
            return QImage();
        const QRect at = QStyle::alignedRect(Qt::LeftToRight, box->alignment(), size, box->contentsRect());
        return box->grab().toImage().copy(at).convertToFormat(QImage::Format_RGB32);
    }

    // Compares the shown picture with the expected frame at the points, which lie inside
    // flat areas.
    static void vCompareAtPoints(
        const QImage& shown, const QImage& expected, const QList<QPoint>& points, int tolerance)
    {
        QCOMPARE(shown.size(), expected.size());
        int worst = 0;
        for (const QPoint& at : points)
            worst = std::max(worst, iChannelDifference(shown.pixel(at), expected.pixel(at)));
        QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("differs by %1").arg(worst)));
    }

    // Points inside the four quadrants of a picture of that size, near and away from its middle.
    static QList<QPoint> lstQuadrantPoints(const QSize& size)
    {
        QList<QPoint> points;
        for (double fy : {0.12, 0.3, 0.7, 0.88})
            for (double fx : {0.12, 0.3, 0.7, 0.88})
                points.append(QPoint(int(fx * size.width()), int(fy * size.height())));
        return points;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        vLoadStyleSheet(QStringLiteral("main.css"));
        vLoadStyleSheet(qstrGetProduct() + QStringLiteral(".css"));
    }

    void sequenceShowsItsFirstFrame_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("box");
        QTest::newRow("PNG, 4:3") << "png" << 64 << 48 << QSize(240, 180);
        QTest::newRow("PNG, wide") << "png" << 200 << 50 << QSize(320, 80);
        QTest::newRow("PNG, larger than the box") << "png" << 1920 << 1080 << QSize(320, 180);
        QTest::newRow("TIFF") << "tif" << 96 << 54 << QSize(320, 180);
        QTest::newRow("DPX") << "dpx" << 96 << 72 << QSize(240, 180);
    }

    // Frames 1001 to 1003; the user picks the middle one and still sees frame 1001.
    void sequenceShowsItsFirstFrame()
    {
        QFETCH(QString, suffix);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, box);
        const QString folder
            = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY(QDir().mkpath(folder));
        const QImage first = imgQuadrants(width, height);
        for (int number = 1001; number <= 1003; ++number) {
            QImage frame = first;
            if (number != 1001)
                frame.fill(QColor(60, 60, 60));
            QImageWriter writer(QDir(folder).filePath(QStringLiteral("plate_%1.%2").arg(number).arg(suffix)));
            QVERIFY2(writer.write(frame), qPrintable(writer.errorString()));
        }

        NewProjectDialog dialog(nullptr, 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setClipPath(QDir(folder).filePath(QStringLiteral("plate_1002.%1").arg(suffix)));
        QCOMPARE(dialog.stctGetClipInfo().iFirstFileNumber, 1001);
        const QImage shown = imgShownPicture(dialog);
        QCOMPARE(shown.size(), box);
        vCompareAtPoints(shown,
            first.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32),
            lstQuadrantPoints(box), 0);

        // A cleared dialog shows no picture of the clip it held.
        dialog.setClipPath(QString());
        QVERIFY(dialog.pGetClipPreview()->pixmap().isNull());
    }

    void movieShowsItsFirstFrame()
    {
        const QString path = m_dir.filePath(QStringLiteral("take.mov"));
        movieclips::MovieSpec spec;
        spec.iFrames = 12;
        QString why;
        QVERIFY2(movieclips::bWriteNumberedMovie(path, spec, why), qPrintable(why));

        NewProjectDialog dialog(nullptr, 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setClipPath(path);
        const QImage shown = imgShownPicture(dialog);
        QCOMPARE(shown.size(), QSize(spec.iWidth, spec.iHeight));
        QCOMPARE(movieclips::iFrameNumber(shown), 0);
        // The middle of each bar and the grey above it, away from the edges the codec blurs.
        QList<QPoint> points;
        const int bar = spec.iWidth / 9;
        for (int b = 0; b < 8; ++b)
            points << QPoint(bar + b * bar, spec.iHeight / 2) << QPoint(bar + b * bar, spec.iHeight / 8);
        vCompareAtPoints(shown, movieclips::imgNumberedFrame(0, spec.iWidth, spec.iHeight), points, 2);
    }

    // The probe takes the clip by its file names; a first frame that does not decode leaves
    // the box empty rather than showing another frame or failing the dialog.
    void unreadableFirstFrameShowsNothing()
    {
        const QString folder = m_dir.filePath(QStringLiteral("broken"));
        QVERIFY(QDir().mkpath(folder));
        const QString chosen = testenv::qstrWriteSequence(folder, QStringLiteral("b_"), 3);
        QFile first(chosen);
        QVERIFY(first.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(first.write("\x89PNG\r\n\x1a\n not an image") > 0);
        first.close();

        NewProjectDialog dialog(nullptr, 0);
        dialog.setClipPath(QDir(folder).filePath(QStringLiteral("b_0002.png")));
        QVERIFY(!dialog.clipTextbox->text().isEmpty());
        QVERIFY(dialog.pGetClipPreview()->pixmap().isNull());
        QVERIFY(dialog.optionsTabWidget->isEnabled());
    }

    // A film file cut short is refused in a warning that says why, and the dialog takes no clip.
    void truncatedFilmFileIsRefusedWithItsReason()
    {
        const QString path = m_dir.filePath(QStringLiteral("cut.1001.dpx"));
        {
            QImageWriter writer(path, "dpx");
            QVERIFY(writer.write(imgQuadrants(64, 48)));
        }
        QFile file(path);
        QVERIFY(file.resize(file.size() * 3 / 5));

        NewProjectDialog dialog(nullptr, 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        testenv::ModalAnswerer answerer;
        dialog.setClipPath(path);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes().size(), 1, 10000);
        const QString text = answerer.boxes().first().qstrText;
        QVERIFY2(text.contains(QStringLiteral("cannot be read as a clip.")) && text.contains(QStringLiteral("the file is truncated")),
            qPrintable(text));
        QVERIFY(dialog.clipTextbox->text().isEmpty());
        QVERIFY(dialog.pGetClipPreview()->pixmap().isNull());
    }
};

PLINTRA_TEST_MAIN(TstNewProjectPreview)
#include "tst_newprojectpreview.moc"
