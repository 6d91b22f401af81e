// The "Obszary" panel on the real page: three areas, one over another, named
// after three sales people; the counts by kind, a click that shows an area
// and filters the map to it, the outside ones, an area drawn on the map and
// saved, details changed, the file changed by someone else meanwhile, the
// list exported, an area removed on the map, an import.

#include "areas/TerritoryFile.h"
#include "db/Connection.h"
#include "map/MapTools.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "map/TerritoryMap.h"
#include "session/Session.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "text/Escape.h"
#include "ui/Messages.h"
#include "windows/TerritoryPanel.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QWebEngineView>

using namespace webmap;

namespace
{

// Builds an area with a fresh id and a fixed colour; its shape is one ring of four corners in
// longitude-latitude order, from (lng0, lat0) round to (lng0, lat1), and its priority defaults to
// 0.
areas::Territory square(const QString &name, const QString &person, double lng0, double lat0,
                        double lng1, double lat1, double priority = 0)
{
    areas::Territory t;
    t.id = areas::newTerritoryId();
    t.name = name;
    t.person = person;
    t.color = QStringLiteral("#3cb44b");
    t.priority = priority;
    t.shape = {{{{lng0, lat0}, {lng1, lat0}, {lng1, lat1}, {lng0, lat1}}}};
    return t;
}

// Returns the file's bytes, or an empty array when it cannot be opened.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The error text from readTerritories is dropped; callers check only the list.
QList<areas::Territory> readAreas(const QString &path)
{
    QList<areas::Territory> list;
    QString error;
    areas::readTerritories(readFile(path), path, &list, &error);
    return list;
}

// The partners of the "run": code, kind, position (all with a pin).
struct Placed {
    const char *code;
    int kind;
    double lat, lng;
};
// Order matters: each partner's index here is its pin index on the map and, plus 2, its id in the
// database.
const Placed placed[] = {
    {"ALFA", 0, 50.5, 19.5},  // in the big area only
    {"BETA", 1, 50.2, 19.2},  // in the small one, over the big one: the small one wins
    {"GAMMA", 2, 50.3, 19.3}, // the same
    {"DELTA", 0, 50.5, 21.5}, // beside
    {"EPS", 1, 54.0, 18.0},   // outside every area
    {"ZETA", 0, 50.8, 19.8},  // the big one
};

} // namespace

