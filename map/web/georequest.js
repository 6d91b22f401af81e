// ---- One geocoder request (the Nominatim search API) ------------------------
// The one request code of both kinds of page: the interactive map loads this
// file, and the program writes it into the generated pages' script
// (mapapi2.js) before their version-2 calls. Plain ASCII and the language
// level every browser of the last decade runs, since the generated pages may
// be opened in any browser.

// A coordinate of an answer as a finite number, or null: a number, or a text
// of blanks, a sign, digits with at most one point, an optional exponent.
function geoCoordinate(value) {
  if (typeof value === 'number') return isFinite(value) ? value : null;
  if (typeof value === 'string' && /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(value)) {
    var n = Number(value);
    return isFinite(n) ? n : null;
  }
  return null;
}

// The search address of `query` at the geocoder `base`: the first `limit`
// places (1 unless given).
function geoSearchUrl(base, query, limit) {
  return base + (base.indexOf('?') >= 0 ? '&' : '?') + 'q=' + encodeURIComponent(String(query)) +
         '&format=jsonv2&limit=' + (limit > 1 ? Math.floor(limit) : 1);
}

// Fetches the search for `query` (at most `limit` places) and calls
// done(status, list) once, later: "unreachable" (no answer: refused, no such
// host, or aborted by `signal`, which may be null), "failed" (an error status
// or anything but a list) or "listed" with the list of places as answered.
function geoFetchPlaces(base, query, limit, signal, done) {
  var request;
  try {
    request = fetch(geoSearchUrl(base, query, limit),
                    signal ? { credentials: 'omit', signal: signal } : { credentials: 'omit' });
  } catch (e) {
    request = Promise.reject(e);
  }
  request
    .then(function (response) {
      if (!response.ok) return ['failed'];
      return response.text().then(function (text) {
        var list;
        try { list = JSON.parse(text); } catch (e) { return ['failed']; }
        if (!Array.isArray(list)) return ['failed'];
        return ['listed', list];
      });
    }, function () { return ['unreachable']; })
    .then(function (a) { done(a[0], a[1]); },
          function () { done('failed'); });
}

// Asks the geocoder `base` for `query` and calls done(status, lat, lng) once,
// later, with status "found" (lat and lng numbers), "notfound" (the geocoder
// knows no such place), "failed" (it answered with an error or with anything
// but a list of places with coordinates) or "unreachable" (no answer:
// refused, no such host, or aborted by `signal`, which may be null). An error
// thrown by `done` stays the caller's; it never brings a second call.
function geoSearch(base, query, signal, done) {
  geoFetchPlaces(base, query, 1, signal, function (status, list) {
    if (status != 'listed') { done(status); return; }
    if (list.length == 0) { done('notfound'); return; }
    var first = list[0] || {};
    var lat = geoCoordinate(first.lat), lng = geoCoordinate(first.lon);
    if (lat === null || lng === null) done('failed');
    else done('found', lat, lng);
  });
}

// The geocoder's candidates for `query`: calls done(status, places) once,
// later, with status "found" and up to five places {lat, lng, name} (numbers
// on the globe; the place's full name, display_name, or ""), in the
// geocoder's order; places without usable coordinates are left out. The
// other statuses are geoSearch()'s; "failed" also when no place of a
// non-empty list has usable coordinates.
function geoCandidates(base, query, signal, done) {
  geoFetchPlaces(base, query, 5, signal, function (status, list) {
    if (status != 'listed') { done(status, []); return; }
    if (list.length == 0) { done('notfound', []); return; }
    var places = [];
    for (var i = 0; i < list.length && places.length < 5; i++) {
      var item = list[i] || {};
      var lat = geoCoordinate(item.lat), lng = geoCoordinate(item.lon);
      if (lat === null || lng === null || lat < -90 || lat > 90 || lng < -180 || lng > 180) continue;
      places.push({ lat: lat, lng: lng,
                    name: typeof item.display_name == 'string' ? item.display_name : '' });
    }
    if (places.length == 0) done('failed', []);
    else done('found', places);
  });
}
