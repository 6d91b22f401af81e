var geocoder = null;
var map = null;
var circle = null;
var trafficLayer = null;
var bikeLayer = null;
var markersArray = [];
var infowindow = L.popup({ maxWidth: 400 });
var streetViewControl = null;

function markerImage(picture, width) {
  return L.icon({ iconUrl: picture, iconSize: [width, 37], iconAnchor: [16, 37], popupAnchor: [0, -37] });
}
var icon0 = markerImage('icons/pin_red.svg', 32);
var icon1 = markerImage('icons/pin_orange.svg', 32);
var icon2 = markerImage('icons/pin_blue.svg', 32);
var kvx = markerImage('icons/office_kvx.svg', 54);
var firma = markerImage('icons/office_firma.svg', 54);

// ---- The script interface --------------------------------------------------
function optionalLayer(url) {
  return url ? L.tileLayer(url, { maxZoom: 19 }) : null;
}

function initialize() {
  geocoder = { url: mapSettings.geocoderUrl || 'https://nominatim.openstreetmap.org/search' };
  map = L.map('map_canvas', { center: [52, 19.5], zoom: 10 });
  L.tileLayer(mapSettings.tileUrl || 'https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
    maxZoom: 19,
    attribution: mapSettings.tileAttribution !== undefined ? mapSettings.tileAttribution :
      '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>'
  }).addTo(map);
  // The map library is named without a link to its makers' site: the
  // attribution is about the map data.
  map.attributionControl.setPrefix('Leaflet');
  markerLayer = L.featureGroup().addTo(map);
  markerLayer.on('click', onMarkerClick);
  markerLayer.on('mouseover', onMarkerOver);
  map.on('zoomstart', unspiderfy);
  map.on('click', unspiderfy);
  map.on('moveend', drawView);
  map.on('movestart', noteMoveStart);
  refreshMarkers();
  map.on('click', onMapClick);
  trafficLayer = optionalLayer(mapSettings.trafficTileUrl);
  bikeLayer = optionalLayer(mapSettings.bicycleTileUrl);
  StreetViewOff();
}

function ClearMarkers() {
  if (circle) map.removeLayer(circle);
  if (refreshTimer !== null) { clearTimeout(refreshTimer); refreshTimer = null; }
  map.closePopup();
  unspiderfy();
  markerLayer.clearLayers();
  drawn = new Map();
  gridLevels = [];
  placedCount = 0;
  markersArray = [];
  markerInfos.clear();
  programMove(function () { map.setView([52, 19.5], 7, { animate: false }); });
  userMovedMap = false;
}

function codeAddress2(address, opis, iconname, iconcolor) {
  if (!geocoder) return;
  var serial = ++geocodeSerial;
  geocode(address, function (status, lat, lng) {
    // Only the answer to the current request may speak: an answer to an
    // earlier one, or one that comes after the program has read the result
    // (takeGeocodeResult), is dropped.
    if (serial !== geocodeSerial) { geocodeAnswersDropped++; return; }
    var field = document.getElementById('result');
    if (status == 'OK') {
      PutMarker(lat, lng, opis, iconname, iconcolor);
      field.value = plainDecimal(lat) + ':' + plainDecimal(lng);
    } else {
      field.value = 'ERROR ' + address;
    }
  });
}

// Reads the result field and closes the current request: whatever answer
// comes later is dropped and places no marker.
function takeGeocodeResult() {
  geocodeSerial++;
  return document.getElementById('result').value;
}

function codeAddress3(address, opis, N, E, iconname, iconcolor) {
  PutMarker(N, E, opis, iconname, iconcolor);
  return '';
}

function codeAddress(address, iconname, iconcolor) {
  if (!geocoder) return;
  geocode(address, function (status, lat, lng) {
    if (status == 'OK') {
      map.setView([lat, lng], map.getZoom());
      PutMarker(lat, lng, address, iconname, iconcolor);
      map.setZoom(10);
    } else {
      alert('Geocode was not successful for the following reason: ' + status);
    }
  });
}

function GotoLatLng(Lat, Lang) {
  var lat = Number(Lat), lng = Number(Lang);
  if (isFinite(lat) && isFinite(lng)) map.setView([lat, lng], map.getZoom());
  PutMarker(Lat, Lang, Lat + ',' + Lang);
}

