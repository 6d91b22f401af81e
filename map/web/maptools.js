// ---- Map tools: pin kinds shown, partner lookup -----------------------------
// The tool strip above the map hides and shows the partners' pins by kind
// (marker code 0 customer, 1 competitor, 2 both) and brings one placed
// partner into view. Hidden pins are left out of the clusters too, so a
// cluster counts only what could be seen on its own. The offices (codes 3
// and 4) always show.
var hiddenKinds = [false, false, false, false, false];

// The info window remembers whose it is, so hiding a kind can close it.
var openInfoWindowOfRecord = openInfoWindow;
openInfoWindow = function (record) {
  openInfoWindowOfRecord(record);
  infowindow.zkRecord = record;
};

// Whether the recorded marker is drawn under the current choice of kinds
// and of the values coloured by.
function markerShown(record) {
  return !hiddenKinds[record.code] && !hiddenClasses[markerClass(record)];
}

function kindFilterOn() {
  return hiddenKinds[0] || hiddenKinds[1] || hiddenKinds[2];
}

// How many markers of each code are recorded (shown or not).
function kindCounts() {
  var counts = [0, 0, 0, 0, 0];
  for (var i = 0; i < markersArray.length; i++) counts[markersArray[i].code]++;
  return counts;
}

// Shows or hides the pins of one partner kind (0, 1 or 2); the view is drawn
// anew at once. Returns the counts of every kind.
function setKindShown(code, on) {
  code = Number(code);
  if (code !== 0 && code !== 1 && code !== 2) return kindCounts();
  var hide = !on;
  if (hiddenKinds[code] !== hide) {
    hiddenKinds[code] = hide;
    if (markerLayer) {
      var open = infowindow.isOpen() ? infowindow.zkRecord : null;
      if (open && !markerShown(open)) map.closePopup();
      // The grids hold only the shown markers: they are filled anew.
      redrawAllMarkers();
    }
  }
  return kindCounts();
}

// The recorded markers as [code, lat, lng] in the order they were put, for
// the program to tell which partner each one is.
function markerPositions() {
  var list = new Array(markersArray.length);
  for (var i = 0; i < markersArray.length; i++) {
    var r = markersArray[i];
    list[i] = [r.code, r.lat, r.lng];
  }
  return list;
}

// Centres the map on the index-th marker put, at street level, and opens
// its info window. False when there is no such marker or its kind is hidden.
function showMarker(index) {
  refreshMarkers();
  var r = markersArray[Number(index)];
  if (!r || !markerShown(r)) return false;
  programMove(function () {
    map.setView([r.lat, r.lng], Math.max(map.getZoom(), 15), { animate: false });
    openInfoWindow(r);
  });
  return true;
}

// Opens the index-th marker's info window where the map is: moved only when
// the marker lies outside the view (the list beside the map keeps its view).
// False when there is no such marker or it is hidden.
function openMarkerInfo(index) {
  refreshMarkers();
  var r = markersArray[Number(index)];
  if (!r || !markerShown(r)) return false;
  programMove(function () {
    if (!map.getBounds().contains([r.lat, r.lng])) map.panTo([r.lat, r.lng], { animate: false });
    openInfoWindow(r);
  });
  return true;
}

// ---- Correcting a partner's position -----------------------------------------
// In the correction mode the partners' pins can be dragged. Where a pin is
// let go is only reported to the program, which asks the user and answers
// with moveMarker(): the new place when it was stored, the old one otherwise.
var correctingPositions = false;

var pinMarkerPlain = pinMarker;
pinMarker = function (record) {
  var m = pinMarkerPlain(record);
  if (correctingPositions && record.code < 3) {
    m.options.draggable = true;
    m.options.autoPan = true;
    m.on('dragend', onPinDropped);
  }
  return m;
};

// Draws every marker afresh (the grids too), e.g. after positions changed.
function redrawAllMarkers() {
  if (!markerLayer) return;
  gridLevels = [];
  unspiderfy();
  markerLayer.clearLayers();
  drawn = new Map();
  drawView();
}

function setCorrectionMode(on) {
  on = !!on;
  if (on === correctingPositions) return;
  correctingPositions = on;
  redrawAllMarkers();
}

function onPinDropped(e) {
  var m = e.target, r = m.zkRecord, p = m.getLatLng();
  if (!r) return;
  // Beyond the poles or the date line: no position to store; the pin goes back.
  if (!(isFinite(p.lat) && isFinite(p.lng) && p.lat >= -90 && p.lat <= 90 && p.lng >= -180 && p.lng <= 180)) {
    m.setLatLng([r.lat, r.lng]);
    return;
  }
  notifyMarkerDragged(r.index, p.lat, p.lng);
}

