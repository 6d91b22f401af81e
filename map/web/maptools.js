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

// Whether the recorded marker is drawn under the current choice of kinds.
function markerShown(record) {
  return !hiddenKinds[record.code];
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
