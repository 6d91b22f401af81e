// ---- Markers -------------------------------------------------------------
// PutMarker only records a marker (position, marker code, info HTML) in
// markersArray; nothing is drawn per call. Shortly after a run of calls, or
// at once through placeMarkersNow(), the recorded markers are put on the
// map. At every zoom up to clusterUpToZoom, whatever the number of markers,
// pins nearer to each other on screen than clusterPixels join into one
// cluster, which shows their count and, as a ring, the mix of their colour
// classes (the partner kinds, or the values the map is coloured by). A
// cluster stands on the member nearest to the members' centroid, so it is
// always where a partner is, never in the open between two towns. Deeper,
// only pins at (nearly) one point (within stackPixels) stay together; a
// click spreads them out around it.
// A zoom's clusters are made when the map is first shown at that zoom after
// markers were added (or hidden); only those that lie in (and a little
// around) the view are drawn, anew after every move and zoom, so a map with
// a hundred thousand partners stays smooth.
var clusterPixels = 60;       // pins nearer than this on screen join
var stackPixels = 12;         // below the clustering zooms: pins at one point
var clusterUpToZoom = 15;     // deeper only stacked pins stay together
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
function worldLng(x) {
  return (x - 0.5) * 360;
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

// ---- Colour classes ----------------------------------------------------------
// Every marker belongs to one colour class: by default its partner kind
// (customers, competitors, both), the offices to a class of their own. The
// clusters count their members by class and draw the counts as a ring in
// the classes' colours. Colouring by a partner field replaces the classes
// (maptools.js).
var colourClasses = [
  { label: 'Odbiorcy', colour: '#e53935' },
  { label: 'Konkurencja', colour: '#fb8c00' },
  { label: 'Obie', colour: '#1e6fd9' },
  { label: 'Biura', colour: '#2f5f8f' }
];
var officeClass = 3;

function kindClass(record) {
  return record.code >= 3 ? officeClass : record.code;
}
var markerClass = kindClass;

// A group of markers drawn as one: seed is the marker the group grew from.
// What is drawn for it (the count by class, and the marker it stands on:
// the one nearest to the members' centroid) is worked out when it is first
// drawn: most groups of a deep zoom never are.
function Cluster(seed, members) {
  this.seed = seed;
  this.members = members;
  this.count = members.length;
  this.countsBy = null;
  this.atIndex = -1;
}
Cluster.prototype.measure = function () {
  var members = this.members, n = members.length, counts = new Array(colourClasses.length).fill(0);
  var sx = 0, sy = 0, minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity, i, r;
  for (i = 0; i < n; i++) {
    r = markersArray[members[i]];
    sx += r.x;
    sy += r.y;
    if (r.x < minX) minX = r.x;
    if (r.x > maxX) maxX = r.x;
    if (r.y < minY) minY = r.y;
    if (r.y > maxY) maxY = r.y;
    counts[markerClass(r)]++;
  }
  var cx = sx / n, cy = sy / n, best = -1, bestD = Infinity;
  for (i = 0; i < n; i++) {
    r = markersArray[members[i]];
    var dx = r.x - cx, dy = r.y - cy, d = dx * dx + dy * dy;
    if (d < bestD) { bestD = d; best = members[i]; }
  }
  this.countsBy = counts;
  this.atIndex = best;
  this.minX = minX; this.maxX = maxX; this.minY = minY; this.maxY = maxY;
};
Cluster.prototype.measured = function () {
  if (this.atIndex < 0) this.measure();
  return this;
};
Object.defineProperty(Cluster.prototype, 'at', {
  get: function () { return this.measured().atIndex; }
});
Object.defineProperty(Cluster.prototype, 'counts', {
  get: function () { return this.measured().countsBy; }
});
Object.defineProperty(Cluster.prototype, 'x', {
  get: function () { return markersArray[this.at].x; }
});
Object.defineProperty(Cluster.prototype, 'y', {
  get: function () { return markersArray[this.at].y; }
});
Cluster.prototype.getLatLng = function () {
  var r = markersArray[this.at];
  return L.latLng(r.lat, r.lng);
};

// The groups of one zoom. The shown markers are put into square grid cells
// one joining distance wide (chained per cell through next); then, in the
// order the markers were put, each marker not yet taken takes every marker
// not yet taken within the joining distance of it (so only the 3 x 3 cells
// around it are looked at). A marker that takes none stands alone. The
// cells are found through a hash table of typed arrays: with a hundred
// thousand markers this is several times quicker than a Map.
function GridLevel(zoom) {
  this.zoom = zoom;
  this.radius = zoom > clusterUpToZoom ? stackPixels : clusterPixels;
  this.side = Math.ceil(256 * Math.pow(2, zoom) / this.radius);   // cells across the world
  this.mask = 0;
  this.cellKeys = null;       // hash slot -> cell key (cy * side + cx), or -1
  this.heads = null;          // hash slot -> last marker put into the cell
  this.cellCount = 0;
  this.next = null;           // marker -> the one put before it into its cell, or -1
  this.itemOf = null;         // marker -> its group's number when it is the group's seed, or -1
  this.items = [];            // groups: a marker's index (alone) or a Cluster
  this.filled = -1;           // markersArray[0 .. filled) are in
}
function cellHash(cx, cy) {
  return (Math.imul(cx, 0x9E3779B1) ^ Math.imul(cy + 0x3C6EF372, 0x85EBCA77)) >>> 0;
}
// The hash slot of cell (cx, cy), or -1 when no marker is in it.
GridLevel.prototype.slot = function (cx, cy) {
  if (cx < 0 || cy < 0 || cx >= this.side || cy >= this.side) return -1;
  var key = cy * this.side + cx, keys = this.cellKeys, mask = this.mask;
  for (var h = cellHash(cx, cy) & mask; keys[h] !== -1; h = (h + 1) & mask)
    if (keys[h] === key) return h;
  return -1;
};
// The first marker of cell (cx, cy), or -1.
GridLevel.prototype.head = function (cx, cy) {
  var h = this.slot(cx, cy);
  return h < 0 ? -1 : this.heads[h];
};
GridLevel.prototype.fill = function (upTo) {
  var side = this.side, capacity = 16;
  while (capacity < 2 * upTo) capacity *= 2;
  var mask = capacity - 1, cellKeys = new Float64Array(capacity).fill(-1), heads = new Int32Array(capacity);
  var next = new Int32Array(upTo), itemOf = new Int32Array(upTo).fill(-1);
  var xs = new Float64Array(upTo), ys = new Float64Array(upTo);
  var cxs = new Int32Array(upTo), cys = new Int32Array(upTo), shown = new Uint8Array(upTo);
  var i, j, r, h, cellCount = 0;
  for (i = 0; i < upTo; i++) {
    r = markersArray[i];
    next[i] = -1;
    if (!markerShown(r)) continue;
    if (r.x !== r.x) {
      r.x = worldX(r.lng);
      r.y = worldY(r.lat);
    }
    shown[i] = 1;
    xs[i] = r.x;
    ys[i] = r.y;
    var cx = Math.floor(r.x * side), cy = Math.floor(r.y * side), key = cy * side + cx;
    cxs[i] = cx;
    cys[i] = cy;
    for (h = cellHash(cx, cy) & mask; cellKeys[h] !== -1 && cellKeys[h] !== key; h = (h + 1) & mask) {}
    if (cellKeys[h] === -1) {
      cellKeys[h] = key;
      cellCount++;
    } else {
      next[i] = heads[h];
    }
    heads[h] = i;
  }
  this.mask = mask;
  this.cellKeys = cellKeys;
  this.heads = heads;
  this.cellCount = cellCount;
  this.next = next;
  // One cell is as wide as the joining distance. While groups are made,
  // a taken marker leaves the chains (copies of them), so that the next
  // seeds nearby do not walk past it again.
  var reach = 1 / side, reach2 = reach * reach;
  var liveHeads = heads.slice(), liveNext = next.slice();
  var taken = new Uint8Array(upTo), items = [], members = null;
  for (i = 0; i < upTo; i++) {
    if (taken[i] || !shown[i]) continue;
    taken[i] = 1;
    var x = xs[i], y = ys[i];
    members = null;
    for (var dy = -1; dy <= 1; dy++)
      for (var dx = -1; dx <= 1; dx++) {
        h = this.slot(cxs[i] + dx, cys[i] + dy);
        if (h < 0) continue;
        var before = -1;
        for (j = liveHeads[h]; j >= 0;) {
          var after = liveNext[j];
          var ex = xs[j] - x, ey = ys[j] - y;
          if (!taken[j] && ex * ex + ey * ey <= reach2) {
            taken[j] = 1;
            if (members === null) members = [i];
            members.push(j);
          }
          if (taken[j]) {
            if (before < 0) liveHeads[h] = after; else liveNext[before] = after;
          } else {
            before = j;
          }
          j = after;
        }
      }
    itemOf[i] = items.length;
    items.push(members === null ? i : new Cluster(i, members));
  }
  this.itemOf = itemOf;
  this.items = items;
  this.filled = upTo;
};
// Calls visit(item) for every group whose seed lies in the world rectangle
// or within a joining distance of it (the marker drawn for a group may lie
// that far from its seed).
GridLevel.prototype.forEachIn = function (x0, y0, x1, y1, visit) {
  if (this.cellCount === 0) return;
  var side = this.side, next = this.next, itemOf = this.itemOf, items = this.items, j, cx, cy;
  var cx0 = Math.max(0, Math.floor(x0 * side) - 1), cx1 = Math.min(side - 1, Math.floor(x1 * side) + 1);
  var cy0 = Math.max(0, Math.floor(y0 * side) - 1), cy1 = Math.min(side - 1, Math.floor(y1 * side) + 1);
  if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > this.cellCount) {
    var keys = this.cellKeys, heads = this.heads;
    for (var h = 0; h < keys.length; h++) {
      var key = keys[h];
      if (key === -1) continue;
      cx = key % side;
      cy = (key - cx) / side;
      if (cx < cx0 || cx > cx1 || cy < cy0 || cy > cy1) continue;
      for (j = heads[h]; j >= 0; j = next[j])
        if (itemOf[j] >= 0) visit(items[itemOf[j]]);
    }
    return;
  }
  for (cy = cy0; cy <= cy1; cy++)
    for (cx = cx0; cx <= cx1; cx++)
      for (j = this.head(cx, cy); j >= 0; j = next[j])
        if (itemOf[j] >= 0) visit(items[itemOf[j]]);
};

