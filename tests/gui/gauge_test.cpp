/*
 * Qt Test cases for TGauge's range rules and repainting. They check that progress and percentage
 * stay inside the minimum–maximum range, that a bound which would cross the other is refused with
 * a dctlab::Error and changes nothing, and that moving a bound pulls progress into the new range.
 * They also check that the gauge repaints synchronously only when the whole-number percentage
 * changes. PaintCounter observes paint events through an event filter so that paints made inside
 * SetProgress itself can be counted.
 */
#include "gauge.h"

#include "dctlab/error.h"

#include <QEvent>
#include <QtTest>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    // Returning false lets the gauge still receive and handle every paint; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class GaugeTest : public QObject {
    Q_OBJECT

private slots:
    void progressIsClampedToTheRange_data();
    void progressIsClampedToTheRange();
    void maximumBelowMinimumIsRefusedAndChangesNothing();
    void minimumAboveMaximumIsRefused();
    void changingTheRangePullsTheProgressIntoIt();
    void repaintsAtOnceOnlyWhenTheWholePercentageChanges();
};

void GaugeTest::progressIsClampedToTheRange_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("percent");

    QTest::newRow("inside") << 0 << 100 << 37 << 37 << 37;
    QTest::newRow("above the maximum") << 0 << 100 << 250 << 100 << 100;
    QTest::newRow("below the minimum") << 0 << 100 << -5 << 0 << 0;
    QTest::newRow("percent is truncated") << 0 << 2 << 1 << 1 << 50;
    QTest::newRow("percent from a raised minimum") << 10 << 20 << 15 << 15 << 50;
    QTest::newRow("empty range shows 0 percent") << 0 << 0 << 7 << 0 << 0;
    // The span from minimum to maximum is 4294967294, which does not fit in an int, yet full
    // progress must still read 100 percent.
    QTest::newRow("whole int range")
        << -2147483647 << 2147483647 << 2147483647 << 2147483647 << 100;
}

void GaugeTest::progressIsClampedToTheRange()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, set);
    TGauge gauge;
    // Setting the maximum first keeps every row valid: each maximum is at least the default
    // minimum 0, and each minimum is at most its row's maximum.
    gauge.SetMaxValue(maximum);
    gauge.SetMinValue(minimum);
    gauge.SetProgress(set);
    QTEST(gauge.Progress(), "progress");
    QTEST(gauge.PercentDone(), "percent");
}

void GaugeTest::maximumBelowMinimumIsRefusedAndChangesNothing()
{
    TGauge gauge;
    gauge.SetProgress(40);
    try {
        gauge.SetMaxValue(-1);
        QFAIL("a maximum below the minimum was accepted");
    } catch (const dctlab::Error& error) {
        QCOMPARE(QString(error.what()), QString("Value must be between 1 and 2147483647"));
    }
    // A fresh gauge's range is 0 to 100, so the refused call left the maximum and the progress of
    // 40 as they were.
    QCOMPARE(gauge.MaxValue(), 100);
    QCOMPARE(gauge.Progress(), 40);

    gauge.SetMinValue(5);
    QVERIFY_THROWS_EXCEPTION(dctlab::Error, gauge.SetMaxValue(4));
    gauge.SetMaxValue(5); // equal to the minimum is a valid, empty range
    QCOMPARE(gauge.MaxValue(), 5);
}

void GaugeTest::minimumAboveMaximumIsRefused()
{
    TGauge gauge;
    try {
        gauge.SetMinValue(101);
        QFAIL("a minimum above the maximum was accepted");
    } catch (const dctlab::Error& error) {
        QCOMPARE(QString(error.what()), QString("Value must be between -2147483647 and 99"));
    }
    QCOMPARE(gauge.MinValue(), 0);
}

void GaugeTest::changingTheRangePullsTheProgressIntoIt()
{
    TGauge gauge;
    gauge.SetProgress(80);
    // Progress 80 is pulled down to the new maximum 30. Then 0 is raised to the minimum 20, and
    // raising the minimum to 25 drags progress along.
    gauge.SetMaxValue(30);
    QCOMPARE(gauge.Progress(), 30);
    gauge.SetMinValue(20);
    gauge.SetProgress(0);
    QCOMPARE(gauge.Progress(), 20);
    gauge.SetMinValue(25);
    QCOMPARE(gauge.Progress(), 25);
}

void GaugeTest::repaintsAtOnceOnlyWhenTheWholePercentageChanges()
{
    QWidget window;
    window.resize(420, 40);
    TGauge gauge(&window);
    gauge.setGeometry(0, 0, 409, 17);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // With 1000 as the maximum, one percent is 10 units: 5 is 0 %, 10 and 19 are 1 % after
    // truncation, and 1000 is 100 %.
    gauge.SetMaxValue(1000);
    // Paints already queued by show and the new maximum happen here, before the counter is
    // installed, so they are not counted.
    QCoreApplication::processEvents();

    PaintCounter paints;
    gauge.installEventFilter(&paints);
    // No event loop runs between the calls, as during a run: paints must happen inside them.
    gauge.SetProgress(5); // 0 % -> 0 %
    QCOMPARE(paints.count, 0);
    gauge.SetProgress(10); // 0 % -> 1 %
    QCOMPARE(paints.count, 1);
    gauge.SetProgress(19); // still 1 %
    QCOMPARE(paints.count, 1);
    gauge.SetProgress(1000); // 100 %
    QCOMPARE(paints.count, 2);
}

QTEST_MAIN(GaugeTest)
#include "gauge_test.moc"