// [code, lat, lng] of the index-th marker put, or null.
function markerPosition(index) {
  var r = markersArray[Number(index)];
  return r ? [r.code, r.lat, r.lng] : null;
}

// Puts the index-th marker at the position (a stored correction, or the
// old place after a refused or undone one).
function moveMarker(index, lat, lng) {
  var r = markersArray[Number(index)];
  lat = coordinate(lat);
  lng = coordinate(lng);
  if (!r || lat === null || lng === null) return false;
  r.lat = lat;
  r.lng = lng;
  r.x = worldX(lng);
  r.y = worldY(lat);
  if (infowindow.isOpen() && infowindow.zkRecord === r) infowindow.setLatLng([lat, lng]);
  redrawAllMarkers();
  return true;
}

// The origin line ("Po\u0142o\u017cenie: \u2026", HTML text) of marker `index`'s info
// window said anew after its position changed (a correction, its undo, a
// position geocoded again); an open window on it shows it at once. False
// when the marker has no such line.
function setMarkerOriginLine(index, line) {
  var r = markersArray[Number(index)];
  if (!r) return false;
  // The program's own line, the last: the partner's texts before it may hold
  // the same words.
  var info = r.info, at = info.lastIndexOf('<BR>Po\u0142o\u017cenie: ');
  if (at < 0) return false;
  at += 4;
  var end = info.indexOf('<', at);
  r.infos = info.substring(0, at) + String(line) + (end < 0 ? '' : info.substring(end));
  r.infoLength = -1;
  if (infowindow.isOpen() && infowindow.zkRecord === r) infowindow.setContent(r.info || '\u2026');
  return true;
}

// ---- Who is near -------------------------------------------------------------
// A right click on the map goes to the program (which offers its menu); the
// browser's own menu is not shown there.
function onMapContextMenu(e) {
  if (pageBridge && pageBridge.mapContextMenu) pageBridge.mapContextMenu(e.latlng.lat, e.latlng.lng);
}

var initializeMap = initialize;
initialize = function () {
  initializeMap();
  map.on('contextmenu', onMapContextMenu);
};

var nearbyCircle = null;

// Shows the circle of a "who is near" question (one at a time).
function showNearbyCircle(lat, lng, km) {
  clearNearbyCircle();
  nearbyCircle = L.circle([Number(lat), Number(lng)], {
    radius: Number(km) * 1000, color: '#1e6fd9', weight: 2, fillOpacity: 0.08, interactive: false
  }).addTo(map);
  programMove(function () { map.fitBounds(nearbyCircle.getBounds(), { animate: false }); });
}

function clearNearbyCircle() {
  if (nearbyCircle) { map.removeLayer(nearbyCircle); nearbyCircle = null; }
}

// ---- Exports -------------------------------------------------------------------
// The markers drawn under the current choice of kinds, as
// [index, code, lat, lng, info] in the order put.
function shownMarkers() {
  refreshMarkers();
  var list = [];
  for (var i = 0; i < markersArray.length; i++) {
    var r = markersArray[i];
    if (markerShown(r)) list.push([r.index, r.code, r.lat, r.lng, String(r.info)]);
  }
  return list;
}

// ---- Density of customers ------------------------------------------------------
// A heat map of the customers' pins (customers, and competitors that are
// customers too) of the kinds shown, over the pins.
var heatLayer = null;

function heatPoints() {
  var points = [];
  for (var i = 0; i < markersArray.length; i++) {
    var r = markersArray[i];
    if ((r.code === 0 || r.code === 2) && markerShown(r)) points.push([r.lat, r.lng, 1]);
  }
  return points;
}

// Shows or hides the heat map; returns the number of customers in it.
function setHeatMap(on) {
  refreshMarkers();
  if (heatLayer) { map.removeLayer(heatLayer); heatLayer = null; }
  if (!on) return 0;
  var points = heatPoints();
  heatLayer = L.heatLayer(points, { radius: 25, blur: 20, minOpacity: 0.3, maxZoom: 12 }).addTo(map);
  return points.length;
}

// ---- The offline basemap -----------------------------------------------------------
// When map tiles cannot be had (no network, a server that refuses them) the
// map shows the country outlines that come with the program instead of an
// empty grey plane, with a small note. TileUrl=offline chooses them at once.
var baseTiles = null;
var offlineBasemap = null;
var tilesLoaded = 0, tilesFailed = 0;
var offlineAfterFailures = 4;

