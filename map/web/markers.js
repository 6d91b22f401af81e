// ---- Markers -------------------------------------------------------------
// PutMarker only records a marker (position, marker code, info HTML) in
// markersArray; nothing is drawn per call. Shortly after a run of calls, or
// at once through placeMarkersNow(), the recorded markers are put on the
// map. Up to clusterFrom markers each stand on their own, so every coloured
// pin shows. Past that they are clustered on a grid: at each zoom the world
// is cut into square cells of cellPixels, and a cell holding two or more
// markers is drawn as one cluster with their count at their mean position.
// A zoom's grid is filled when the map is first shown at that zoom, and
// only with the markers added since; only the clusters and pins that lie in
// (and a little around) the view are drawn, anew after every move and
// zoom, so a map with a hundred thousand partners stays smooth.
var clusterFrom = 1500;
var cellPixels = 80;
var clusterUpToZoom = 15;     // from the next zoom on every marker stands alone
var viewPadding = 0.25;       // share of the view drawn beyond each edge
var quietMs = 30;             // a run of calls has ended after this long without one

// Web Mercator world coordinates in [0, 1).
function worldX(lng) {
  var x = lng / 360 + 0.5;
  return x < 0 ? 0 : x >= 1 ? 1 - 1e-12 : x;
}
function worldY(lat) {
  var s = Math.sin(lat * Math.PI / 180);
  var y = 0.5 - 0.25 * Math.log((1 + s) / (1 - s)) / Math.PI;
  return y >= 0 ? (y < 1 ? y : 1 - 1e-12) : 0;
}
function worldLat(y) {
  return 360 * Math.atan(Math.exp((180 - y * 360) * Math.PI / 180)) / Math.PI - 90;
}

// approx: found only with a shorter address form (drawn lighter). The info
// HTML is infos itself (infoLength < 0) or the part at infoAt of the text
// of the marker list numbered infos (markerInfos): the markers of one list
// keep the list's one text, not a string each, and the text may come after
// the markers.
var markerInfos = new Map();
function PlacedMarker(lat, lng, code, infos, infoAt, infoLength, index, approx) {
  this.lat = lat;
  this.lng = lng;
  this.code = code;
  this.infos = infos;
  this.infoAt = infoAt;
  this.infoLength = infoLength;
  this.index = index;
  this.approx = approx;
  // World coordinates, worked out when the marker first goes into a grid.
  this.x = NaN;
  this.y = NaN;
}
PlacedMarker.prototype.getLatLng = function () { return L.latLng(this.lat, this.lng); };
Object.defineProperty(PlacedMarker.prototype, 'info', {
  get: function () {
    if (this.infoLength < 0) return this.infos;
    var text = markerInfos.get(this.infos);
    return text === undefined ? '' : text.substring(this.infoAt, this.infoAt + this.infoLength);
  }
});

// The markers of one zoom by grid cell. For the zoom where markers stand
// alone the cells only find the markers in the view.
function GridLevel(zoom) {
  this.zoom = zoom;
  this.side = Math.ceil(256 * Math.pow(2, zoom) / cellPixels);   // cells across the world
  this.cells = new Map();
  this.filled = 0;                                                // markersArray[0 .. filled) are in
}
GridLevel.prototype.fill = function (upTo) {
  var side = this.side, cells = this.cells;
  for (var i = this.filled; i < upTo; i++) {
    var r = markersArray[i];
    if (!markerShown(r)) continue;
    if (r.x !== r.x) {
      r.x = worldX(r.lng);
      r.y = worldY(r.lat);
    }
    var cx = Math.floor(r.x * side), cy = Math.floor(r.y * side);
    var key = cy * side + cx;
    var cell = cells.get(key);
    if (cell === undefined) {
      cells.set(key, { key: key, count: 1, sx: r.x, sy: r.y, minX: r.x, maxX: r.x, minY: r.y, maxY: r.y,
                       members: [i] });
    } else {
      cell.count++;
      cell.sx += r.x;
      cell.sy += r.y;
      if (r.x < cell.minX) cell.minX = r.x; else if (r.x > cell.maxX) cell.maxX = r.x;
      if (r.y < cell.minY) cell.minY = r.y; else if (r.y > cell.maxY) cell.maxY = r.y;
      cell.members.push(i);
    }
  }
  this.filled = upTo;
};
// Calls visit(cell) for every cell that meets the world rectangle.
GridLevel.prototype.forEachIn = function (x0, y0, x1, y1, visit) {
  var side = this.side;
  var cx0 = Math.max(0, Math.floor(x0 * side)), cx1 = Math.min(side - 1, Math.floor(x1 * side));
  var cy0 = Math.max(0, Math.floor(y0 * side)), cy1 = Math.min(side - 1, Math.floor(y1 * side));
  if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > this.cells.size) {
    this.cells.forEach(function (cell) {
      var cx = cell.key % side, cy = (cell.key - cx) / side;
      if (cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1) visit(cell);
    });
    return;
  }
  for (var cy = cy0; cy <= cy1; cy++)
    for (var cx = cx0; cx <= cx1; cx++) {
      var cell = this.cells.get(cy * side + cx);
      if (cell !== undefined) visit(cell);
    }
};

