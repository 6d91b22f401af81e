// Clustering engines compared on the same markers in the real page, each
// with the kind mix of its clusters and the cluster put on a member: the
// page's own grid clusterer (markers.js) and the supercluster library
// (npm, a development dependency, read from node_modules here only). For each:
// the first view of Poland at zoom 7 from nothing (index built and drawn),
// a pan, a zoom to street level and back. Run by hand:
//   build/bench/bench_clustering [COUNT ...]   (default: 10000 100000)

#include "map/MapBridge.h"
#include "map/ScriptText.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "text/Escape.h"

#include <QFile>
#include <QWebEngineView>
#include <cstdio>

using namespace webmap;

namespace
{
// The same pseudo-random partners as bench_markers, put inside the page.
const char *const putMarkers =
    "(function(n){ClearMarkers();var s=12345;"
    "function r(){s=(Math.imul(s,1103515245)+12345)>>>0;return (s>>>8)&0xFFFF;}"
    "for(var i=0;i<n;i++)codeAddress3('\"a\"','Kontrahent:<BR>(K'+i+') Firma '+i,"
    "(49.1+r()/65535*5.6).toFixed(6),(14.2+r()/65535*9.8).toFixed(6),String(i%3),'#010000');"
    "return placeMarkersNow();})(%1)";

// Each engine answers [first view, pan, zoom to 12, back to 7] in ms, and
// the number of things drawn in the first view.
const char *const gridRun =
    "(function(){map.setView([52,19.5],7,{animate:false});"
    "markerLayer.clearLayers();drawn=new Map();gridLevels=[];"
    "var t0=performance.now();drawView();var t1=performance.now();var shown=drawn.size;"
    "map.panBy([300,200],{animate:false});var t2=performance.now();"
    "map.setView([52.2,21.0],12,{animate:false});var t3=performance.now();"
    "map.setView([52,19.5],7,{animate:false});var t4=performance.now();"
    "return [t1-t0,t2-t1,t3-t2,t4-t3,shown];})()";

// The same features from supercluster: the kind counts through its
// map/reduce, the ring drawn from them, and the cluster put on the member
// nearest to the members' centroid (its leaves, for the clusters drawn).
const char *const superclusterRun =
    "(function(){map.setView([52,19.5],7,{animate:false});"
    "map.off('moveend',drawView);markerLayer.clearLayers();drawn=new Map();gridLevels=[];"
    "var layer=L.featureGroup().addTo(map),sc=null,shown=0;"
    "function nearest(c){var leaves=sc.getLeaves(c.properties.cluster_id,Infinity),sx=0,sy=0,i;"
    "for(i=0;i<leaves.length;i++){var q=leaves[i].geometry.coordinates;sx+=worldX(q[0]);"
    "sy+=worldY(q[1]);}sx/=leaves.length;sy/=leaves.length;var best=null,bd=Infinity;"
    "for(i=0;i<leaves.length;i++){var q=leaves[i].geometry.coordinates,dx=worldX(q[0])-sx,"
    "dy=worldY(q[1])-sy,d=dx*dx+dy*dy;if(d<bd){bd=d;best=q;}}return best;}"
    "function draw(){layer.clearLayers();var b=map.getBounds().pad(viewPadding);"
    "var cs=sc.getClusters([b.getWest(),b.getSouth(),b.getEast(),b.getNorth()],"
    "Math.round(map.getZoom()));shown=cs.length;"
    "for(var i=0;i<cs.length;i++){var c=cs[i],p=c.geometry.coordinates,o=c.properties;"
    "if(o.cluster){var at=nearest(c);layer.addLayer(L.marker([at[1],at[0]],{icon:clusterIcon("
    "o.point_count,[o.k0,o.k1,o.k2,o.k3])}));}"
    "else layer.addLayer(L.marker([p[1],p[0]],{icon:codeIcons[o.code]}));}}"
    "map.on('moveend',draw);"
    "var t0=performance.now();var pts=new Array(markersArray.length);"
    "for(var i=0;i<markersArray.length;i++){var r=markersArray[i];pts[i]={type:'Feature',"
    "properties:{code:r.code,index:r.index},geometry:{type:'Point',coordinates:[r.lng,r.lat]}};}"
    // A radius of clusterPixels screen pixels on tiles of 256.
    "sc=new Supercluster({radius:clusterPixels*2,extent:512,maxZoom:clusterUpToZoom,"
    "map:function(p){var k=p.code>=3?3:p.code;return {k0:k===0?1:0,k1:k===1?1:0,k2:k===2?1:0,"
    "k3:k===3?1:0};},reduce:function(a,p){a.k0+=p.k0;a.k1+=p.k1;a.k2+=p.k2;a.k3+=p.k3;}})"
    ".load(pts);"
    "draw();var t1=performance.now();var first=shown;"
    "map.panBy([300,200],{animate:false});var t2=performance.now();"
    "map.setView([52.2,21.0],12,{animate:false});var t3=performance.now();"
    "map.setView([52,19.5],7,{animate:false});var t4=performance.now();"
    "map.off('moveend',draw);map.removeLayer(layer);map.on('moveend',drawView);drawView();"
    "return [t1-t0,t2-t1,t3-t2,t4-t3,first];})()";

void measure(int count)
{
    const int placed =
        maptest::mapPage()->evaluate(QString::fromLatin1(putMarkers).arg(count)).toInt();
    for (const auto &[name, script] :
         {std::pair<const char *, const char *>{"grid (markers.js)", gridRun},
          std::pair<const char *, const char *>{"supercluster 7.1.5", superclusterRun}}) {
        // The second of two rounds: the first warms the engine's code up.
        maptest::mapPage()->evaluate(QString::fromLatin1(script));
        const QVariantList t = maptest::mapPage()->evaluate(QString::fromLatin1(script)).toList();
        std::printf("%7d markers, %-20s first view %7.1f ms (%d drawn), pan %6.1f ms, "
                    "zoom to 12 %6.1f ms, back to 7 %6.1f ms\n",
                    placed, name, t.value(0).toDouble(), t.value(4).toInt(), t.value(1).toDouble(),
                    t.value(2).toDouble(), t.value(3).toDouble());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    maptest::prepareWebEngine();
    QApplication app(argc, argv);
    testsupport::GeocoderServer server;
    if (!server.start())
        return 1;
    QWebEngineView view;
    view.resize(1280, 800);
    view.show();
    MapSettings settings;
    settings.tileUrl = QStringLiteral("offline");
    settings.geocoderUrl = server.url();
    maptest::showMapPage(&view, settings);
    maptest::mapPage()->flush();
    QFile library(QStringLiteral(ZORVIK_NODE_MODULES "/supercluster/dist/supercluster.min.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "supercluster is missing: run scripts/setup.sh\n");
        return 1;
    }
    // An expression, as every call to the page is: the library runs inside an
    // indirect eval, which defines it globally.
    try {
        maptest::mapPage()->evaluate(
            QStringLiteral("(0,eval)(%1),typeof Supercluster")
                .arg(escape::scriptLiteral(QString::fromUtf8(library.readAll()),
                                           QLatin1Char('\''))));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {10000, 100000};
    try {
        for (int n : counts)
            if (n > 0)
                measure(n);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
