// glyphize studio page: reads the inputs, keeps them in the address bar,
// asks the server what would be drawn, and shows the emblem.
// User text reaches the page only through textContent and URL parameters.
import { fillMoment, offerReadings, readMoment, watchMoment } from "./moment.js";
import { debounce, fillPlace, pickedId, watchPlace } from "./places.js";
import { forgetArcs, readArcs, showPositions } from "./positions.js";
import { altText, shortLine, showSummary } from "./summary.js";

const FIELDS = ["place", "lat", "lon", "zone", "first", "last"];
const ERROR_FIELDS = ["place", "lat", "lon", "when", "zone", "calendar", "first", "last"];
// Inputs the server names that the page shows under another field.
const SHOWN_AT = { placeid: "place", at: "lat", size: "general" };
const WAIT_TYPING_MS = 250;

const $ = (id) => document.getElementById(id);
const inputs = Object.fromEntries(FIELDS.map((name) => [name, $(name)]));
const preview = $("preview");
const result = $("result");
const mini = $("mini");

let shown = "";      // the query string whose emblem is on screen
let drawn = false;   // an emblem is on screen, current or not
let latest = 0;      // number of the newest update, so late answers are dropped

// --- inputs <-> query string -------------------------------------------

function currentQuery() {
  const query = new URLSearchParams();
  for (const name of FIELDS) {
    const value = inputs[name].value.trim();
    if (value) query.set(name, value);
  }
  if (pickedId() && query.has("place")) query.set("placeid", pickedId());
  const moment = readMoment();
  if (moment.when) query.set("when", moment.when);
  if (moment.calendar) query.set("calendar", moment.calendar);
  return { query, problem: moment.problem };
}

function fillFrom(query) {
  for (const name of FIELDS) inputs[name].value = query.get(name) || "";
  fillPlace(query);
  fillMoment(query);
  if (query.get("lat") || query.get("lon")) $("coordinates").open = true;
}

// --- errors beside their fields, and the emblem they leave stale ---------

