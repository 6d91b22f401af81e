// ---- Paced geocoding and markers in bulk ------------------------------------
// The plot run keeps several geocoding requests in flight and matches each
// answer to its request by id. Answers go to the program through the page
// channel as soon as they are in; those that come before the channel is up
// wait here. A request the program gives up on is aborted, so a stalled
// geocoder does not hold the browser's connections.
var geocodeInFlight = new Map();      // id -> AbortController
var geocodeUndelivered = [];          // answers waiting for the channel

var geocodeDeliveryTimer = null;

function deliverGeocodeAnswers() {
  if (!pageBridge) {
    // The channel comes up shortly after the page has loaded.
    if (geocodeDeliveryTimer === null)
      geocodeDeliveryTimer = setTimeout(function () { geocodeDeliveryTimer = null; deliverGeocodeAnswers(); }, 20);
    return;
  }
  while (geocodeUndelivered.length > 0) {
    var a = geocodeUndelivered.shift();
    pageBridge.geocodeAnswered(a[0], a[1], a[2], a[3]);
  }
}

function reportGeocodeAnswer(id, status, lat, lng) {
  if (!geocodeInFlight.has(id)) return;     // aborted meanwhile
  geocodeInFlight.delete(id);
  geocodeUndelivered.push([id, status, lat === undefined ? '' : lat, lng === undefined ? '' : lng]);
  deliverGeocodeAnswers();
}

// Asks the geocoder for `address` at once and reports (id, status, lat, lng)
// with status "found", "notfound" (the geocoder knows no such place),
// "failed" (it answered with an error) or "unreachable" (no answer: refused,
// no such host). The pace is the program's: a page that is not shown has its
// timers held back to whole seconds, so nothing here waits on one.
function geocodeRequest(id, address) {
  var controller = new AbortController();
  geocodeInFlight.set(id, controller);
  geoSearch(geocoder.url, geocodeQuery(address), controller.signal, function (status, lat, lng) {
    if (status == 'found') reportGeocodeAnswer(id, status, plainDecimal(lat), plainDecimal(lng));
    else reportGeocodeAnswer(id, status);
  });
}

// The program gave up on the request: abort it; no answer will be reported.
function geocodeCancel(id) {
  var controller = geocodeInFlight.get(id);
  geocodeInFlight.delete(id);
  if (controller) controller.abort();
}

// Asks the geocoder for its candidates for `query` (a text as typed, not an
// address form) at once and reports (id, status, places as JSON text:
// [{lat, lng, name}, ...]) through the channel; status as geoCandidates()
// gives it. geocodeCancel(id) aborts it as any request.
function candidatesRequest(id, query) {
  var controller = new AbortController();
  geocodeInFlight.set(id, controller);
  geoCandidates(geocoder.url, query, controller.signal, function (status, places) {
    if (!geocodeInFlight.has(id)) return;
    geocodeInFlight.delete(id);
    var text = JSON.stringify(places || []);
    (function deliver() {
      if (!pageBridge) { setTimeout(deliver, 20); return; }
      pageBridge.candidatesAnswered(id, status, text);
    })();
  });
}
