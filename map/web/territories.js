// ---- Sales areas -------------------------------------------------------------
// The program's areas drawn over the map. While editing is on, the drawing
// toolbar (leaflet-geoman: polygon, rectangle, vertices, move, remove) works on
// them; what is drawn, changed or removed only goes to the program through the
// bridge, which keeps the areas and sends them back with showTerritories().
// Geoman leaves every other layer of the page alone (opt-in): the partners'
// pins, the heat map and the circles are no areas. The map itself opts in.
if (L.PM) {
  L.PM.setOptIn(true);
  L.Map.mergeOptions({ pmIgnore: false });
}

var territoryLayer = null;  // the areas shown
var territoryById = {};     // id -> layer
var territoryFocus = null;  // the id shown in front
var territoryEditing = false;
var areaMarkerFilter = null; // the marker indices shown while the map is filtered to an area

function territoryStyle(layer) {
  var focused = layer.zkTerritoryId === territoryFocus;
  return {
    color: layer.zkColor, weight: focused ? 4 : 2, opacity: 0.9,
    fillColor: layer.zkColor, fillOpacity: focused ? 0.22 : 0.12
  };
}

function territoryGeometry(layer) {
  return JSON.stringify(layer.toGeoJSON(false).geometry);
}

function onTerritoryClick(e) {
  if (map.pm && (map.pm.globalRemovalModeEnabled() || map.pm.globalEditModeEnabled() ||
                 map.pm.globalDragModeEnabled())) return;
  if (pageBridge && pageBridge.territoryClicked) pageBridge.territoryClicked(e.target.zkTerritoryId);
}

function onTerritoryEdit(e) {
  var layer = e.layer || e.target;
  if (pageBridge && pageBridge.territoryEdited && territoryById[layer.zkTerritoryId] === layer)
    pageBridge.territoryEdited(layer.zkTerritoryId, territoryGeometry(layer));
}

// Shows the areas: a list of GeoJSON Features with the id, and the properties
// nazwa, osoba and kolor. Replaces those shown before. Returns their number.
function showTerritories(features) {
  if (!map) return 0;
  if (!territoryLayer) territoryLayer = L.featureGroup().addTo(map);
  territoryLayer.clearLayers();
  territoryById = {};
  var shown = 0;
  for (var i = 0; i < features.length; i++) {
    var f = features[i], g = f.geometry, p = f.properties || {};
    if (!g || (g.type !== 'Polygon' && g.type !== 'MultiPolygon')) continue;
    var latlngs = L.GeoJSON.coordsToLatLngs(g.coordinates, g.type === 'Polygon' ? 1 : 2);
    var layer = L.polygon(latlngs, { pmIgnore: false });
    layer.zkTerritoryId = String(f.id);
    layer.zkColor = /^#[0-9a-fA-F]{6}$/.test(p.kolor) ? p.kolor : '#3388ff';
    layer.setStyle(territoryStyle(layer));
    // The name as text, never as markup.
    var label = document.createElement('span');
    label.textContent = String(p.nazwa || '') + (p.osoba ? ' \u2013 ' + String(p.osoba) : '');
    layer.bindTooltip(label, { sticky: true });
    layer.on('click', onTerritoryClick);
    layer.on('pm:edit', onTerritoryEdit);
    territoryLayer.addLayer(layer);
    territoryById[layer.zkTerritoryId] = layer;
    shown++;
  }
  return shown;
}

// The ids of the areas shown, in the order given.
function shownTerritories() {
  var ids = [];
  if (territoryLayer) territoryLayer.eachLayer(function (l) { ids.push(l.zkTerritoryId); });
  return ids;
}

// Brings one area into view and in front of the others; an unknown id (or
// null) shows them all alike. Returns whether the area is there.
function focusTerritory(id) {
  territoryFocus = id === null || id === undefined ? null : String(id);
  var layer = territoryFocus !== null ? territoryById[territoryFocus] : null;
  if (!layer) territoryFocus = null;
  if (territoryLayer) territoryLayer.eachLayer(function (l) { l.setStyle(territoryStyle(l)); });
  if (!layer) return false;
  layer.bringToFront();
  programMove(function () { map.fitBounds(layer.getBounds(), { padding: [30, 30], animate: false }); });
  return true;
}

// ---- Drawing and changing areas -----------------------------------------------
function onTerritoryCreated(e) {
  var geometry = territoryGeometry(e.layer);
  // The program adds the area and sends the areas back.
  map.removeLayer(e.layer);
  if (pageBridge && pageBridge.territoryDrawn) pageBridge.territoryDrawn(geometry);
}

function onTerritoryRemoved(e) {
  var id = e.layer && e.layer.zkTerritoryId;
  if (id === undefined || territoryById[id] !== e.layer) return;
  delete territoryById[id];
  if (territoryLayer) territoryLayer.removeLayer(e.layer);
  if (pageBridge && pageBridge.territoryRemoved) pageBridge.territoryRemoved(id);
}

// Turns the drawing toolbar on or off.
function setTerritoryEditing(on) {
  on = !!on;
  if (!map || !map.pm || on === territoryEditing) return territoryEditing;
  territoryEditing = on;
  if (on) {
    map.pm.setLang('pl');
    map.pm.setGlobalOptions({ allowSelfIntersection: false, snappable: true });
    map.pm.addControls({
      position: 'topleft', drawMarker: false, drawCircleMarker: false, drawPolyline: false,
      drawCircle: false, drawText: false, cutPolygon: false, rotateMode: false,
      drawPolygon: true, drawRectangle: true, editMode: true, dragMode: true, removalMode: true
    });
  } else {
    map.pm.disableDraw();
    if (map.pm.globalEditModeEnabled()) map.pm.disableGlobalEditMode();
    if (map.pm.globalDragModeEnabled()) map.pm.disableGlobalDragMode();
    if (map.pm.globalRemovalModeEnabled()) map.pm.disableGlobalRemovalMode();
    map.pm.removeControls();
  }
  return territoryEditing;
}

var initializeTerritories = initialize;
initialize = function () {
  initializeTerritories();
  if (!map.pm) return;
  map.on('pm:create', onTerritoryCreated);
  map.on('pm:remove', onTerritoryRemoved);
};

// ---- The map filtered to one area ----------------------------------------------
// Only the pins of the given markers (by the index they were put with) show,
// under the kinds chosen as well; null shows every pin again. The offices
// always show.
var markerShownByKind = markerShown;
markerShown = function (record) {
  return markerShownByKind(record) &&
    (areaMarkerFilter === null || record.code >= 3 || areaMarkerFilter.has(record.index));
};

var kindFilterOnAlone = kindFilterOn;
kindFilterOn = function () {
  return kindFilterOnAlone() || areaMarkerFilter !== null;
};

function setMarkerFilter(indices) {
  areaMarkerFilter = indices === null || indices === undefined ? null : new Set(indices.map(Number));
  if (markerLayer) {
    var open = infowindow.isOpen() ? infowindow.zkRecord : null;
    if (open && !markerShown(open)) map.closePopup();
    redrawAllMarkers();
  }
  if (heatLayer) setHeatMap(true);
  return areaMarkerFilter === null ? -1 : areaMarkerFilter.size;
}