var markerLayer = null;       // what is drawn now
var drawn = new Map();        // key -> Leaflet marker of a pin or a cluster
var gridLevels = [];          // zoom -> GridLevel, made when first needed
var clustering = false;       // more than clusterFrom markers are placed
var placedCount = 0;          // markersArray[0 .. placedCount) are on the map
var refreshTimer = null;
var putSerial = 0, putSerialSeen = 0, waitingSince = 0, lastRefreshMs = 0;

function gridLevel(zoom) {
  var level = gridLevels[zoom];
  if (!level) level = gridLevels[zoom] = new GridLevel(zoom);
  if (level.filled < placedCount) level.fill(placedCount);
  return level;
}

function markerCode(iname) {
  if (iname == "1") return 1;
  if (iname == "2") return 2;
  if (iname == "3") return 3;
  if (iname == "4") return 4;
  return 0;
}
var codeIcons = [icon0, icon1, icon2, kvx, firma];

function clusterIcon(count) {
  var size = count < 100 ? 'small' : count < 1000 ? 'medium' : 'large';
  return L.divIcon({ html: '<div><span>' + count + '</span></div>',
                     className: 'marker-cluster marker-cluster-' + size, iconSize: [40, 40] });
}

function pinMarker(record) {
  // The offices lie under the partners' pins, so that a partner in the
  // office's street can still be clicked.
  var m = L.marker([record.lat, record.lng],
                   { icon: codeIcons[record.code], zIndexOffset: record.code >= 3 ? -1000 : 0,
                     opacity: record.approx ? 0.55 : 1 });
  m.zkRecord = record;
  return m;
}

function clusterMarker(cell) {
  var m = L.marker([worldLat(cell.sy / cell.count), (cell.sx / cell.count - 0.5) * 360],
                   { icon: clusterIcon(cell.count) });
  m.zkCell = cell;
  return m;
}