// A circle whose centre and radius the user can drag.
function showRadius(c) {
  var rad = document.getElementById('rad');
  if (rad) rad.value = Math.round(c.getRadius()) / 1000;
}

function radiusHandlePosition(c) {
  var centre = c.getLatLng();
  var degrees = c.getRadius() / (111320 * Math.cos(centre.lat * Math.PI / 180));
  return L.latLng(centre.lat, centre.lng + degrees);
}

var EditableCircle = L.Circle.extend({
  onAdd: function (m) {
    L.Circle.prototype.onAdd.call(this, m);
    var self = this;
    var handleIcon = L.divIcon({ className: 'zk-handle', iconSize: [12, 12] });
    this.centreHandle = L.marker(this.getLatLng(), { icon: handleIcon, draggable: true }).addTo(m);
    this.radiusHandle = L.marker(radiusHandlePosition(this), { icon: handleIcon, draggable: true }).addTo(m);
    this.centreHandle.on('drag', function (e) {
      self.setLatLng(e.target.getLatLng());
      self.radiusHandle.setLatLng(radiusHandlePosition(self));
    });
    this.radiusHandle.on('drag', function (e) {
      self.setRadius(m.distance(self.getLatLng(), e.target.getLatLng()));
      showRadius(self);
    });
    this.radiusHandle.on('dragend', function () {
      self.radiusHandle.setLatLng(radiusHandlePosition(self));
    });
  },
  onRemove: function (m) {
    if (this.centreHandle) m.removeLayer(this.centreHandle);
    if (this.radiusHandle) m.removeLayer(this.radiusHandle);
    L.Circle.prototype.onRemove.call(this, m);
  }
});

function AddCircle(punktN, punktE) {
  circle = new EditableCircle([Number(punktN), Number(punktE)], { radius: 100000 });
  circle.addTo(map);
}

function TrafficOn() { if (trafficLayer) trafficLayer.addTo(map); }
function TrafficOff() { if (trafficLayer) map.removeLayer(trafficLayer); }
function BicyclingOn() { if (bikeLayer) bikeLayer.addTo(map); }
function BicyclingOff() { if (bikeLayer) map.removeLayer(bikeLayer); }

// The street-level control: a button that brings the view down to the streets.
var StreetLevelControl = L.Control.extend({
  options: { position: 'topleft' },
  onAdd: function (m) {
    var bar = L.DomUtil.create('div', 'leaflet-bar zk-streetview');
    var link = L.DomUtil.create('a', '', bar);
    link.href = '#';
    link.title = 'Widok ulicy';
    link.setAttribute('role', 'button');
    link.innerHTML = '&#9823;';
    L.DomEvent.disableClickPropagation(bar);
    L.DomEvent.on(link, 'click', function (e) {
      L.DomEvent.preventDefault(e);
      m.setZoom(Math.max(m.getZoom(), 17));
    });
    return bar;
  }
});

function StreetViewOn() {
  map.options.streetViewControl = true;
  if (!streetViewControl) streetViewControl = new StreetLevelControl().addTo(map);
}

function StreetViewOff() {
  map.options.streetViewControl = false;
  if (streetViewControl) { streetViewControl.remove(); streetViewControl = null; }
}

// ---- The page channel --------------------------------------------------------
// Events for the program (a point picked on the map, a marker dragged) go
// through one bridge object over the web channel; nothing else crosses.
var pageBridge = null;
var pickingPoint = false;
if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined' && qt.webChannelTransport) {
  new QWebChannel(qt.webChannelTransport, function (channel) { pageBridge = channel.objects.bridge || null; });
}

// While on, a click on the map reports its position to the program.
function setPointPicking(on) { pickingPoint = !!on; }

function onMapClick(e) {
  if (pickingPoint && pageBridge) pageBridge.pointPicked(e.latlng.lat, e.latlng.lng);
}

// Reports the new position of the index-th marker put after a drag.
function notifyMarkerDragged(index, lat, lng) {
  if (pageBridge) pageBridge.markerDragged(index, lat, lng);
}
