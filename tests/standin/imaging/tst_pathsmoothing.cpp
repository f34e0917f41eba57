// The imaging core's path smoothing: paths that need none come back as they were, jitter on
// a moving path is taken out with the two ends held exactly, and a wider smoothing takes out
// more.
#include "TestEnvironment.h"

#include "standin/imaging/PathSmoothing.h"

#include <cmath>
#include <limits>
#include <random>

Q_DECLARE_METATYPE(std::vector<double>)

using standin::imaging::vecSmoothPath;

namespace {

// A camera-like path: a steady pan that speeds up, with a slow sway.
std::vector<double> vecSmooth(int frames)
{
    std::vector<double> path;
    for (int i = 0; i < frames; ++i)
        path.push_back(120.0 + 0.8 * i + 0.004 * i * i + 20.0 * std::sin(i * 0.03));
    return path;
}

// Jitter spread evenly over -amplitude .. amplitude, the same for every run.
std::vector<double> vecJitter(int frames, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-amplitude, amplitude);
    std::vector<double> jitter;
    for (int i = 0; i < frames; ++i)
        jitter.push_back(spread(random));
    return jitter;
}

// Root mean square of a - b over the samples between the two ends.
double dInnerRms(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (std::size_t i = 1; i + 1 < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / double(a.size() - 2));
}

double dLargestDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

} // namespace

class TstPathSmoothing : public QObject {
    Q_OBJECT

private slots:
    void pathsThatNeedNoSmoothingStay_data()
    {
        QTest::addColumn<std::vector<double>>("path");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("tolerance");
        std::vector<double> constant(40, 317.25);
        std::vector<double> line;
        std::vector<double> parabola;
        for (int i = 0; i < 40; ++i) {
            line.push_back(-41.5 + 3.37 * i);
            parabola.push_back(12.0 + 1.9 * i - 0.061 * i * i);
        }
        // Not even rounding moves a standing point.
        QTest::newRow("constant") << constant << 8.0 << 0.0;
        QTest::newRow("constant, widest") << constant << 50.0 << 0.0;
        QTest::newRow("straight") << line << 8.0 << 1e-12;
        QTest::newRow("evenly curving") << parabola << 8.0 << 1e-12;
        QTest::newRow("three samples, straight") << std::vector<double> {1.0, 2.5, 4.0} << 8.0 << 1e-12;
        QTest::newRow("two samples") << std::vector<double> {3.0, -90.0} << 8.0 << 0.0;
        QTest::newRow("one sample") << std::vector<double> {7.0} << 8.0 << 0.0;
        QTest::newRow("none") << std::vector<double> {} << 8.0 << 0.0;
        QTest::newRow("width not a number") << vecJitter(20, 2.0, 3) << std::numeric_limits<double>::quiet_NaN() << 0.0;
        std::vector<double> broken = vecJitter(20, 2.0, 4);
        broken[7] = std::numeric_limits<double>::infinity();
        QTest::newRow("a sample not a number") << broken << 8.0 << 0.0;
    }

    void pathsThatNeedNoSmoothingStay()
    {
        QFETCH(std::vector<double>, path);
        QFETCH(double, width);
        QFETCH(double, tolerance);
        const std::vector<double> smoothed = vecSmoothPath(path, width);
        QCOMPARE(smoothed.size(), path.size());
        for (std::size_t i = 0; i < path.size(); ++i)
            if (std::isfinite(path[i]))
                QVERIFY2(std::fabs(smoothed[i] - path[i]) <= tolerance,
                    qPrintable(QStringLiteral("sample %1 moved by %2").arg(i).arg(smoothed[i] - path[i])));
    }

    void jitterTakenOutEndsHeld_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("width");
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<double>("left");
        QTest::newRow("60 frames, width 8") << 60 << 8.0 << 11u << 0.32;
        QTest::newRow("90 frames, width 8") << 90 << 8.0 << 12u << 0.20;
        QTest::newRow("90 frames, width 5") << 90 << 5.0 << 13u << 0.34;
        QTest::newRow("400 frames, width 12") << 400 << 12.0 << 14u << 0.15;
    }

    // Jitter of 1.5 pixels at most on a moving path: inside the ends, what is left of it is a
    // small part; the two ends are the samples as they were, to the bit.
    void jitterTakenOutEndsHeld()
    {
        QFETCH(int, frames);
        QFETCH(double, width);
        QFETCH(unsigned, seed);
        QFETCH(double, left);
        const std::vector<double> truth = vecSmooth(frames);
        const std::vector<double> jitter = vecJitter(frames, 1.5, seed);
        std::vector<double> path = truth;
        for (int i = 0; i < frames; ++i)
            path[std::size_t(i)] += jitter[std::size_t(i)];
        const std::vector<double> smoothed = vecSmoothPath(path, width);
        QCOMPARE(smoothed.size(), path.size());
        // Bit for bit (QCOMPARE of doubles would allow rounding).
        QVERIFY(smoothed.front() == path.front());
        QVERIFY(smoothed.back() == path.back());
        const double added = dInnerRms(path, truth);
        const double remaining = dInnerRms(smoothed, truth);
        QVERIFY2(remaining < left * added, qPrintable(QStringLiteral("%1 of %2 left").arg(remaining).arg(added)));
    }

    // The width sets how much goes: more at 8 frames than at 2, and the widest asks are taken
    // as the widest there is, with the ends still held.
    void widthSetsHowMuchGoes()
    {
        const int frames = 80;
        std::vector<double> line;
        for (int i = 0; i < frames; ++i)
            line.push_back(50.0 + 0.5 * i);
        const std::vector<double> jitter = vecJitter(frames, 1.0, 21);
        std::vector<double> path = line;
        for (int i = 0; i < frames; ++i)
            path[std::size_t(i)] += jitter[std::size_t(i)];
        const double narrow = dInnerRms(vecSmoothPath(path, 2.0), line);
        const double wide = dInnerRms(vecSmoothPath(path, 8.0), line);
        QVERIFY2(wide < 0.6 * narrow, qPrintable(QStringLiteral("%1 against %2").arg(wide).arg(narrow)));
        const std::vector<double> widest = vecSmoothPath(path, standin::imaging::kdMaximumPathSmoothingWidth);
        const std::vector<double> huge = vecSmoothPath(path, 1e12);
        QVERIFY(huge.front() == path.front());
        QVERIFY(huge.back() == path.back());
        QVERIFY2(
            dLargestDifference(huge, widest) < 1e-9, qPrintable(QString::number(dLargestDifference(huge, widest))));
        // Below a frame's width, a frame's.
        QVERIFY(dLargestDifference(vecSmoothPath(path, 0.0), vecSmoothPath(path, 1.0)) < 1e-12);
    }
};

PLINTRA_TEST_MAIN(TstPathSmoothing)
#include "tst_pathsmoothing.moc"
