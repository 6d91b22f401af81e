// The plot run's reading thread on its own: the plot query on a demo database
// of 10,000 and 100,000 partners with stored positions, split into running
// the query (until the first row), reading the rows, and building the items
// (markers and log lines). Median of five rounds each, one thread, no page.
//
// Run: build/bench/bench_plotfeed [partners ...]

#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/RowStream.h"
#include "db/DemoDatabase.h"
#include "db/Statements.h"
#include "plot/PlotFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// The vector is copied and sorted, and the middle element is taken. For an even count this is the
// upper of the two middle values, and five rounds give the third.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each partner count gets its own database file in dir, built before any timing starts.
void measure(const QString &dir, int partners)
{
    const QString path = dir + QStringLiteral("/p%1.sqlite").arg(partners);
    db::demo::Options options;
    options.partners = partners;
    options.withoutCoordinates = 0;
    db::demo::build(path, options);

    db::Connection connection;
    connection.setParams({QStringLiteral("Server=sqlite:") + path});
    const db::Statement statement = db::sql::plotQuery(QStringLiteral("0"), QString());
    std::vector<double> open, read, prep, feed;
    // Each round records four spans: the query until the first row, reading the rows, building
    // items from rows already read, and the whole feed.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        db::RowStream q(&connection);
        q.open(statement);
        // nsecsElapsed divided by 1e6 gives milliseconds with their fractions.
        open.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        int rows = 0;
        QString keep;
        while (q.next()) {
            // Each row reads twelve columns by position, whatever their names.
            for (int c = 0; c < 12; ++c)
                keep = q.value(c);
            ++rows;
        }
        read.push_back(t.nsecsElapsed() / 1e6);

        // The items alone, from rows read beforehand.
        db::RowStream q2(&connection);
        // A second stream reads the rows into plotRows before the timer restarts, so only makeItem
        // falls into the prep span.
        q2.open(statement);
        std::vector<plot::PlotRow> plotRows;
        const int c0 = q2.fieldIndex(QStringLiteral("ID")),
                  c1 = q2.fieldIndex(QStringLiteral("knT_kod")),
                  c2 = q2.fieldIndex(QStringLiteral("knT_akronim")),
                  c3 = q2.fieldIndex(QStringLiteral("KnT_KodP")),
                  c4 = q2.fieldIndex(QStringLiteral("KnT_Ulica")),
                  c5 = q2.fieldIndex(QStringLiteral("KnT_Miasto")),
                  c6 = q2.fieldIndex(QStringLiteral("ikona")),
                  c7 = q2.fieldIndex(QStringLiteral("KVX_N")),
                  c8 = q2.fieldIndex(QStringLiteral("KVX_E"));
        while (q2.next())
            plotRows.push_back({q2.value(c0), q2.value(c1), q2.value(c2), q2.value(c3),
                                q2.value(c4), q2.value(c5), q2.value(c6), q2.value(c7),
                                q2.value(c8)});
        t.restart();
        std::vector<plot::PlotItem> built;
        for (const plot::PlotRow &row : plotRows)
            built.push_back(plot::makeItem(row, {}));
        prep.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        // The feed runs the query, reads the rows and builds the items itself. It is drained in
        // batches, waiting with 50 each time, until atEnd, and only the number of items taken is
        // kept.
        plot::PlotFeed f(connection, statement);
        f.setKnownPositions({});
        std::vector<plot::PlotItem> items;
        size_t taken = 0;
        while (!f.atEnd()) {
            f.waitUntilReady(50);
            f.take(items);
            taken += items.size();
            items.clear();
        }
        feed.push_back(t.nsecsElapsed() / 1e6);
        // The row and item counts are printed only once, since every round runs the same statement
        // on the same database.
        if (round == 0)
            std::printf("%d partners: %d rows, %zu items\n", partners, rows, taken);
    }
    std::printf("  query until the first row %.1f ms, reading the rows %.1f ms, building the "
                "items %.1f ms; the reading thread whole (query, rows, items) %.1f ms\n",
                median(open), median(read), median(prep), median(feed));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The databases are built in this directory, which is removed with it when main returns.
    QTemporaryDir dir;
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {10000, 100000};
    for (int count : counts)
        measure(dir.path(), count);
    return 0;
}