function loadPageScript(src, done) {
  var s = document.createElement('script');
  s.src = src;
  s.onload = done;
  document.head.appendChild(s);
}

// The tiles that failed stay: a broken tile shows nothing (Leaflet gives it an
// empty alt text), the attribution stays, and tiles that come later cover the
// outlines. Chosen deliberately, no tiles are asked for at all.
function showOfflineBasemap(chosen) {
  if (offlineBasemap || !map) return;
  offlineBasemap = 'loading';
  if (chosen && baseTiles) { map.removeLayer(baseTiles); }
  var note = L.control({ position: 'bottomright' });
  note.onAdd = function () {
    var div = L.DomUtil.create('div', 'zk-offline-note');
    div.textContent = 'Mapa bez połączenia';
    return div;
  };
  note.addTo(map);
  map.getContainer().classList.add('zk-offline');
  loadPageScript('topojson/topojson-client.min.js', function () {
    loadPageScript('world/countries.js', function () {
      var pane = map.createPane('zkOutlines');
      pane.style.zIndex = 150;
      var countries = topojson.feature(worldCountries, worldCountries.objects.countries);
      offlineBasemap = L.geoJSON(countries, {
        pane: 'zkOutlines', interactive: false,
        style: { color: '#7d8a96', weight: 1, fillColor: '#f4f1ea', fillOpacity: 1 }
      }).addTo(map);
    });
  });
}

function offlineBasemapShown() {
  return offlineBasemap !== null && offlineBasemap !== 'loading';
}

var initializeTiles = initialize;
initialize = function () {
  initializeTiles();
  map.eachLayer(function (l) { if (!baseTiles && l instanceof L.TileLayer) baseTiles = l; });
  if (mapSettings.tileUrl === 'offline') { showOfflineBasemap(true); return; }
  if (!baseTiles) return;
  baseTiles.on('tileload', function () { tilesLoaded++; });
  baseTiles.on('tileerror', function () {
    tilesFailed++;
    if (tilesLoaded === 0 && tilesFailed >= offlineAfterFailures) showOfflineBasemap(false);
  });
};

// ---- Colouring by a partner field --------------------------------------------
// The program may colour the partners' pins by a field of theirs (a group, an
// attribute, the city): it names up to ten values and "inne" with their
// colours, and the class of every marker by its index. The pins, the
// clusters' rings and the hover texts take these colours; the offices keep
// their pictures and a class of their own. A class can be hidden like a kind.
var kindColourClasses = colourClasses;
var markerValueClasses = null;   // marker index -> class, while coloured by a field
var hiddenClasses = [];
var classPinIcons = [];

function valueClass(record) {
  if (record.code >= 3) return officeClass;
  var k = record.index < markerValueClasses.length ? markerValueClasses[record.index] : -1;
  // A marker the program gave no class counts with the last one ("inne").
  return k >= 0 && k < officeClass ? k : officeClass - 1;
}

function safeColour(colour) {
  return /^#[0-9a-fA-F]{6}$/.test(String(colour)) ? String(colour) : '#9e9e9e';
}

// A darker shade of a colour for the pin's outline.
function darker(colour) {
  var n = parseInt(colour.substring(1), 16);
  var part = function (shift) { return Math.round(((n >> shift) & 255) * 0.6); };
  return 'rgb(' + part(16) + ',' + part(8) + ',' + part(0) + ')';
}

function classPinIcon(k) {
  if (!classPinIcons[k]) {
    var fill = colourClasses[k].colour, line = darker(fill);
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="37" viewBox="0 0 32 37">' +
      '<path d="M16 36.5 C13.5 29 5 22.5 5 13.5 A11 11 0 1 1 27 13.5 C27 22.5 18.5 29 16 36.5 Z" fill="' +
      fill + '" stroke="' + line + '" stroke-width="1.5" stroke-linejoin="round"/>' +
      '<path d="M9.5 9.5 A8 8 0 0 1 16 5.5" fill="none" stroke="#ffffff" stroke-opacity="0.55" ' +
      'stroke-width="2" stroke-linecap="round"/>' +
      '<circle cx="16" cy="13.5" r="4.2" fill="#ffffff" stroke="' + line + '" stroke-width="1"/></svg>';
    classPinIcons[k] = L.icon({ iconUrl: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg),
                                iconSize: [32, 37], iconAnchor: [16, 37], popupAnchor: [0, -37] });
  }
  return classPinIcons[k];
}