function clearErrors() {
  for (const name of ERROR_FIELDS) {
    $("error-" + name).textContent = "";
    $("field-" + name).classList.remove("invalid");
  }
  $("error-general").textContent = "";
  for (const input of document.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
}

function showError(message, field, input) {
  const shownAt = SHOWN_AT[field] || field;
  const known = ERROR_FIELDS.includes(shownAt);
  $(known ? "error-" + shownAt : "error-general").textContent = message;
  if (known) $("field-" + shownAt).classList.add("invalid");
  const at = input || (known && shownAt !== "when" ? $(shownAt) : null);
  if (at) at.setAttribute("aria-invalid", "true");
  if (shownAt === "lat" || shownAt === "lon") $("coordinates").open = true;
  markStale(message);
}

// What is on screen no longer matches the inputs: say so, and take away
// what would pass it off as current (the found zone, the downloads).
function markStale(message) {
  setDownloads(null);
  $("zone-found").textContent = "";
  preview.classList.remove("loading");
  if (!drawn) {
    $("placeholder-text").textContent = "Nothing drawn yet: see the message by the field";
    return;
  }
  result.classList.add("stale");
  mini.classList.add("stale");
  $("stale").hidden = false;
  $("stale").textContent = "Not redrawn: " + message + " Shown below is the last good emblem.";
  preview.alt = "Last good emblem, not redrawn. " + (preview.dataset.alt || "");
}

function markCurrent() {
  result.classList.remove("stale");
  mini.classList.remove("stale");
  $("stale").hidden = true;
  $("stale").textContent = "";
}

function clearAll() {
  clearErrors();
  markCurrent();
  showSummary(null, inputs.zone.value);
  showPositions([], "");
  forgetArcs();
  preview.hidden = true;
  mini.hidden = true;
  drawn = false;
  $("placeholder").hidden = false;
  $("placeholder-text").textContent = "Type a place to begin";
  setDownloads(null);
  shown = "";
}

async function errorOf(response) {
  try {
    const body = await response.json();
    return { message: body.error || response.statusText, field: body.field || null, readings: body.readings || [] };
  } catch (_) {
    return { message: "The server answered " + response.status + ".", field: null, readings: [] };
  }
}

// --- the emblem -------------------------------------------------------------

function setDownloads(query) {
  for (const kind of ["svg", "png"]) {
    const link = $("download-" + kind);
    if (query === null) {
      link.removeAttribute("href");
      link.setAttribute("aria-disabled", "true");
      continue;
    }
    const params = new URLSearchParams(query);
    if (kind === "png") params.set("size", $("png-size").value);
    params.set("download", "1");
    link.href = "/emblem." + kind + "?" + params.toString();
    link.setAttribute("aria-disabled", "false");
  }
  $("copy-link").disabled = query === null;
}

async function update() {
  const { query, problem } = currentQuery();
  const number = ++latest;
  if (problem) {
    clearErrors();
    showError(problem.message, "when", problem.input);
    return;
  }
  const text = query.toString();
  history.replaceState(null, "", text ? "?" + text : location.pathname);
  if (!query.has("place") && !query.has("lat") && !query.has("lon")) return clearAll();
  preview.classList.add("loading");
  let response;
  try {
    response = await fetch("/api/resolve?" + text);
  } catch (_) {
    if (number === latest) showError("The server cannot be reached.", null);
    return;
  }
  if (number !== latest) return;
  if (!response.ok) {
    const { message, field, readings } = await errorOf(response);
    if (number !== latest) return;
    clearErrors();
    if (readings.length) offerReadings(readings, update);
    // The readings offered below say what to type: the message need not.
    showError(readings.length ? message.split(": add the offset")[0] + "." : message, field);
    return;
  }
  const summary = await response.json();
  if (number !== latest) return;
  clearErrors();
  markCurrent();
  showSummary(summary, inputs.zone.value);
  showPositions(summary.positions, summary.house_system);
  preview.dataset.alt = altText(summary);
  preview.alt = preview.dataset.alt;
  $("mini-text").textContent = shortLine(summary);
  $("live").textContent = "Drawn: " + preview.dataset.alt;
  setDownloads(text);
  if (text !== shown || preview.hidden) {
    preview.src = "/emblem.svg?" + text;
    shown = text;
  } else {
    preview.classList.remove("loading");
  }
}

preview.addEventListener("load", async () => {
  preview.hidden = false;
  mini.hidden = false;
  drawn = true;
  $("mini-preview").src = preview.src;
  $("placeholder").hidden = true;
  preview.classList.remove("loading");
  const source = preview.src;
  const answer = await fetch(source).catch(() => null);
  if (answer && answer.ok && preview.src === source) readArcs(await answer.text());
});

preview.addEventListener("error", async () => {
  preview.classList.remove("loading");
  const response = await fetch(preview.src).catch(() => null);
  if (!response) return showError("The server cannot be reached.", null);
  const { message, field } = await errorOf(response);
  showError(message, field);
});

// On a phone the small emblem at the top steps aside while the large one is in view.
new IntersectionObserver(([entry]) => mini.classList.toggle("away", entry.intersectionRatio >= 0.5), { threshold: 0.5 })
  .observe($("preview").parentElement);

const updateSoon = debounce(update, WAIT_TYPING_MS);

// --- the inputs ------------------------------------------------------------------

watchPlace(updateSoon, update);
watchMoment(updateSoon);
for (const name of ["lat", "lon", "zone", "first", "last"]) inputs[name].addEventListener("input", updateSoon);
$("inputs").addEventListener("submit", (event) => {
  event.preventDefault();
  update();
});
$("png-size").addEventListener("change", () => {
  if ($("download-png").hasAttribute("href")) setDownloads(shown);
});

$("mini-jump").addEventListener("click", () => {
  result.focus();
});

$("copy-link").addEventListener("click", async () => {
  const button = $("copy-link");
  try {
    await navigator.clipboard.writeText(location.href);
    button.textContent = "Link copied";
  } catch (_) {
    button.textContent = "Copy the address bar";
  }
  setTimeout(() => (button.textContent = "Copy link"), 1800);
});

fillFrom(new URLSearchParams(location.search));
update();
