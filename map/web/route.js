// ---- Visit route ---------------------------------------------------------------
// The plan of the "Trasa" panel drawn over the pins: a line per day in its own
// colour (the road's course when the routing service gave it, else straight
// from stop to stop), numbered stop labels in visit order, the start marked.
// No partner text goes into markup: the codes travel as marker titles.
var routeLayer = null;
var routeColours = ['#1f6fd0', '#d0421f', '#1f9d4a', '#8a3fd0', '#d08a1f', '#1fa3b0', '#b01f7a'];

function routeLabel(text, colour, square) {
  return L.divIcon({
    className: 'zk-route-stop',
    html: '<span style="background:' + colour + (square ? ';border-radius:3px' : '') + '">' +
          text + '</span>',
    iconSize: [22, 22], iconAnchor: [11, 11]
  });
}

// plan: {start: [lat, lng], end: [lat, lng] or null, fit: bool,
//        days: [{line: [[lat, lng], ...], stops: [[lat, lng, code], ...]}]}
// Returns the number of stops drawn.
function showRoute(plan) {
  clearRoute();
  if (!map || !plan || !plan.days) return 0;
  routeLayer = L.layerGroup().addTo(map);
  var bounds = [];
  var count = 0;
  plan.days.forEach(function (day, d) {
    var colour = routeColours[d % routeColours.length];
    if (day.line && day.line.length > 1)
      L.polyline(day.line, { color: colour, weight: 4, opacity: 0.8, interactive: false })
        .addTo(routeLayer);
    day.stops.forEach(function (s, k) {
      L.marker([s[0], s[1]], { icon: routeLabel(String(k + 1), colour, false), title: String(s[2]),
                               keyboard: false, zIndexOffset: 2000 }).addTo(routeLayer);
      bounds.push([s[0], s[1]]);
      count++;
    });
  });
  if (plan.start) {
    L.marker(plan.start, { icon: routeLabel('S', '#333333', true), title: 'Start',
                           keyboard: false, zIndexOffset: 2100 }).addTo(routeLayer);
    bounds.push(plan.start);
  }
  if (plan.end) {
    L.marker(plan.end, { icon: routeLabel('K', '#333333', true), title: 'Koniec',
                         keyboard: false, zIndexOffset: 2100 }).addTo(routeLayer);
    bounds.push(plan.end);
  }
  if (plan.fit && bounds.length > 0)
    programMove(function () { map.fitBounds(bounds, { padding: [30, 30], animate: false, maxZoom: 15 }); });
  return count;
}

function clearRoute() {
  if (routeLayer) { map.removeLayer(routeLayer); routeLayer = null; }
}

// The number of stop labels drawn now (for the tests).
function routeStopCount() {
  if (!routeLayer) return 0;
  var n = 0;
  routeLayer.eachLayer(function (l) { if (l instanceof L.Marker && l.options.title !== 'Start' &&
                                          l.options.title !== 'Koniec') n++; });
  return n;
}

// A right click on a pin goes to the program (which offers "Dodaj do
// trasy"), not to the map's menu.
function onMarkerContextMenu(e) {
  var r = e.layer && e.layer.zkRecord;
  if (!r) return;
  L.DomEvent.stopPropagation(e);
  if (pageBridge && pageBridge.markerContextMenu) pageBridge.markerContextMenu(r.index);
}

var initializeBeforeRoute = initialize;
initialize = function () {
  initializeBeforeRoute();
  markerLayer.on('contextmenu', onMarkerContextMenu);
};