var pinIconOfKind = pinIcon;
pinIcon = function (record) {
  return markerValueClasses && record.code < 3 ? classPinIcon(markerClass(record)) : pinIconOfKind(record);
};

// How many markers of each class are placed, of the kinds shown (hidden
// classes included).
function classCounts() {
  var counts = new Array(colourClasses.length).fill(0);
  for (var i = 0; i < markersArray.length; i++) {
    var r = markersArray[i];
    if (!hiddenKinds[r.code]) counts[markerClass(r)]++;
  }
  return counts;
}

// Colours the pins by a field: labels and colours of the classes, and each
// marker's class by its index (-1: none). No labels: by kind again. Every
// class is shown afterwards. Returns the counts of classCounts().
function setColouring(labels, colours, classes) {
  if (!labels || labels.length === 0) {
    colourClasses = kindColourClasses;
    officeClass = 3;
    markerValueClasses = null;
    markerClass = kindClass;
  } else {
    colourClasses = [];
    for (var k = 0; k < labels.length; k++)
      colourClasses.push({ label: String(labels[k]), colour: safeColour(colours[k]) });
    colourClasses.push({ label: 'Biura', colour: '#2f5f8f' });
    officeClass = labels.length;
    markerValueClasses = Int16Array.from(classes || []);
    markerClass = valueClass;
  }
  hiddenClasses = [];
  classPinIcons = [];
  redrawAllMarkers();
  return classCounts();
}

// Shows or hides the markers of one class; returns classCounts().
function setClassShown(k, on) {
  k = Number(k);
  if (k >= 0 && k < colourClasses.length && !!hiddenClasses[k] === !!on) {
    hiddenClasses[k] = !on;
    var open = infowindow.isOpen() ? infowindow.zkRecord : null;
    if (open && !markerShown(open)) map.closePopup();
    redrawAllMarkers();
  }
  return classCounts();
}

// ---- The view, for the list beside the map ---------------------------------
// After the view settles (a short pause after the last move) its bounds go
// to the program, which lists the partners inside.
var viewReportTimer = null;
var viewReportMs = 150;

function reportView() {
  viewReportTimer = null;
  if (!pageBridge || !pageBridge.viewChanged || !map) return;
  var size = map.getSize();
  if (size.x <= 0 || size.y <= 0) return;
  var b = map.getBounds();
  pageBridge.viewChanged(b.getSouth(), b.getWest(), b.getNorth(), b.getEast());
}

function noteViewMoved() {
  if (viewReportTimer !== null) clearTimeout(viewReportTimer);
  viewReportTimer = setTimeout(reportView, viewReportMs);
}

// The view's bounds now: [south, west, north, east].
function viewBounds() {
  var b = map.getBounds();
  return [b.getSouth(), b.getWest(), b.getNorth(), b.getEast()];
}

var initializeViewReports = initialize;
initialize = function () {
  initializeViewReports();
  map.on('moveend', noteViewMoved);
};

// ---- Pins chosen in the list ---------------------------------------------------
// The markers chosen in the list beside the map are ringed wherever they are
// drawn: on their own pins, or as a mark on the cluster that holds them.
var highlightLayer = null;
var highlighted = [];

function drawHighlights() {
  if (!map) return;
  if (highlightLayer) highlightLayer.clearLayers();
  else highlightLayer = L.layerGroup().addTo(map);
  for (var i = 0; i < highlighted.length; i++) {
    var r = markersArray[highlighted[i]];
    if (!r || !markerShown(r)) continue;
    highlightLayer.addLayer(L.circleMarker([r.lat, r.lng], {
      radius: 14, color: '#00e5ff', weight: 4, opacity: 0.95, fill: false, interactive: false,
      className: 'zk-highlight'
    }));
  }
}

// Rings the markers of these indexes (none: no ring); returns how many are shown.
function highlightMarkers(indexes) {
  highlighted = (indexes || []).map(Number).filter(function (i) { return i >= 0 && i < markersArray.length; });
  drawHighlights();
  return highlightLayer ? highlightLayer.getLayers().length : 0;
}

// The rings follow the pins when kinds or values are hidden or shown.
var redrawAllMarkersWithoutRings = redrawAllMarkers;
redrawAllMarkers = function () {
  redrawAllMarkersWithoutRings();
  if (highlighted.length > 0) drawHighlights();
};

