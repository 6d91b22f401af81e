// ---- Geocoder (the Nominatim search API) -----------------------------------
// Shared by the interactive page and the pages written for the lookup and the
// static export. Expects a global `geocoder` with the search address in `url`.
var geocodeSerial = 0;
var geocodeAnswersDropped = 0;

function coordinate(value) {
  if (typeof value === 'number') return isFinite(value) ? value : null;
  if (typeof value === 'string' && /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(value)) {
    var n = Number(value);
    return isFinite(n) ? n : null;
  }
  return null;
}

function geocodeUrl(address) {
  var q = String(address);
  // The address forms come wrapped in double quotes; the search gets the text inside.
  if (q.length >= 2 && q.charAt(0) == '"' && q.charAt(q.length - 1) == '"') q = q.substring(1, q.length - 1);
  var base = geocoder.url;
  return base + (base.indexOf('?') >= 0 ? '&' : '?') + 'q=' + encodeURIComponent(q) +
         '&format=jsonv2&limit=1';
}

// Calls done(status, lat, lng) once; status is "OK", "ZERO_RESULTS" or "ERROR".
function geocode(address, done) {
  fetch(geocodeUrl(address), { credentials: 'omit' })
    .then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.text();
    })
    .then(function (text) {
      var list = JSON.parse(text);
      if (!Array.isArray(list)) return { status: 'ERROR' };
      if (list.length == 0) return { status: 'ZERO_RESULTS' };
      var first = list[0] || {};
      var lat = coordinate(first.lat), lng = coordinate(first.lon);
      if (lat === null || lng === null) return { status: 'ERROR' };
      // A position off the globe is no answer.
      if (lat < -90 || lat > 90 || lng < -180 || lng > 180) return { status: 'ERROR' };
      return { status: 'OK', lat: lat, lng: lng };
    })
    .then(function (answer) { done(answer.status, answer.lat, answer.lng); },
          function () { done('ERROR'); });
}


// A coordinate as plain decimal text: never in exponent form, so that the
// program may cut the text short and still have a number.
function plainDecimal(value) {
  var text = String(value);
  if (!/[eE]/.test(text)) return text;
  text = value.toFixed(20);
  if (text.indexOf('.') >= 0) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text;
}
