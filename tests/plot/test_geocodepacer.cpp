// The pace of the geocoding requests: in flight at once (no more than the
// browser engine sends), the interval between starts, the time-out, and
// silence counted until the geocoder is taken as unreachable.

#include "plot/GeocodePacer.h"

#include <QtTest>

using plot::GeocodePacer;

class TestGeocodePacer : public QObject
{
    Q_OBJECT
  private slots:
    // GeocodeParallel beyond what the engine sends at once would leave
    // requests in its queue, their time-outs running.
    void parallelWithinWhatTheEngineSends_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("parallel");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("the engine's") << GeocodePacer::maxParallel << GeocodePacer::maxParallel;
        QTest::newRow("32") << 32 << GeocodePacer::maxParallel;
        QTest::newRow("64") << 64 << GeocodePacer::maxParallel;
    }
    void parallelWithinWhatTheEngineSends()
    {
        QFETCH(int, setting);
        QFETCH(int, parallel);
        GeocodePacer pacer;
        pacer.setParallel(setting);
        QCOMPARE(pacer.parallel(), parallel);
        QCOMPARE(pacer.nextStart(parallel - 1), 0);
        QCOMPARE(pacer.nextStart(parallel), -1);
    }

    // The interval runs from the last start, with a little more: the last
    // round trip, up to 100 ms.
    void intervalBetweenStarts_data()
    {
        QTest::addColumn<qint64>("trip");
        QTest::addColumn<qint64>("next");
        QTest::newRow("no answer yet") << qint64(-1) << qint64(100 + 1000 + 5);
        QTest::newRow("quick answer") << qint64(80) << qint64(100 + 1000 + 5 + 80);
        QTest::newRow("slow answer") << qint64(700) << qint64(100 + 1000 + 5 + 100);
    }
    void intervalBetweenStarts()
    {
        QFETCH(qint64, trip);
        QFETCH(qint64, next);
        GeocodePacer pacer;
        pacer.setIntervalMs(1000);
        pacer.setWaitMs(2000);
        pacer.setParallel(4);
        QCOMPARE(pacer.nextStart(0), 0); // the first starts at once
        QCOMPARE(pacer.started(100), qint64(2100));
        if (trip >= 0)
            QVERIFY(!pacer.ended(100, 100 + trip, false));
        QCOMPARE(pacer.nextStart(0), next);
        pacer.reset();
        QCOMPARE(pacer.nextStart(0), 0);
    }

    void noIntervalStartsAtOnce()
    {
        GeocodePacer pacer;
        pacer.setParallel(2);
        pacer.started(50);
        QCOMPARE(pacer.nextStart(1), 0);
        QCOMPARE(pacer.nextStart(2), -1);
    }

    // Five requests in a row without an answer: said once; an answer
    // between them starts the count afresh; a new run too.
    void silenceUntilUnreachable()
    {
        GeocodePacer pacer;
        for (int i = 1; i < GeocodePacer::unreachableAfter; ++i)
            QVERIFY(!pacer.ended(0, 10, true));
        QVERIFY(!pacer.ended(0, 10, false));
        QCOMPARE(pacer.silentInRow(), 0);
        for (int i = 1; i < GeocodePacer::unreachableAfter; ++i)
            QVERIFY(!pacer.ended(0, 10, true));
        QVERIFY(pacer.ended(0, 10, true));
        QVERIFY(!pacer.ended(0, 10, true));
        pacer.reset();
        for (int i = 1; i < GeocodePacer::unreachableAfter; ++i)
            QVERIFY(!pacer.ended(0, 10, true));
        QVERIFY(pacer.ended(0, 10, true));
    }
};

QTEST_GUILESS_MAIN(TestGeocodePacer)
#include "test_geocodepacer.moc"