var markerLayer = null;       // what is drawn now
var drawn = new Map();        // key -> Leaflet marker of a pin or a cluster
var gridLevels = [];          // zoom -> GridLevel, made when first needed
var placedCount = 0;          // markersArray[0 .. placedCount) are on the map
var refreshTimer = null;
var putSerial = 0, putSerialSeen = 0, waitingSince = 0, lastRefreshMs = 0;

function gridLevel(zoom) {
  var level = gridLevels[zoom];
  if (!level) level = gridLevels[zoom] = new GridLevel(zoom);
  if (level.filled !== placedCount) level.fill(placedCount);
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

// The picture of a pin of one colour class (the partner kinds have their own).
function pinIcon(record) {
  return codeIcons[record.code];
}

// A cluster: its count inside a ring cut in the colours of its members'
// classes, each part as long as their share; larger for more members. The
// ring is a conic gradient under the white disc of the count: a few
// hundred of them are drawn at once, and markup this plain is quick to make.
function clusterIcon(count, counts) {
  var size = count < 10 ? 30 : count < 100 ? 36 : count < 1000 ? 42 : 48;
  var stops = [], at = 0;
  if (counts) {
    for (var k = 0; k < counts.length; k++) {
      if (!counts[k]) continue;
      var to = at + 100 * counts[k] / count;
      stops.push(colourClasses[k].colour + ' ' + at.toFixed(2) + '% ' + to.toFixed(2) + '%');
      at = to;
    }
  }
  var ring = stops.length ? 'conic-gradient(' + stops.join(',') + ')' : '#90a4ae';
  return L.divIcon({ html: '<div class="zk-ring" style="background:' + ring + '"></div><span>' + count + '</span>',
                     className: 'marker-cluster zk-cluster zk-cluster-' + size, iconSize: [size, size] });
}

// What a cluster holds, by class, for its hover text.
function clusterSummary(cluster) {
  var lines = ['<b>' + cluster.count + '</b> w tym miejscu'];
  for (var k = 0; k < cluster.counts.length; k++) {
    if (!cluster.counts[k]) continue;
    lines.push('<span class="zk-swatch" style="background:' + colourClasses[k].colour + '"></span>' +
               escapeText(colourClasses[k].label) + ': ' + cluster.counts[k]);
  }
  return lines.join('<br>');
}

function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function pinMarker(record) {
  // The offices lie under the partners' pins, so that a partner in the
  // office's street can still be clicked.
  var m = L.marker([record.lat, record.lng],
                   { icon: pinIcon(record), zIndexOffset: record.code >= 3 ? -1000 : 0,
                     opacity: record.approx ? 0.55 : 1 });
  m.zkRecord = record;
  return m;
}

function clusterMarker(cluster) {
  var m = L.marker(cluster.getLatLng(), { icon: clusterIcon(cluster.count, cluster.counts) });
  m.zkCell = cluster;
  return m;
}

// Draws the clusters and pins that lie in the view now. Markers already
// drawn that are still wanted stay as they are.
function drawView() {
  if (!map || !markerLayer) return;
  // A map without a size (no view shows the page) has nothing in view: no
  // grid is filled for it. Leaflet reports the move when it gets one.
  var size = map.getSize();
  if (size.x <= 0 || size.y <= 0) return;
  var wanted = new Map();
  if (placedCount === 0) {
    if (drawn.size > 0) { markerLayer.clearLayers(); drawn = wanted; }
    return;
  }
  var zoom = Math.max(0, Math.min(Math.round(map.getZoom()), 30));
  var bounds = map.getBounds().pad(viewPadding);
  var x0 = worldX(bounds.getWest()), x1 = worldX(bounds.getEast());
  var y0 = worldY(bounds.getNorth()), y1 = worldY(bounds.getSouth());
  gridLevel(zoom).forEachIn(x0, y0, x1, y1, function (item) {
    var key;
    if (typeof item === 'number') {
      var r = markersArray[item];
      if (r.x < x0 || r.x > x1 || r.y < y0 || r.y > y1) return;
      key = 'p' + item;
      wanted.set(key, drawn.get(key) || pinMarker(r));
    } else {
      // The seed is at most a joining distance from where the cluster
      // stands: within the view's margin.
      var seed = markersArray[item.seed];
      if (seed.x < x0 || seed.x > x1 || seed.y < y0 || seed.y > y1) return;
      key = 'c' + zoom + ':' + item.seed + ':' + item.count;
      var m = drawn.get(key);
      // The same seed and count at one zoom is the same group only while
      // the grid has not been made anew.
      if (!m || m.zkCell !== item) m = clusterMarker(item);
      wanted.set(key, m);
    }
  });
  drawn.forEach(function (marker, k) {
    if (wanted.get(k) !== marker) markerLayer.removeLayer(marker);
  });
  wanted.forEach(function (marker, k) {
    if (drawn.get(k) !== marker) markerLayer.addLayer(marker);
  });
  drawn = wanted;
  if (spider && drawn.get(spider.key) !== spider.cluster) unspiderfy();
}

// ---- Stacked pins spread out ---------------------------------------------------
// A click on a group whose pins stand at (nearly) one point shows each of
// them on a leg around it (a circle for a few, a spiral for more); any
// other click, a zoom, or a new drawing of that group takes them back.
var spider = null;            // { key, cluster, pins, legs }

function spreadPoints(count, centre) {
  var points = [], i;
  if (count <= 8) {
    var radius = Math.max(32, count * 38 / (2 * Math.PI)), step = 2 * Math.PI / count;
    for (i = 0; i < count; i++)
      points.push(L.point(centre.x + radius * Math.cos(i * step - Math.PI / 2),
                          centre.y + radius * Math.sin(i * step - Math.PI / 2)));
    return points;
  }
  var length = 18, angle = 0;
  for (i = 0; i < count; i++) {
    angle += 36 / length + i * 0.0005;
    points.push(L.point(centre.x + length * Math.cos(angle), centre.y + length * Math.sin(angle)));
    length += 2 * Math.PI * 6 / angle;
  }
  return points;
}

function spiderfy(clusterMarkerShown, key) {
  unspiderfy();
  var c = clusterMarkerShown.zkCell, centre = map.latLngToLayerPoint(clusterMarkerShown.getLatLng());
  // The pins stand at their feet: the legs end there.
  var points = spreadPoints(c.members.length, centre);
  var legs = L.layerGroup(), pins = new Map();
  for (var i = 0; i < c.members.length; i++) {
    var r = markersArray[c.members[i]], at = map.layerPointToLatLng(points[i]);
    legs.addLayer(L.polyline([clusterMarkerShown.getLatLng(), at],
                             { color: '#37474f', weight: 1.5, opacity: 0.7, interactive: false }));
    var pin = pinMarker(r);
    pin.setLatLng(at);
    pins.set(r.index, pin);
    markerLayer.addLayer(pin);
  }
  legs.addTo(map);
  clusterMarkerShown.setOpacity(0.35);
  spider = { key: key, cluster: clusterMarkerShown, pins: pins, legs: legs };
}

function unspiderfy() {
  if (!spider) return;
  var s = spider;
  spider = null;
  s.pins.forEach(function (pin) { markerLayer.removeLayer(pin); });
  map.removeLayer(s.legs);
  s.cluster.setOpacity(1);
}

// The pins of a group all stand within stackPixels of each other even at
// the deepest zoom that still clusters: no zoom would part them.
function stackedAtOnePoint(c) {
  var scale = 256 * Math.pow(2, clusterUpToZoom + 1);
  return (c.maxX - c.minX) * scale <= stackPixels && (c.maxY - c.minY) * scale <= stackPixels;
}

// The index-th marker spread out around its group, or null.
function spreadPin(index) {
  return spider ? spider.pins.get(index) || null : null;
}

// Puts every recorded marker on the map and draws the view.
function refreshMarkers() {
  if (refreshTimer !== null) { clearTimeout(refreshTimer); refreshTimer = null; }
  if (!map || placedCount === markersArray.length) return;
  var started = performance.now();
  placedCount = markersArray.length;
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
  var m = drawn.get('p' + index) || spreadPin(Number(index));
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
    var c = m.zkCell.measured(), key = null;
    drawn.forEach(function (shown, k) { if (shown === m) key = k; });
    if (spider && spider.cluster === m) { unspiderfy(); return; }
    // Pins that no zoom would part are spread out around their point;
    // other groups are zoomed into until their pins spread over the view.
    if (Math.round(map.getZoom()) > clusterUpToZoom || stackedAtOnePoint(c)) {
      spiderfy(m, key);
      return;
    }
    var bounds = L.latLngBounds([worldLat(c.maxY), worldLng(c.minX)],
                                [worldLat(c.minY), worldLng(c.maxX)]);
    map.fitBounds(bounds, { padding: [40, 40], maxZoom: clusterUpToZoom + 1 });
  }
}

// Hovering over a cluster tells what it holds, by class.
function onMarkerOver(e) {
  var m = e.propagatedFrom || e.layer;
  if (!m || !m.zkCell) return;
  if (!m.getTooltip())
    m.bindTooltip(clusterSummary(m.zkCell), { direction: 'top', className: 'zk-cluster-tip',
                                               offset: [0, -m.options.icon.options.iconSize[1] / 2] });
  m.openTooltip();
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