// A new run numbers its markers afresh: the colours by value, the hidden
// values and the ringed pins of the last one go.
var clearMarkersOfRun = ClearMarkers;
ClearMarkers = function () {
  highlighted = [];
  if (highlightLayer) highlightLayer.clearLayers();
  colourClasses = kindColourClasses;
  officeClass = 3;
  markerValueClasses = null;
  markerClass = kindClass;
  hiddenClasses = [];
  classPinIcons = [];
  clearMarkersOfRun();
};

// ---- Placing a partner by hand, proposals of a new position ------------------
// Temporary marks of the placing panel and of the review's proposals: the
// geocoder's numbered candidates, the point proposed, and an old position
// beside a new one with a line between them. Only numbers come in.
var placingLayer = null;
var placingProposal = null;

function placingGroup() {
  if (!placingLayer) placingLayer = L.layerGroup().addTo(map);
  return placingLayer;
}

function placingNumberIcon(n) {
  return L.divIcon({ className: 'zk-candidate', html: String(Number(n)), iconSize: [24, 24],
                     iconAnchor: [12, 12] });
}

// The candidates as [[lat, lng], ...], numbered from 1; a click on one
// reports its point as a click on the map does. The view takes them all in,
// `rightPx` (the placing window beside them) left free on the right.
function showPlacingCandidates(points, rightPx) {
  var right = Math.max(40, Number(rightPx) || 0);
  clearPlacing();
  var group = placingGroup();
  var bounds = [];
  points.forEach(function (p, i) {
    var lat = Number(p[0]), lng = Number(p[1]);
    if (!isFinite(lat) || !isFinite(lng)) return;
    var m = L.marker([lat, lng], { icon: placingNumberIcon(i + 1), zIndexOffset: 1000,
                                   keyboard: false });
    m.on('click', function () { if (pageBridge) pageBridge.pointPicked(lat, lng); });
    m.addTo(group);
    bounds.push([lat, lng]);
  });
  if (bounds.length == 1)
    programMove(function () { map.setView(bounds[0], Math.max(map.getZoom(), 15), { animate: false }); });
  else if (bounds.length > 1)
    programMove(function () {
      map.fitBounds(bounds, { paddingTopLeft: [40, 40], paddingBottomRight: [right, 40], maxZoom: 16,
                              animate: false });
    });
  return bounds.length;
}

// The one point proposed (a new call moves it); brought into view.
function showPlacingProposal(lat, lng) {
  lat = Number(lat); lng = Number(lng);
  if (!isFinite(lat) || !isFinite(lng)) return false;
  if (placingProposal) placingGroup().removeLayer(placingProposal);
  placingProposal = L.marker([lat, lng], {
    icon: L.divIcon({ className: 'zk-proposal', iconSize: [36, 36], iconAnchor: [18, 18] }),
    zIndexOffset: 2000, interactive: false, keyboard: false }).addTo(placingGroup());
  if (!map.getBounds().contains([lat, lng]))
    programMove(function () { map.panTo([lat, lng], { animate: false }); });
  return true;
}

// A position found afresh beside the stored one: the old as a grey hollow
// ring, the new one highlighted, a dashed line between; both in view, in
// the part of the map the margins (pixels: top, right, bottom, left; a
// window over the map) leave free.
function showPositionProposal(oldLat, oldLng, newLat, newLng, top, right, bottom, left) {
  clearPlacing();
  var a = [Number(oldLat), Number(oldLng)], b = [Number(newLat), Number(newLng)];
  if (!isFinite(a[0]) || !isFinite(a[1]) || !isFinite(b[0]) || !isFinite(b[1])) return false;
  var group = placingGroup();
  L.polyline([a, b], { color: '#555555', weight: 2, dashArray: '6 6', interactive: false }).addTo(group);
  L.circleMarker(a, { radius: 11, color: '#707070', weight: 3, fill: false, interactive: false })
    .addTo(group);
  showPlacingProposal(b[0], b[1]);
  var pad = function (v) { return 60 + Math.max(0, Number(v) || 0); };
  programMove(function () {
    map.fitBounds([a, b], { paddingTopLeft: [pad(left), pad(top)], paddingBottomRight: [pad(right), pad(bottom)],
                            maxZoom: 16, animate: false });
  });
  return true;
}

function clearPlacing() {
  if (placingLayer) placingLayer.clearLayers();
  placingProposal = null;
}

function placingMarks() {
  return placingLayer ? placingLayer.getLayers().length : 0;
}
