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

// The search address of `query` at the geocoder `base`: the first place only.
function geoSearchUrl(base, query) {
  return base + (base.indexOf('?') >= 0 ? '&' : '?') + 'q=' + encodeURIComponent(String(query)) +
         '&format=jsonv2&limit=1';
}

// Asks the geocoder `base` for `query` and calls done(status, lat, lng) once,
// later, with status "found" (lat and lng numbers), "notfound" (the geocoder
// knows no such place), "failed" (it answered with an error or with anything
// but a list of places with coordinates) or "unreachable" (no answer:
// refused, no such host, or aborted by `signal`, which may be null). An error
// thrown by `done` stays the caller's; it never brings a second call.
function geoSearch(base, query, signal, done) {
  var request;
  try {
    request = fetch(geoSearchUrl(base, query),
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
        if (list.length == 0) return ['notfound'];
        var first = list[0] || {};
        var lat = geoCoordinate(first.lat), lng = geoCoordinate(first.lon);
        if (lat === null || lng === null) return ['failed'];
        return ['found', lat, lng];
      });
    }, function () { return ['unreachable']; })
    .then(function (a) { done(a[0], a[1], a[2]); },
          function () { done('failed'); });
}
