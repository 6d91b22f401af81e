// Version-2 map calls of the generated pages (the address lookup page and the
// static map page), drawn with Leaflet and answered by the configured
// Nominatim-compatible geocoder.
//
// The program writes this file into one script together with Leaflet and its
// style sheet and, before this text, the object zorvikApiSettings:
//   tileUrl, tileAttribution   the map tiles (G_NORMAL_MAP)
//   satelliteTileUrl           tiles of G_SATELLITE_MAP and G_HYBRID_MAP; empty:
//                              those types show the map tiles
//   geocoderUrl                the geocoder's search address
//   iconBase                   address of the folder holding the pin pictures
//   defaultIcon, defaultShadow pictures of G_DEFAULT_ICON
//
// Only what the two pages use is here, with the behaviour they rely on; the
// rest of that interface is left out. Kept to ASCII and to the language level
// every browser of the last decade runs, since the pages may be opened in any
// browser.
(function (window, document, L) {
  'use strict';

  var settings = window.zorvikApiSettings || {};
  var defaultTiles = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
  var defaultAttribution =
    '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>';
  var maps = [];

  // ---- Events ----------------------------------------------------------------
  // Listeners are kept on the source object itself; a handle identifies one
  // listener for removeListener.
  function listenersOf(source, name, create) {
    var all = source.__gevents;
    if (!all) {
      if (!create) return null;
      all = source.__gevents = {};
    }
    if (!all[name] && create) all[name] = [];
    return all[name] || null;
  }

  function GEventListener(source, name, fn) {
    this.source = source;
    this.name = name;
    this.fn = fn;
  }

  var GEvent = {
    addListener: function (source, name, fn) {
      var handle = new GEventListener(source, name, fn);
      listenersOf(source, name, true).push(handle);
      return handle;
    },
    removeListener: function (handle) {
      if (!handle || !handle.source) return;
      var list = listenersOf(handle.source, handle.name, false);
      if (!list) return;
      for (var i = 0; i < list.length; i++) {
        if (list[i] === handle) {
          list.splice(i, 1);
          return;
        }
      }
    },
    clearListeners: function (source, name) {
      if (source && source.__gevents) delete source.__gevents[name];
    },
    clearInstanceListeners: function (source) {
      if (source) source.__gevents = {};
    },
    trigger: function (source, name) {
      var list = listenersOf(source, name, false);
      if (!list) return;
      var args = Array.prototype.slice.call(arguments, 2);
      list = list.slice();
      for (var i = 0; i < list.length; i++) list[i].fn.apply(source, args);
    },
    bind: function (source, name, object, method) {
      return GEvent.addListener(source, name, function () {
        return method.apply(object, arguments);
      });
    },
    addDomListener: function (element, name, fn) {
      element.addEventListener(name, fn, false);
      return new GEventListener(element, name, fn);
    }
  };

  // ---- Values ----------------------------------------------------------------
  function GLatLng(lat, lng, unbounded) {
    lat = Number(lat);
    lng = Number(lng);
    if (!unbounded) {
      // Latitude is held to the poles and longitude wrapped into [-180, 180);
      // a value already inside is kept exactly as given.
      if (lat < -90) lat = -90;
      if (lat > 90) lat = 90;
      if (lng < -180 || lng >= 180) lng = ((((lng + 180) % 360) + 360) % 360) - 180;
    }
    this.y = lat;
    this.x = lng;
  }
  GLatLng.prototype.lat = function () { return this.y; };
  GLatLng.prototype.lng = function () { return this.x; };
  GLatLng.prototype.latRadians = function () { return this.y * Math.PI / 180; };
  GLatLng.prototype.lngRadians = function () { return this.x * Math.PI / 180; };
  // "(53.429805, 14.537883)": the two numbers as the language prints them.
  GLatLng.prototype.toString = function () { return '(' + this.y + ', ' + this.x + ')'; };
  GLatLng.prototype.toUrlValue = function (precision) {
    var p = precision === undefined ? 6 : precision;
    return Number(this.y.toFixed(p)) + ',' + Number(this.x.toFixed(p));
  };
  GLatLng.prototype.equals = function (other) {
    return !!other && other.lat() === this.y && other.lng() === this.x;
  };
  // Great-circle distance in metres.
  GLatLng.prototype.distanceFrom = function (other, radius) {
    return L.CRS.Earth.distance(toLeaflet(this), toLeaflet(other)) *
      (radius ? radius / L.CRS.Earth.R : 1);
  };

  function GPoint(x, y) {
    this.x = x;
    this.y = y;
  }
  GPoint.prototype.equals = function (o) { return !!o && o.x === this.x && o.y === this.y; };
  GPoint.prototype.toString = function () { return '(' + this.x + ', ' + this.y + ')'; };

  function GSize(width, height) {
    this.width = width;
    this.height = height;
  }
  GSize.prototype.equals = function (o) {
    return !!o && o.width === this.width && o.height === this.height;
  };
  GSize.prototype.toString = function () { return '(' + this.width + ', ' + this.height + ')'; };

  // A GLatLng, or a GPoint (x longitude, y latitude), or anything with lat()/lng().
  function toLeaflet(point) {
    if (point instanceof GLatLng) return L.latLng(point.y, point.x);
    if (point && typeof point.lat === 'function') return L.latLng(point.lat(), point.lng());
    if (point && point.x !== undefined && point.y !== undefined) return L.latLng(point.y, point.x);
    return L.latLng(point);
  }
  function fromLeaflet(ll) { return new GLatLng(ll.lat, ll.lng, true); }

  function GLatLngBounds(sw, ne) {
    this._b = L.latLngBounds([]);
    if (sw) this.extend(sw);
    if (ne) this.extend(ne);
  }
  GLatLngBounds.prototype.extend = function (p) { this._b.extend(toLeaflet(p)); };
  GLatLngBounds.prototype.isEmpty = function () { return !this._b.isValid(); };
  GLatLngBounds.prototype.getSouthWest = function () { return fromLeaflet(this._b.getSouthWest()); };
  GLatLngBounds.prototype.getNorthEast = function () { return fromLeaflet(this._b.getNorthEast()); };
  GLatLngBounds.prototype.getCenter = function () { return fromLeaflet(this._b.getCenter()); };
  GLatLngBounds.prototype.containsLatLng = function (p) { return this._b.contains(toLeaflet(p)); };

  // ---- Pin pictures ------------------------------------------------------------
  // The pages name their pins by the map service's picture addresses. Those
  // pictures are written beside the page (settings.iconBase); an address whose
  // path ends in one of these names is drawn from there, wherever it points, so
  // the page needs no network for its pins.
  var localPictures = ['mm_20_red.png', 'mm_20_orange.png', 'mm_20_blue.png', 'mm_20_shadow.png',
                       'kml/pal3/icon52.png'];

  function pictureAddress(address) {
    if (!address || !settings.iconBase) return address;
    var path = String(address).split(/[?#]/)[0];
    for (var i = 0; i < localPictures.length; i++) {
      var name = localPictures[i];
      if (path === name || path.slice(-(name.length + 1)) === '/' + name)
        return settings.iconBase + name;
    }
    return address;
  }

  function GIcon(copy, image) {
    if (copy) {
      for (var key in copy) {
        if (Object.prototype.hasOwnProperty.call(copy, key)) this[key] = copy[key];
      }
    }
    if (image) this.image = image;
  }

  var G_DEFAULT_ICON = new GIcon();
  G_DEFAULT_ICON.image = settings.defaultIcon || '';
  G_DEFAULT_ICON.shadow = settings.defaultShadow || '';
  G_DEFAULT_ICON.iconSize = new GSize(25, 41);
  G_DEFAULT_ICON.shadowSize = new GSize(41, 41);
  G_DEFAULT_ICON.iconAnchor = new GPoint(12, 41);
  G_DEFAULT_ICON.infoWindowAnchor = new GPoint(12, 2);

  function pair(value, a, b) {
    return value && value[a] !== undefined ? [Number(value[a]), Number(value[b])] : null;
  }

  function leafletIcon(icon) {
    icon = icon || G_DEFAULT_ICON;
    var size = pair(icon.iconSize, 'width', 'height');
    var anchor = pair(icon.iconAnchor, 'x', 'y') || (size ? [size[0] / 2, size[1]] : [0, 0]);
    var info = pair(icon.infoWindowAnchor, 'x', 'y') || [anchor[0], 0];
    var options = {
      iconUrl: pictureAddress(icon.image) || G_DEFAULT_ICON.image,
      iconAnchor: anchor,
      // The info window's tip sits at infoWindowAnchor of the picture.
      popupAnchor: [info[0] - anchor[0], info[1] - anchor[1]]
    };
    if (size) options.iconSize = size;
    if (icon.shadow) {
      options.shadowUrl = pictureAddress(icon.shadow);
      options.shadowSize = pair(icon.shadowSize, 'width', 'height') || size;
      options.shadowAnchor = anchor;
    }
    return L.icon(options);
  }

  // ---- Map types -----------------------------------------------------------------
  // getName may be replaced by the page (the pages give the types their own
  // names); the type control asks it each time it draws its buttons.
  function GMapType(name, tiles) {
    this._name = name;
    this._tiles = tiles;
  }
  GMapType.prototype.getName = function () { return this._name; };
  GMapType.prototype._layer = function () {
    var url = this._tiles() || settings.tileUrl || defaultTiles;
    return L.tileLayer(url, {
      maxZoom: 19,
      attribution: settings.tileAttribution !== undefined ? settings.tileAttribution
                                                           : defaultAttribution
    });
  };

  function mapTiles() { return settings.tileUrl; }
  function satelliteTiles() { return settings.satelliteTileUrl || settings.tileUrl; }
  var G_NORMAL_MAP = new GMapType('Mapa', mapTiles);
  var G_SATELLITE_MAP = new GMapType('Satelita', satelliteTiles);
  var G_HYBRID_MAP = new GMapType('Hybryda', satelliteTiles);
  var G_DEFAULT_MAP_TYPES = [G_NORMAL_MAP, G_SATELLITE_MAP, G_HYBRID_MAP];

  // ---- Controls -------------------------------------------------------------------
  function GControlPosition(anchor, offset) {
    this.anchor = anchor;
    this.offset = offset;
  }
  var G_ANCHOR_TOP_LEFT = 0, G_ANCHOR_TOP_RIGHT = 1, G_ANCHOR_BOTTOM_LEFT = 2,
      G_ANCHOR_BOTTOM_RIGHT = 3;
  var corners = ['topleft', 'topright', 'bottomleft', 'bottomright'];
  function corner(position, fallback) {
    return position && corners[position.anchor] ? corners[position.anchor] : fallback;
  }

  // Zoom buttons; the large control's pan arrows and slider are left to the
  // dragging and wheel zoom of the map itself.
  function GLargeMapControl() {}
  GLargeMapControl.prototype._create = function (gmap, position) {
    return L.control.zoom({ position: corner(position, 'topleft'),
                            zoomInTitle: 'Przybli\u017c', zoomOutTitle: 'Oddal' });
  };
  function GSmallMapControl() {}
  GSmallMapControl.prototype._create = GLargeMapControl.prototype._create;
  function GSmallZoomControl() {}
  GSmallZoomControl.prototype._create = GLargeMapControl.prototype._create;

  function GScaleControl() {}
  GScaleControl.prototype._create = function (gmap, position) {
    return L.control.scale({ position: corner(position, 'bottomleft'), imperial: false });
  };

  // One button per map type of the map, labelled with the type's getName().
  function GMapTypeControl() {}
  GMapTypeControl.prototype._create = function (gmap, position) {
    var control = L.control({ position: corner(position, 'topright') });
    control.onAdd = function () {
      var box = L.DomUtil.create('div', 'gmap2-maptype leaflet-bar');
      L.DomEvent.disableClickPropagation(box);
      control._box = box;
      control._draw();
      return box;
    };
    control._draw = function () {
      var box = control._box;
      if (!box) return;
      box.innerHTML = '';
      var types = gmap.getMapTypes();
      for (var i = 0; i < types.length; i++) {
        (function (type) {
          var button = L.DomUtil.create('a', 'gmap2-maptype-button', box);
          button.href = '#';
          button.setAttribute('role', 'button');
          button.textContent = String(type.getName());
          if (type === gmap.getCurrentMapType()) L.DomUtil.addClass(button, 'gmap2-maptype-current');
          L.DomEvent.on(button, 'click', function (e) {
            L.DomEvent.preventDefault(e);
            gmap.setMapType(type);
          });
        })(types[i]);
      }
    };
    control._listener = GEvent.addListener(gmap, 'maptypechanged', control._draw);
    var onRemove = control.onRemove;
    control.onRemove = function (m) {
      GEvent.removeListener(control._listener);
      if (onRemove) onRemove.call(control, m);
    };
    return control;
  };

  // A small second map with a frame of the main map's view.
  function GOverviewMapControl(size) {
    this._size = size || new GSize(120, 120);
  }
  GOverviewMapControl.prototype._create = function (gmap, position) {
    var size = this._size;
    var control = L.control({ position: corner(position, 'bottomright') });
    control.onAdd = function (main) {
      var box = L.DomUtil.create('div', 'gmap2-overview');
      box.style.width = size.width + 'px';
      box.style.height = size.height + 'px';
      box.style.border = '1px solid #666';
      box.style.background = '#ddd';
      control._box = box;
      control._main = main;
      // Built once the main map has a view (a page may add its controls
      // before it centres the map) and the box is in the page.
      main.whenReady(function () {
        setTimeout(function () {
          if (!control._box) return;
          var small = L.map(box, { attributionControl: false, zoomControl: false,
                                   dragging: false, scrollWheelZoom: false,
                                   doubleClickZoom: false, boxZoom: false, keyboard: false,
                                   touchZoom: false });
          G_NORMAL_MAP._layer().addTo(small);
          var frame = L.rectangle(main.getBounds(), { weight: 1, color: '#1e3c8c', fill: false,
                                                      interactive: false }).addTo(small);
          control._small = small;
          control._sync = function () {
            small.setView(main.getCenter(), Math.max(0, main.getZoom() - 4), { animate: false });
            frame.setBounds(main.getBounds());
          };
          main.on('moveend', control._sync);
          control._sync();
        }, 0);
      });
      return box;
    };
    control.onRemove = function (main) {
      if (control._sync) main.off('moveend', control._sync);
      if (control._small) control._small.remove();
      control._box = null;
    };
    return control;
  };

  // ---- The map ----------------------------------------------------------------------
  function GMap2(container, options) {
    options = options || {};
    this._container = container;
    this._types = (options.mapTypes || G_DEFAULT_MAP_TYPES).slice();
    this._type = this._types[0] || G_NORMAL_MAP;
    this._layer = null;
    this._overlays = [];
    this._controls = [];
    this._loaded = false;
    var self = this;
    this._map = L.map(container, { zoomControl: false, attributionControl: true });
    this._map.on('click', function (e) {
      GEvent.trigger(self, 'click', null, fromLeaflet(e.latlng));
    });
    this._map.on('moveend', function () { GEvent.trigger(self, 'moveend'); });
    this._map.on('zoomend', function () { GEvent.trigger(self, 'zoomend'); });
    this._map.on('popupopen', function () { GEvent.trigger(self, 'infowindowopen'); });
    this._map.on('popupclose', function () { GEvent.trigger(self, 'infowindowclose'); });
    maps.push(this);
  }

  GMap2.prototype._showType = function () {
    if (this._layer) this._map.removeLayer(this._layer);
    this._layer = this._type._layer().addTo(this._map);
  };
  GMap2.prototype.setCenter = function (point, zoom, type) {
    if (type) this._type = type;
    var z = zoom === undefined ? (this._loaded ? this._map.getZoom() : 1) : zoom;
    this._map.setView(toLeaflet(point), z, { animate: false });
    if (!this._layer || type) this._showType();
    if (!this._loaded) {
      this._loaded = true;
      GEvent.trigger(this, 'load');
    }
  };
  GMap2.prototype.isLoaded = function () { return this._loaded; };
  GMap2.prototype.getCenter = function () { return fromLeaflet(this._map.getCenter()); };
  GMap2.prototype.getZoom = function () { return this._map.getZoom(); };
  GMap2.prototype.setZoom = function (zoom) { this._map.setZoom(zoom, { animate: false }); };
  GMap2.prototype.zoomIn = function () { this._map.zoomIn(); };
  GMap2.prototype.zoomOut = function () { this._map.zoomOut(); };
  GMap2.prototype.panTo = function (point) { this._map.panTo(toLeaflet(point)); };
  GMap2.prototype.getBounds = function () {
    var b = this._map.getBounds();
    return new GLatLngBounds(fromLeaflet(b.getSouthWest()), fromLeaflet(b.getNorthEast()));
  };
  GMap2.prototype.getBoundsZoomLevel = function (bounds) {
    return this._map.getBoundsZoom(bounds._b);
  };
  GMap2.prototype.checkResize = function () { this._map.invalidateSize(); };
  GMap2.prototype.getContainer = function () { return this._container; };

  GMap2.prototype.getMapTypes = function () { return this._types; };
  GMap2.prototype.getCurrentMapType = function () { return this._type; };
  GMap2.prototype.addMapType = function (type) {
    if (this._types.indexOf(type) < 0) this._types.push(type);
    GEvent.trigger(this, 'addmaptype', type);
    this._redrawTypeControls();
  };
  GMap2.prototype.removeMapType = function (type) {
    var i = this._types.indexOf(type);
    if (i >= 0) this._types.splice(i, 1);
    this._redrawTypeControls();
  };
  GMap2.prototype.setMapType = function (type) {
    if (!type) return;
    this._type = type;
    if (this._loaded) this._showType();
    GEvent.trigger(this, 'maptypechanged');
  };
  GMap2.prototype._redrawTypeControls = function () {
    for (var i = 0; i < this._controls.length; i++) {
      if (this._controls[i].leaflet._draw) this._controls[i].leaflet._draw();
    }
  };

  GMap2.prototype.addControl = function (control, position) {
    if (!control || typeof control._create !== 'function') return;
    var leaflet = control._create(this, position);
    leaflet.addTo(this._map);
    this._controls.push({ control: control, leaflet: leaflet });
  };
  GMap2.prototype.removeControl = function (control) {
    for (var i = 0; i < this._controls.length; i++) {
      if (this._controls[i].control === control) {
        this._controls[i].leaflet.remove();
        this._controls.splice(i, 1);
        return;
      }
    }
  };

  // The map's own pan and zoom by mouse and keys are always on; these switches
  // are kept for the pages that call them.
  var noop = function () {};
  GMap2.prototype.enableDragging = function () { this._map.dragging.enable(); };
  GMap2.prototype.disableDragging = function () { this._map.dragging.disable(); };
  GMap2.prototype.enableScrollWheelZoom = function () { this._map.scrollWheelZoom.enable(); };
  GMap2.prototype.disableScrollWheelZoom = function () { this._map.scrollWheelZoom.disable(); };
  GMap2.prototype.enableDoubleClickZoom = function () { this._map.doubleClickZoom.enable(); };
  GMap2.prototype.disableDoubleClickZoom = function () { this._map.doubleClickZoom.disable(); };
  GMap2.prototype.enableContinuousZoom = noop;
  GMap2.prototype.disableContinuousZoom = noop;
  GMap2.prototype.enableInfoWindow = noop;

  GMap2.prototype.addOverlay = function (overlay) {
    if (!overlay || typeof overlay._addTo !== 'function') return;
    overlay._addTo(this);
    this._overlays.push(overlay);
    GEvent.trigger(this, 'addoverlay', overlay);
  };
  GMap2.prototype.removeOverlay = function (overlay) {
    var i = this._overlays.indexOf(overlay);
    if (i < 0) return;
    this._overlays.splice(i, 1);
    overlay._removeFrom(this);
    GEvent.trigger(this, 'removeoverlay', overlay);
  };
  GMap2.prototype.clearOverlays = function () {
    var list = this._overlays;
    this._overlays = [];
    for (var i = 0; i < list.length; i++) list[i]._removeFrom(this);
    GEvent.trigger(this, 'clearoverlays');
  };

  function popupOptions(offset) {
    return { maxWidth: 400, offset: offset ? L.point(offset[0], offset[1] + 7) : L.point(0, 7) };
  }
  GMap2.prototype.openInfoWindowHtml = function (point, html) {
    this._map.openPopup(L.popup(popupOptions()).setLatLng(toLeaflet(point)).setContent(String(html)));
  };
  GMap2.prototype.openInfoWindow = function (point, node) {
    this._map.openPopup(L.popup(popupOptions()).setLatLng(toLeaflet(point)).setContent(node));
  };
  GMap2.prototype.closeInfoWindow = function () { this._map.closePopup(); };
  GMap2.prototype._remove = function () {
    GEvent.clearInstanceListeners(this);
    this._map.remove();
  };

  // ---- Markers ------------------------------------------------------------------------
  // new GMarker(point, icon) or new GMarker(point, {icon, title, clickable, draggable}).
  function GMarker(point, options) {
    var opts = options instanceof GIcon ? { icon: options } : (options || {});
    this._point = toLeaflet(point);
    this._icon = opts.icon || G_DEFAULT_ICON;
    this._gmap = null;
    var self = this;
    var markerOptions = { icon: leafletIcon(this._icon), keyboard: false,
                          interactive: opts.clickable !== false, draggable: !!opts.draggable };
    if (opts.title !== undefined && opts.title !== null) markerOptions.title = String(opts.title);
    this._marker = L.marker(this._point, markerOptions);
    this._marker.on('click', function () { GEvent.trigger(self, 'click', self.getLatLng()); });
    this._marker.on('dragend', function () {
      self._point = self._marker.getLatLng();
      GEvent.trigger(self, 'dragend', self.getLatLng());
    });
  }
  GMarker.prototype._addTo = function (gmap) {
    this._gmap = gmap;
    this._marker.addTo(gmap._map);
  };
  GMarker.prototype._removeFrom = function (gmap) {
    if (this._gmap === gmap) this._gmap = null;
    gmap._map.removeLayer(this._marker);
  };
  GMarker.prototype.getLatLng = function () { return fromLeaflet(this._point); };
  GMarker.prototype.getPoint = GMarker.prototype.getLatLng;
  GMarker.prototype.setLatLng = function (point) {
    this._point = toLeaflet(point);
    this._marker.setLatLng(this._point);
  };
  GMarker.prototype.setPoint = GMarker.prototype.setLatLng;
  GMarker.prototype.getIcon = function () { return this._icon; };
  GMarker.prototype.setImage = function (address) {
    var icon = new GIcon(this._icon, address);
    this._marker.setIcon(leafletIcon(icon));
  };
  GMarker.prototype.getTitle = function () { return this._marker.options.title; };
  GMarker.prototype.show = function () { this._marker.setOpacity(1); };
  GMarker.prototype.hide = function () { this._marker.setOpacity(0); };
  // The info window is a popup of the map, not bound to the marker, so that a
  // page that opens it from its own click listener sees it stay open.
  GMarker.prototype._openPopup = function (content) {
    if (!this._gmap) return;
    var anchor = this._marker.options.icon.options.popupAnchor || [0, 0];
    this._popup = L.popup(popupOptions(anchor)).setLatLng(this._point).setContent(content);
    this._gmap._map.openPopup(this._popup);
  };
  // The second argument may be anything (the lookup page passes a text); only
  // an options object would be read, and nothing of it is needed here.
  GMarker.prototype.openInfoWindowHtml = function (html) { this._openPopup(String(html)); };
  GMarker.prototype.openInfoWindow = function (node) { this._openPopup(node); };
  GMarker.prototype.closeInfoWindow = function () {
    if (this._gmap && this._popup) this._gmap._map.closePopup(this._popup);
  };

  // ---- Geocoder --------------------------------------------------------------------------
  // The request is geoSearch(), written into this script before these calls.
  function GClientGeocoder() {
    this._url = settings.geocoderUrl || 'https://nominatim.openstreetmap.org/search';
  }
  // Calls back once, later, with the first place found as a GLatLng, or with
  // null when nothing is found or the geocoder cannot be asked or answers
  // with anything but a list of places.
  // How the last search of any geocoder of the page went, for the program that
  // shows the page: "pending" while it waits, then "found", "notfound" (the
  // geocoder knows no such place) or "failed" (it could not be asked, or
  // answered with an error or with anything but a list of places).
  GClientGeocoder.lastStatus = '';
  GClientGeocoder.prototype.getLatLng = function (address, callback) {
    GClientGeocoder.lastStatus = 'pending';
    geoSearch(this._url, address, null, function (status, lat, lng) {
      var point = status == 'found' ? new GLatLng(lat, lng) : null;
      GClientGeocoder.lastStatus = status == 'unreachable' ? 'failed' : status;
      // Outside the request's promise, so an error of the page's callback
      // stays the page's own and cannot call it a second time.
      setTimeout(function () { if (typeof callback === 'function') callback(point); }, 0);
    });
  };
  GClientGeocoder.prototype.setBaseCountryCode = noop;
  GClientGeocoder.prototype.setCache = noop;
  GClientGeocoder.prototype.reset = noop;

  // ---- Page functions -----------------------------------------------------------------
  function GBrowserIsCompatible() {
    return !!(document.createElement && document.querySelector && window.fetch);
  }

  function GUnload() {
    var list = maps;
    maps = [];
    for (var i = 0; i < list.length; i++) {
      try {
        list[i]._remove();
      } catch (e) {
        // the page is going away; a map that cannot be taken down is left
      }
    }
  }

  // Style of our own controls (Leaflet's sheet comes before this script).
  (function addStyle() {
    var css =
      '.gmap2-maptype { background: #fff; }' +
      '.leaflet-bar a.gmap2-maptype-button { display: inline-block; width: auto; padding: 0 8px;' +
      ' font: 12px Arial, Helvetica, sans-serif; line-height: 26px; border-bottom: none;' +
      ' border-right: 1px solid #ccc; }' +
      '.leaflet-bar a.gmap2-maptype-button:last-child { border-right: none; }' +
      '.leaflet-bar a.gmap2-maptype-current { font-weight: bold; background: #e8e8e8; }' +
      '.gmap2-overview .leaflet-control-container { display: none; }';
    var style = document.createElement('style');
    style.type = 'text/css';
    style.appendChild(document.createTextNode(css));
    (document.head || document.getElementsByTagName('head')[0] || document.documentElement)
      .appendChild(style);
  })();

  var names = {
    GMap2: GMap2, GMapType: GMapType, G_NORMAL_MAP: G_NORMAL_MAP, G_SATELLITE_MAP: G_SATELLITE_MAP,
    G_HYBRID_MAP: G_HYBRID_MAP, G_DEFAULT_MAP_TYPES: G_DEFAULT_MAP_TYPES,
    GLargeMapControl: GLargeMapControl, GSmallMapControl: GSmallMapControl,
    GSmallZoomControl: GSmallZoomControl, GMapTypeControl: GMapTypeControl,
    GOverviewMapControl: GOverviewMapControl, GScaleControl: GScaleControl,
    GControlPosition: GControlPosition, G_ANCHOR_TOP_LEFT: G_ANCHOR_TOP_LEFT,
    G_ANCHOR_TOP_RIGHT: G_ANCHOR_TOP_RIGHT, G_ANCHOR_BOTTOM_LEFT: G_ANCHOR_BOTTOM_LEFT,
    G_ANCHOR_BOTTOM_RIGHT: G_ANCHOR_BOTTOM_RIGHT, GClientGeocoder: GClientGeocoder,
    GLatLng: GLatLng, GLatLngBounds: GLatLngBounds, GPoint: GPoint, GSize: GSize, GIcon: GIcon,
    G_DEFAULT_ICON: G_DEFAULT_ICON, GMarker: GMarker, GEvent: GEvent,
    GBrowserIsCompatible: GBrowserIsCompatible, GUnload: GUnload
  };
  for (var name in names) {
    if (Object.prototype.hasOwnProperty.call(names, name)) window[name] = names[name];
  }
})(window, document, window.L);