// Draws the markers: for a large set the clusters and pins that lie in
// the view now. Markers already drawn that are still wanted stay as they are.
function drawView() {
  if (!map || !markerLayer) return;
  var wanted = new Map();
  var i, key;
  if (clustering) {
    // A map without a size (no view shows the page) has nothing in view:
    // no grid is filled for it. Leaflet reports the move when it gets one.
    var size = map.getSize();
    if (size.x <= 0 || size.y <= 0) return;
    var zoom = Math.max(0, Math.min(Math.round(map.getZoom()), clusterUpToZoom + 1));
    var bounds = map.getBounds().pad(viewPadding);
    var x0 = worldX(bounds.getWest()), x1 = worldX(bounds.getEast());
    var y0 = worldY(bounds.getNorth()), y1 = worldY(bounds.getSouth());
    var alone = zoom > clusterUpToZoom;
    gridLevel(zoom).forEachIn(x0, y0, x1, y1, function (cell) {
      if (cell.count === 1 || alone) {
        for (var j = 0; j < cell.members.length; j++) {
          var r = markersArray[cell.members[j]];
          if (r.x < x0 || r.x > x1 || r.y < y0 || r.y > y1) continue;
          key = 'p' + r.index;
          wanted.set(key, drawn.get(key) || pinMarker(r));
        }
      } else {
        key = 'c' + zoom + ':' + cell.key + ':' + cell.count;
        wanted.set(key, drawn.get(key) || clusterMarker(cell));
      }
    });
  } else {
    // A small set stays on the map whole: moving a few hundred pins along
    // with the view is cheaper than drawing them anew after every move.
    if (drawn.size === placedCount && !kindFilterOn()) return;
    for (i = 0; i < placedCount; i++) {
      if (!markerShown(markersArray[i])) continue;
      key = 'p' + i;
      wanted.set(key, drawn.get(key) || pinMarker(markersArray[i]));
    }
  }
  drawn.forEach(function (marker, k) {
    if (wanted.get(k) !== marker) markerLayer.removeLayer(marker);
  });
  wanted.forEach(function (marker, k) {
    if (drawn.get(k) !== marker) markerLayer.addLayer(marker);
  });
  drawn = wanted;
}

// Puts every recorded marker on the map and draws the view.
function refreshMarkers() {
  if (refreshTimer !== null) { clearTimeout(refreshTimer); refreshTimer = null; }
  if (!map || placedCount === markersArray.length) return;
  var started = performance.now();
  placedCount = markersArray.length;
  clustering = placedCount > clusterFrom;
  drawView();
  lastRefreshMs = performance.now() - started;
}

// While calls keep coming the refresh waits for a pause, but never much
// longer than a few refreshes would take, so the map shows progress.
function refreshWhenQuiet() {
  refreshTimer = null;
  if (putSerial !== putSerialSeen && performance.now() - waitingSince < 250 + 4 * lastRefreshMs) {
    putSerialSeen = putSerial;
    refreshTimer = setTimeout(refreshWhenQuiet, quietMs);
    return;
  }
  refreshMarkers();
}

// Markers given to PutMarker that are on the map now.
function markersPlaced() {
  return placedCount;
}

// Puts every waiting marker on the map at once; returns how many are on it.
function placeMarkersNow() {
  refreshMarkers();
  return placedCount;
}

// The drawn element of the index-th marker put, or null when it is not
// drawn on its own (outside the view or inside a cluster).
function markerElement(index) {
  var m = drawn.get('p' + index);
  return m ? m.getElement() : null;
}

function openInfoWindow(record) {
  map.closePopup();
  var anchor = codeIcons[record.code].options.popupAnchor;
  infowindow.options.offset = L.point(anchor[0], 7 + anchor[1]);
  // Leaflet keeps the last content for an empty one: a window without a
  // text (yet) must not show another partner's.
  infowindow.setContent(record.info || '\u2026');
  infowindow.setLatLng([record.lat, record.lng]);
  infowindow.openOn(map);
}

function onMarkerClick(e) {
  var m = e.propagatedFrom || e.layer;
  if (!m) return;
  if (m.zkRecord) {
    openInfoWindow(m.zkRecord);
  } else if (m.zkCell) {
    // A cluster: zoom in until its markers spread over the view.
    var c = m.zkCell;
    var bounds = L.latLngBounds([worldLat(c.maxY), (c.minX - 0.5) * 360],
                                [worldLat(c.minY), (c.maxX - 0.5) * 360]);
    map.fitBounds(bounds, { padding: [40, 40], maxZoom: clusterUpToZoom + 1 });
  }
}

function PutMarker(Lat, Lang, Msg, iname, icolor) {
  // A position that is no number (an empty stored longitude, say) shows
  // nowhere, and stops nothing else.
  var lat = coordinate(Lat), lng = coordinate(Lang);
  if (lat === null || lng === null) return;
  markersArray.push(new PlacedMarker(lat, lng, markerCode(iname), Msg, 0, -1, markersArray.length,
                                     false));
  notePut();
}

