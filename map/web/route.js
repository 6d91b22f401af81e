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

// ---- Pins picked by a drawn shape ------------------------------------------------
// A rectangle (press, drag, release) or a free-hand lasso around pins: every
// partner pin inside that the kind filters show goes to the program. Esc
// cancels; the map does not pan while the shape is drawn.
var shapeSelection = null;

function startShapeSelection(mode) {
  endShapeSelection();
  if (!map) return false;
  shapeSelection = { lasso: mode === 'lasso', points: [], shape: null };
  map.dragging.disable();
  map.getContainer().style.cursor = 'crosshair';
  map.on('mousedown', onShapeDown);
  map.on('mousemove', onShapeMove);
  map.on('mouseup', onShapeUp);
  document.addEventListener('keydown', onShapeKey, true);
  return true;
}

function endShapeSelection() {
  if (!shapeSelection) return;
  if (shapeSelection.shape) map.removeLayer(shapeSelection.shape);
  shapeSelection = null;
  map.dragging.enable();
  map.getContainer().style.cursor = '';
  map.off('mousedown', onShapeDown);
  map.off('mousemove', onShapeMove);
  map.off('mouseup', onShapeUp);
  document.removeEventListener('keydown', onShapeKey, true);
}

function reportSelection(indices, cancelled) {
  if (pageBridge && pageBridge.selectionEnded) pageBridge.selectionEnded(indices, cancelled);
}

function cancelShapeSelection() {
  if (!shapeSelection) return;
  endShapeSelection();
  reportSelection([], true);
}

function onShapeKey(e) {
  if (e.key === 'Escape' || e.key === 'Esc') { e.preventDefault(); cancelShapeSelection(); }
}

function onShapeDown(e) {
  var s = shapeSelection;
  s.points = [e.latlng];
  var style = { color: '#1e6fd9', weight: 2, fillOpacity: 0.08, interactive: false };
  s.shape = s.lasso ? L.polygon([e.latlng], style).addTo(map)
                    : L.rectangle(L.latLngBounds(e.latlng, e.latlng), style).addTo(map);
}

function onShapeMove(e) {
  var s = shapeSelection;
  if (!s || !s.shape) return;
  if (s.lasso) {
    s.points.push(e.latlng);
    s.shape.setLatLngs(s.points);
  } else {
    s.points[1] = e.latlng;
    s.shape.setBounds(L.latLngBounds(s.points[0], e.latlng));
  }
}

function onShapeUp(e) {
  var s = shapeSelection;
  if (!s || !s.shape) return;
  var polygon;
  if (s.lasso) {
    polygon = s.points.map(function (p) { return [p.lat, p.lng]; });
  } else {
    var b = L.latLngBounds(s.points[0], e.latlng);
    polygon = [[b.getSouth(), b.getWest()], [b.getNorth(), b.getWest()],
               [b.getNorth(), b.getEast()], [b.getSouth(), b.getEast()]];
  }
  finishShapeSelection(polygon);
}

// Whether the point lies inside the polygon ([[lat, lng], ...]; the crossing
// rule on the plane of degrees, fine for the span of a drawn shape).
function insidePolygon(lat, lng, polygon) {
  var inside = false;
  for (var i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    var a = polygon[i], b = polygon[j];
    if ((a[0] > lat) !== (b[0] > lat) &&
        lng < (b[1] - a[1]) * (lat - a[0]) / (b[0] - a[0]) + a[1]) inside = !inside;
  }
  return inside;
}

// The indices of the partner pins shown inside the polygon.
function markersInPolygon(polygon) {
  refreshMarkers();
  var found = [];
  if (!polygon || polygon.length < 3) return found;
  for (var i = 0; i < markersArray.length; i++) {
    var r = markersArray[i];
    if (r.code < 3 && markerShown(r) && insidePolygon(r.lat, r.lng, polygon)) found.push(r.index);
  }
  return found;
}

function finishShapeSelection(polygon) {
  var found = markersInPolygon(polygon);
  endShapeSelection();
  reportSelection(found, false);
  return found.length;
}
