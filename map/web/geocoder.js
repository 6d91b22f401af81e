// ---- Geocoder (the Nominatim search API) -----------------------------------
// The interactive page's use of geoSearch() (georequest.js). Expects a global
// `geocoder` with the search address in `url`.
var geocodeSerial = 0;
var geocodeAnswersDropped = 0;

// The request itself is geoSearch() (georequest.js, loaded before this file).
var coordinate = geoCoordinate;

// The text the geocoder is asked for: the address forms come wrapped in double
// quotes; the search gets the text inside.
function geocodeQuery(address) {
  var q = String(address);
  if (q.length >= 2 && q.charAt(0) == '"' && q.charAt(q.length - 1) == '"') q = q.substring(1, q.length - 1);
  return q;
}

// Calls done(status, lat, lng) once; status is "OK", "ZERO_RESULTS" or "ERROR".
function geocode(address, done) {
  geoSearch(geocoder.url, geocodeQuery(address), null, function (status, lat, lng) {
    // A position off the globe is no answer.
    if (status == 'found' && (lat < -90 || lat > 90 || lng < -180 || lng > 180)) status = 'failed';
    if (status == 'found') done('OK', lat, lng);
    else if (status == 'notfound') done('ZERO_RESULTS');
    else done('ERROR');
  });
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