// Markers at stored positions, many in one call: a flat list of latitude,
// longitude, marker code and length of the info HTML for each; the number of
// the list, under which setMarkerInfos() brings the info HTML of all of them
// one after another; and the numbers (0 for the first of this list,
// ascending) of those found only with a shorter address form. Coordinates
// come as numbers; a text is read as PutMarker reads it.
function putMarkers(list, infos, approximate) {
  approximate = approximate || [];
  var a = 0, at = 0;
  for (var i = 0, k = 0; i + 3 < list.length; i += 4, k++) {
    var infoAt = at, infoLength = list[i + 3];
    at += infoLength;
    while (a < approximate.length && approximate[a] < k) a++;
    var approx = a < approximate.length && approximate[a] === k;
    var lat = coordinate(list[i]), lng = coordinate(list[i + 1]);
    if (lat === null || lng === null) continue;
    // A one-digit code comes as a number.
    var c = list[i + 2];
    var code = typeof c === 'number' ? (c === 1 || c === 2 || c === 3 || c === 4 ? c : 0)
                                     : markerCode(c);
    markersArray.push(new PlacedMarker(lat, lng, code, infos, infoAt, infoLength,
                                       markersArray.length, approx));
  }
  notePut();
  return list.length >> 2;
}

// The info HTML of the markers of list number `infos` (see putMarkers); an
// info window of one of them that opened before it came shows it now.
function setMarkerInfos(infos, text) {
  markerInfos.set(infos, text);
  var open = infowindow.isOpen() ? infowindow.zkRecord : null;
  if (open && open.infoLength >= 0 && open.infos === infos) infowindow.setContent(open.info || '\u2026');
}

// A run of calls goes on: the markers are put on the map when it pauses.
function notePut() {
  putSerial++;
  if (refreshTimer === null) {
    waitingSince = performance.now();
    putSerialSeen = putSerial;
    refreshTimer = setTimeout(refreshWhenQuiet, quietMs);
  }
}

// ---- The view at the end of a run ---------------------------------------------
// The program's own moves of the map (clearing, fitting, showing a partner)
// run inside programMove(); any other move is the user's. After one, the end
// of a run leaves the view where the user has put it.
var programMoving = 0;
var userMovedMap = false;

function programMove(move) {
  programMoving++;
  try { move(); } finally { programMoving--; }
}

function noteMoveStart() {
  if (programMoving === 0) userMovedMap = true;
}

// True when the user has moved or zoomed the map since the markers were cleared.
function mapMovedByUser() {
  return userMovedMap;
}

// Fits the view to every placed pin, unless the user has moved the map since
// the markers were cleared. Returns true when the view was fitted.
function fitToMarkers() {
  refreshMarkers();
  if (!map || userMovedMap || markersArray.length === 0) return false;
  // A map that no one sees (no size: the batch mode) keeps its view.
  var size = map.getSize();
  if (size.x <= 0 || size.y <= 0) return false;
  var south = 90, north = -90, west = 180, east = -180;
  for (var i = 0; i < markersArray.length; i++) {
    var r = markersArray[i];
    if (r.lat < south) south = r.lat;
    if (r.lat > north) north = r.lat;
    if (r.lng < west) west = r.lng;
    if (r.lng > east) east = r.lng;
  }
  programMove(function () {
    if (north - south < 1e-6 && east - west < 1e-6) {
      map.setView([north, east], Math.max(map.getZoom(), 13), { animate: false });
    } else {
      // Room above for the pins' height; none of them under an edge.
      map.fitBounds([[south, west], [north, east]],
                    { paddingTopLeft: [30, 45], paddingBottomRight: [30, 15], maxZoom: 15, animate: false });
    }
  });
  return true;
}

// Centres the map on the partner placed last (an office is no partner) and
// opens its info window. Returns false when no partner has been placed.
function showPartner() {
  refreshMarkers();
  for (var i = markersArray.length - 1; i >= 0; i--) {
    var r = markersArray[i];
    if (r.code >= 3) continue;
    programMove(function () {
      map.setView([r.lat, r.lng], Math.max(map.getZoom(), 14), { animate: false });
      openInfoWindow(r);
    });
    return true;
  }
  return false;
}
