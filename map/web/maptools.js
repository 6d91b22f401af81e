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
      // The grids hold only the shown markers: they are filled anew.
      gridLevels = [];
      markerLayer.clearLayers();
      drawn = new Map();
      var open = infowindow.isOpen && infowindow.isOpen() ? infowindow.zkRecord : null;
      if (open && !markerShown(open)) map.closePopup();
      drawView();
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