// QtTest runs the slots in the order they are declared, and they share one panel, map page and
// areas file, so each slot starts from the state the one before it left.
class TestTerritoryPanel : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    QWebEngineView *view = nullptr;
    // Collects the messages the panel would show; countsByKind expects none.
    ui::RecordingSink sink;
    session::Session session;
    QString areasPath;
    // The three areas first saved; later slots use them by index to get their ids.
    QList<areas::Territory> initial;
    TerritoryPanel *panel = nullptr;
    // Texts of the conflict questions asked; askConflict answers with conflictAnswer, which starts
    // at 2 (later).
    QStringList conflicts;
    int conflictAnswer = 2;
    // What askSavePath returns for any export.
    QString savePath;

    // Evaluates a script expression on the map page and returns its value.
    static QVariant js(const QString &expression)
    {
        return maptest::mapPage()->evaluate(expression);
    }
    // Text of a table cell, or empty when the cell has no item.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = panel->table()->item(row, column);
        return item ? item->text() : QString();
    }
    QStringList rowTexts(int row) const
    {
        QStringList texts;
        for (int c = 0; c < panel->table()->columnCount(); ++c)
            texts << cell(row, c);
        return texts;
    }
    // Column 5 holds a row's total and shows … while counting runs; this waits until counting
    // stops and row 0 has a number.
    bool waitCounted()
    {
        return maptest::waitFor(
            [this] { return !panel->counting() && cell(0, 5) != QStringLiteral("…"); });
    }
    // Pin indexes the map shows now, in the order MapTools gives them.
    QList<int> shownPins() const
    {
        QList<int> shown;
        for (const ShownMarker &m : MapTools(maptest::mapPage()).shownMarkers())
            shown << m.index;
        return shown;
    }

  private slots:
    void initTestCase()
    {
        // The sink is installed before anything can show a message.
        ui::setSink(&sink);
        QVERIFY(server.start());
        // The database the addresses of the exported list come from.
        const QString db = testsupport::createSchemaFile();
        const int n = testsupport::addDefinition(db, QStringLiteral("KVX_N"));
        const int e = testsupport::addDefinition(db, QStringLiteral("KVX_E"));
        // Ids start at 2 and follow placed, so ALFA is 2 and ZETA is 7; each id is also the house
        // number, which the exported CSV later shows.
        int id = 2;
        for (const Placed &p : placed) {
            // The customer flag is set for kinds 0 and 2 and the competitor flag for kinds 1 and
            // 2.
            testsupport::addPartner(db, id, QString::fromLatin1(p.code),
                                    QStringLiteral("Firma %1").arg(QString::fromLatin1(p.code)),
                                    "31-154", "Kraków", "Pawia", QString::number(id),
                                    p.kind != 1 ? 1 : 0, p.kind != 0 ? 1 : 0);
            testsupport::addAttribute(db, n, id, QString::number(p.lat));
            testsupport::addAttribute(db, e, id, QString::number(p.lng));
            ++id;
        }
        // The session's first connection reads this file; the exported list takes the partners'
        // addresses from it.
        session.ADConnection1()->setParams(testsupport::sqliteParams(db));

        view = new QWebEngineView;
        view->resize(900, 700);
        view->show();
        MapSettings s;
        // Tiles and geocoding come from the local test server.
        s.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.geocoderUrl = server.url();
        maptest::showMapPage(view, s);
        QVERIFY(maptest::mapPage());
        // One pin per placed partner, in order, so pin k is placed[k]; the kind is passed with it.
        for (const Placed &p : placed)
            maptest::runScript(codeAddress3Call(
                QStringLiteral("a"), QStringLiteral("x"), QString::number(p.lat, 'f', 6),
                QString::number(p.lng, 'f', 6), QString::number(p.kind), ColorToHtml(1)));
        maptest::mapPage()->flush();

        // The folder name has non-ASCII letters, and the first save must still write the file
        // there.
        areasPath = testsupport::tempDir() + QStringLiteral("/zespół/obszary.geojson");
        // Kraków lies inside Małopolska and has priority 1; Wschód lies beside Małopolska to the
        // east.
        initial = {
            square(QStringLiteral("Małopolska"), QStringLiteral("Anna Nowak"), 19, 50, 20, 51),
            square(QStringLiteral("Kraków"), QStringLiteral("Jan Kowalski"), 19.1, 50.1, 19.4, 50.4,
                   1),
            square(QStringLiteral("Wschód"), QStringLiteral("Ewa Wiśniewska"), 21, 50, 22, 51)};
        areas::TerritoryFile file(areasPath);
        QString error;
        QCOMPARE(file.save(initial, &error), areas::TerritoryFile::SaveResult::Saved);

        panel = new TerritoryPanel(session, areasPath);
        // Records each conflict question and answers with conflictAnswer: 1 reads the file again,
        // 0 overwrites it, 2 decides later.
        panel->askConflict = [this](const QString &text) {
            conflicts << text;
            return conflictAnswer;
        };
        panel->askSavePath = [this](const QString &, const QString &, const QString &) {
            return savePath;
        };
        // Every yes/no question is answered yes.
        panel->ask = [](const QString &) { return true; };
        panel->resize(700, 500);
        panel->show();
        panel->setMapPage(maptest::mapPage());
        QList<MapPartner> partners;
        int marker = 0;
        // Partner ids and pin indexes match the ones put on the map and into the database above.
        for (const Placed &p : placed)
            partners.append({QString::number(marker + 2), QString::fromLatin1(p.code),
                             QStringLiteral("Firma %1").arg(QString::fromLatin1(p.code)), p.kind,
                             marker++, p.lat, p.lng});
        // One partner without a pin is no partner of the counts.
        partners.append(
            {QStringLiteral("99"), QStringLiteral("BEZ"), QStringLiteral("Bez"), 0, -1, 0, 0});
        // countsByKind waits for the counts over these partners.
        panel->setPartners(partners);
    }

    void cleanupTestCase()
    {
        delete panel;
        delete view;
        ui::setSink(nullptr);
    }

    void countsByKind()
    {
        // Columns are name, person, the three kinds and the total; the partner without a pin is in
        // no row.
        QVERIFY(waitCounted());
        QCOMPARE(TerritoryMap(maptest::mapPage()).shownIds().size(), 3);
        QCOMPARE(panel->table()->rowCount(), 4);
        // Małopolska counts ALFA and ZETA, both kind 0; BETA and GAMMA lie inside it too, but they
        // count only for Kraków.
        QCOMPARE(rowTexts(0), (QStringList{"Małopolska", "Anna Nowak", "2", "0", "0", "2"}));
        QCOMPARE(rowTexts(1), (QStringList{"Kraków", "Jan Kowalski", "0", "1", "1", "2"}));
        QCOMPARE(rowTexts(2), (QStringList{"Wschód", "Ewa Wiśniewska", "1", "0", "0", "1"}));
        // The last row collects pins that lie in no area: only EPS, a competitor.
        QCOMPARE(rowTexts(3), (QStringList{"Poza obszarami", "", "0", "1", "0", "1"}));
        // The kinds the strip hides leave the totals.
        panel->setKindsShown({true, false, true});
        QCOMPARE(cell(1, 5), QStringLiteral("1"));
        QCOMPARE(cell(3, 5), QStringLiteral("0"));
        panel->setKindsShown({true, true, true});
        QVERIFY(sink.messages.isEmpty());
    }

    void clickShowsTheAreaAndFiltersTheMap_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("pins");
        // Pins 0 and 5 are ALFA and ZETA; BETA and GAMMA are not shown with the big area, since
        // they count for the small one.
        QTest::newRow("big one") << 0 << QList<int>{0, 5};
        QTest::newRow("small one over it") << 1 << QList<int>{1, 2};
        QTest::newRow("beside") << 2 << QList<int>{3};
        QTest::newRow("outside every area") << 3 << QList<int>{4};
    }
    void clickShowsTheAreaAndFiltersTheMap()
    {
        QFETCH(int, row);
        QFETCH(QList<int>, pins);
        panel->table()->selectRow(row);
        QCOMPARE(shownPins(), pins);
        // The outside row has no area, so only its pins are checked.
        if (row < 3) {
            const QString id = escape::scriptLiteral(initial[row].id);
            // Choosing a row fits the map to the whole area and marks that area as focused.
            QVERIFY(js(QStringLiteral("map.getBounds().contains(territoryById[%1].getBounds())")
                           .arg(id))
                        .toBool());
            QCOMPARE(js(QStringLiteral("territoryFocus")).toString(), initial[row].id);
        }
        // showAll brings back all six pins for the next row.
        panel->showAll();
        QCOMPARE(shownPins().size(), 6);
    }

    // An area clicked on the map is chosen in the panel.
    void clickOnTheMapChoosesTheRow()
    {
        // Clicks Wschód at a point inside it; the panel must select that row and filter the pins
        // to DELTA.
        maptest::runScript(QStringLiteral("territoryById[%1].fire('click',{latlng:L.latLng(51.5,"
                                          "21.5)})")
                               .arg(escape::scriptLiteral(initial[2].id)));
        QVERIFY(maptest::waitFor([this] {
            return !panel->table()->selectedItems().isEmpty() &&
                   panel->table()->selectedItems().first()->row() == 2;
        }));
        QCOMPARE(shownPins(), QList<int>{3});
        panel->showAll();
    }

    void drawnAreaIsSavedAndCounted()
    {
        // Checking the draw button turns editing on in the page.
        panel->drawButton()->setChecked(true);
        QVERIFY(js(QStringLiteral("territoryEditing")).toBool());
        js(QStringLiteral("void map.pm.enableDraw('Rectangle')"));
        // Two clicks draw a rectangle from 53.5,17.5 to 54.5,18.5, which contains EPS at
        // 54.0,18.0.
        maptest::runScript(QStringLiteral("map.fire('click',{latlng:L.latLng(53.5,17.5)});"
                                          "map.fire('click',{latlng:L.latLng(54.5,18.5)})"));
        // The area is added to the book and saved to the file under the default name Obszar 4.
        QVERIFY(maptest::waitFor([this] { return panel->book().territories().size() == 4; }));
        QVERIFY(waitCounted());
        QCOMPARE(readAreas(areasPath).size(), 4);
        QCOMPARE(readAreas(areasPath).last().name, QStringLiteral("Obszar 4"));
        QCOMPARE(rowTexts(3).mid(0, 1), QStringList{"Obszar 4"});
        // EPS moves from the outside row into the new area, so the outside row, now row 4, counts
        // 0.
        QCOMPARE(cell(3, 5), QStringLiteral("1")); // EPS is in it now
        QCOMPARE(cell(4, 5), QStringLiteral("0"));
        QCOMPARE(TerritoryMap(maptest::mapPage()).shownIds().size(), 4);
        // The new one is chosen, for its name and person.
        QCOMPARE(panel->table()->selectedItems().first()->row(), 3);
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("TerritoryName"));
        auto *person = panel->findChild<QLineEdit *>(QStringLiteral("TerritoryPerson"));
        // Each edit is saved on editingFinished, which the test emits itself because setText does
        // not emit it.
        name->setText(QStringLiteral("Pomorze"));
        emit name->editingFinished();
        person->setText(QStringLiteral("Piotr Zieliński"));
        emit person->editingFinished();
        const QList<areas::Territory> saved = readAreas(areasPath);
        QCOMPARE(saved.last().name, QStringLiteral("Pomorze"));
        QCOMPARE(saved.last().person, QStringLiteral("Piotr Zieliński"));
        // The area's tooltip on the map follows the new name.
        QVERIFY(js(QStringLiteral("territoryById[%1].getTooltip().getContent().textContent")
                       .arg(escape::scriptLiteral(saved.last().id)))
                    .toString()
                    .startsWith(QStringLiteral("Pomorze")));
        // Unchecking the button ends editing in the page.
        panel->drawButton()->setChecked(false);
        QVERIFY(!js(QStringLiteral("territoryEditing")).toBool());
    }

    void listExported()
    {
        QVERIFY(waitCounted());
        savePath = testsupport::tempDir() + QStringLiteral("/krakow.csv");
        // Index 1 exports only Kraków: BETA and GAMMA with their kind names, their addresses from
        // the database and six-decimal coordinates.
        QVERIFY(panel->exportList(savePath, 1));
        // The first three bytes are skipped before decoding; lines end with CR LF.
        const QStringList lines = QString::fromUtf8(readFile(savePath).mid(3))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{
                            "Obszar;Osoba;Kod;Nazwa;Adres;Rodzaj;Szerokość;Długość",
                            "Kraków;Jan Kowalski;BETA;Firma BETA;31-154, Pawia 3, Kraków;"
                            "Konkurencja;50.200000;19.200000",
                            "Kraków;Jan Kowalski;GAMMA;Firma GAMMA;31-154, Pawia 4, Kraków;"
                            "Konkurencja/Odbiorca;50.300000;19.300000",
                        }));
        // All areas, the kinds shown only, as GeoJSON.
        panel->setKindsShown({true, false, false});
        const QString geojson = testsupport::tempDir() + QStringLiteral("/wszystkie.geojson");
        QVERIFY(panel->exportList(geojson));
        // With only kind 0 shown there are three features, ALFA, DELTA and ZETA, one per partner
        // and not one per area.
        QCOMPARE(QJsonDocument::fromJson(readFile(geojson))["features"].toArray().size(), 3);
        // All kinds are shown again for the slots that follow.
        panel->setKindsShown({true, true, true});
    }

    void fileChangedBySomeoneElse_data()
    {
        QTest::addColumn<int>("answer");
        // Answers in run order: read the file again, overwrite it, decide later.
        QTest::newRow("read again") << 1;
        QTest::newRow("overwrite") << 0;
        QTest::newRow("later") << 2;
    }
    void fileChangedBySomeoneElse()
    {
        QFETCH(int, answer);
        conflicts.clear();
        conflictAnswer = answer;
        // Someone else's file: two areas of theirs.
        const QList<areas::Territory> theirs = {
            square(QStringLiteral("Ich 1"), QString(), 0, 0, 1, 1),
            square(QStringLiteral("Ich 2"), QString(), 2, 2, 3, 3)};
        // The file is replaced behind the panel's back, so the panel's next save finds it changed.
        QFile f(areasPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(areas::territoriesJson(theirs));
        f.close();
        const int before = int(panel->book().territories().size());
        // A change here: the first area gets a higher priority.
        panel->table()->selectRow(0);
        auto *priority = panel->findChild<QDoubleSpinBox *>(QStringLiteral("TerritoryPriority"));
        priority->setValue(priority->value() + 5);
        // editingFinished saves, which asks exactly once with the file's native path in the
        // question.
        emit priority->editingFinished();
        QCOMPARE(conflicts.size(), 1);
        QVERIFY(conflicts.first().contains(QDir::toNativeSeparators(areasPath)));
        const QList<areas::Territory> onDisk = readAreas(areasPath);
        // Read again: the book and the map take the two foreign areas; the initial three are then
        // written back with the third save argument set and reloaded, so the next rows start from
        // them.
        if (answer == 1) {
            QCOMPARE(onDisk.size(), 2);
            QCOMPARE(panel->book().territories().size(), 2);
            QCOMPARE(panel->book().territories()[0].name, QStringLiteral("Ich 1"));
            QCOMPARE(TerritoryMap(maptest::mapPage()).shownIds().size(), 2);
            // Back to ours for the next rows.
            areas::TerritoryFile file(areasPath);
            QString error;
            QCOMPARE(file.save(initial, &error, true), areas::TerritoryFile::SaveResult::Saved);
            QVERIFY(panel->reload());
        } else if (answer == 0) {
            // Overwrite: the panel's areas replace the file's, the raised priority included.
            QCOMPARE(onDisk.size(), before);
            QCOMPARE(onDisk[0].priority, panel->book().territories()[0].priority);
        } else {
            // Kept here, not written; said in the panel.
            QCOMPARE(onDisk.size(), 2);
            // The book stays modified and the status label says the changes are unsaved.
            QVERIFY(panel->book().modified());
            QVERIFY(panel->findChild<QLabel *>(QStringLiteral("TerritoryStatus"))
                        ->text()
                        .contains(QStringLiteral("niezapisane")));
        }
        // Counting must settle again before the next row starts.
        QVERIFY(waitCounted());
    }

    void removedOnTheMap()
    {
        // After "later" the changes are still unsaved: the next change asks again.
        conflictAnswer = 0;
        conflicts.clear();
        // Reloading brings the book back in line with the file, so the removal below saves without
        // asking and the conflict list stays empty.
        QVERIFY(panel->reload());
        const int before = int(panel->book().territories().size());
        const QString id = panel->book().territories().last().id;
        // Removal needs editing on; in removal mode a click on the last area deletes it.
        panel->drawButton()->setChecked(true);
        js(QStringLiteral("void map.pm.enableGlobalRemovalMode()"));
        maptest::runScript(
            QStringLiteral("territoryById[%1].fire('click',{latlng:L.latLng(50.5,21.5)})")
                .arg(escape::scriptLiteral(id)));
        QVERIFY(maptest::waitFor(
            [this, before] { return panel->book().territories().size() == before - 1; }));
        js(QStringLiteral("void map.pm.disableGlobalRemovalMode()"));
        panel->drawButton()->setChecked(false);
        // The file holds one area fewer as well.
        QCOMPARE(readAreas(areasPath).size(), before - 1);
        QVERIFY(conflicts.isEmpty());
        QVERIFY(waitCounted());
    }

    void importedAreas()
    {
        const QString path = testsupport::tempDir() + QStringLiteral("/gminy.geojson");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A closed triangle from 17,53 via 19,53 to 19,55, in longitude-latitude order.
        const QJsonObject polygon{
            {"type", "Polygon"},
            {"coordinates", QJsonArray{QJsonArray{QJsonArray{17, 53}, QJsonArray{19, 53},
                                                  QJsonArray{19, 55}, QJsonArray{17, 53}}}}};
        // One feature whose JPT_NAZWA_ property carries its name.
        f.write(QJsonDocument(
                    QJsonObject{
                        {"type", "FeatureCollection"},
                        {"features", QJsonArray{QJsonObject{
                                         {"type", "Feature"},
                                         {"geometry", polygon},
                                         {"properties", QJsonObject{{"JPT_NAZWA_", "Gdańsk"}}}}}}})
                    .toJson());
        f.close();
        const int before = int(panel->book().territories().size());
        // The property named here becomes the area's name; the area is appended, saved last and
        // shown on the map.
        QVERIFY(panel->importAreas(path, QStringLiteral("JPT_NAZWA_")));
        QCOMPARE(panel->book().territories().size(), before + 1);
        QCOMPARE(readAreas(areasPath).last().name, QStringLiteral("Gdańsk"));
        QVERIFY(waitCounted());
        QCOMPARE(TerritoryMap(maptest::mapPage()).shownIds().size(), before + 1);
    }
};

MAP_TEST_MAIN(TestTerritoryPanel)
#include "test_territorypanel.moc"
