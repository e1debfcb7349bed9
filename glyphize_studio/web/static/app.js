// glyphize studio page: reads the inputs, keeps them in the address bar,
// asks the server what would be drawn, and shows the emblem.
// User text reaches the page only through textContent and URL parameters.
"use strict";

const FIELDS = ["place", "lat", "lon", "zone", "first", "last"];
const ERROR_FIELDS = ["place", "lat", "lon", "when", "zone", "first", "last"];
const WAIT_TYPING_MS = 250;
const WAIT_SUGGEST_MS = 120;
const SUGGESTIONS = 7;

const $ = (id) => document.getElementById(id);
const inputs = Object.fromEntries(FIELDS.map((name) => [name, $(name)]));
const dateInput = $("date");
const timeInput = $("time");
const preview = $("preview");

let shown = "";        // the query string whose emblem is on screen
let latest = 0;        // number of the newest update, so late answers are dropped

function debounce(fn, ms) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

// --- inputs <-> query string -------------------------------------------

function readWhen() {
  if (!dateInput.value) return "";
  return dateInput.value + " " + (timeInput.value || "00:00");
}

function currentQuery() {
  const query = new URLSearchParams();
  for (const name of FIELDS) {
    const value = inputs[name].value.trim();
    if (value) query.set(name, value);
  }
  const when = readWhen();
  if (when) query.set("when", when);
  return query;
}

function fillFrom(query) {
  for (const name of FIELDS) inputs[name].value = query.get(name) || "";
  const when = (query.get("when") || "").trim();
  const match = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2}(?::\d{2})?))?/.exec(when);
  dateInput.value = match ? match[1] : "";
  timeInput.value = match && match[2] ? match[2] : "";
  if (match && match[2] && match[2].length > 5) timeInput.step = "1";
  if (query.get("lat") || query.get("lon")) $("coordinates").open = true;
}

// --- errors beside their fields -----------------------------------------

function clearErrors() {
  for (const name of ERROR_FIELDS) {
    $("error-" + name).textContent = "";
    $("field-" + name).classList.remove("invalid");
  }
  $("error-general").textContent = "";
}

const PLACEHOLDER = { empty: "Type a place to begin", failed: "Nothing drawn yet: see the message by the field" };

function showError(message, field) {
  $("placeholder-text").textContent = PLACEHOLDER.failed;
  const known = ERROR_FIELDS.includes(field);
  $(known ? "error-" + field : "error-general").textContent = message;
  if (known) $("field-" + field).classList.add("invalid");
  if (field === "lat" || field === "lon") $("coordinates").open = true;
}

async function errorOf(response) {
  try {
    const body = await response.json();
    return { message: body.error || response.statusText, field: body.field || null };
  } catch (_) {
    return { message: "The server answered " + response.status + ".", field: null };
  }
}

// --- what was drawn -------------------------------------------------------

function row(list, term, value, className) {
  if (value === undefined || value === null || value === "") return;
  const dt = document.createElement("dt");
  dt.textContent = term;
  const dd = document.createElement("dd");
  dd.textContent = String(value);
  if (className) dd.className = className;
  list.append(dt, dd);
}

// The gazetteer knows some regions only by a number: those are left out.
const region = (place) => (/^\d+$/.test(place.region || "") ? "" : place.region);

function placeLine(place) {
  if (!place) return "";
  return [place.name, region(place), place.country].filter(Boolean).join(", ");
}

function showSummary(summary) {
  const list = $("summary");
  list.replaceChildren();
  for (const [term, pick, className] of SUMMARY_ROWS) row(list, term, pick(summary), className);
  const warnings = $("warnings");
  warnings.replaceChildren();
  for (const text of summary.warnings || []) {
    const item = document.createElement("li");
    item.textContent = text;
    warnings.append(item);
  }
  const zone = summary.zone || "";
  $("zone-found").textContent = zone && !inputs.zone.value.trim() ? "Found: " + zone : "";
  inputs.zone.placeholder = zone || "found from the place";
}

function clearSummary() {
  $("summary").replaceChildren();
  $("warnings").replaceChildren();
}

const fixed = (digits) => (value) => (typeof value === "number" ? value.toFixed(digits) : value);

// term, how to read it from the summary, class of the value
const SUMMARY_ROWS = [
  ["Place", (s) => placeLine(s.place)],
  ["Coordinates", (s) => (s.latitude === undefined ? "" : fixed(4)(s.latitude) + ", " + fixed(4)(s.longitude))],
  ["Local time", (s) => s.local_time + " " + s.zone + " (UTC" + s.utc_offset + ")"],
  ["UTC time", (s) => s.utc_time + " UTC"],
  ["Unix time", (s) => s.unix_time],
  ["Plus code", (s) => s.plus_code, "code"],
  ["Square sigil", (s) => s.square_sigil, "code"],
  ["Radial sigil", (s) => s.radial_sigil, "code"],
  ["Names", (s) => (s.name_notes || []).join("; ")],
];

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
    params.set("download", "1");
    link.href = "/emblem." + kind + "?" + params.toString();
    link.setAttribute("aria-disabled", "false");
  }
  $("copy-link").disabled = query === null;
}

async function update() {
  const query = currentQuery();
  const text = query.toString();
  history.replaceState(null, "", text ? "?" + text : location.pathname);
  const number = ++latest;
  if (!query.has("place") && !query.has("lat") && !query.has("lon")) {
    clearErrors();
    clearSummary();
    preview.hidden = true;
    $("placeholder").hidden = false;
    $("placeholder-text").textContent = PLACEHOLDER.empty;
    setDownloads(null);
    shown = "";
    return;
  }
  preview.classList.add("loading");
  let response;
  try {
    response = await fetch("/api/resolve?" + text);
  } catch (_) {
    if (number === latest) showError("The server cannot be reached.", null);
    return;
  }
  if (number !== latest) return;
  clearErrors();
  if (!response.ok) {
    const { message, field } = await errorOf(response);
    if (number !== latest) return;
    showError(message, field);
    preview.classList.remove("loading");
    setDownloads(null);
    return;
  }
  const summary = await response.json();
  if (number !== latest) return;
  showSummary(summary);
  setDownloads(text);
  if (text !== shown || preview.hidden) {
    preview.src = "/emblem.svg?" + text;
    shown = text;
  } else {
    preview.classList.remove("loading");
  }
}

preview.addEventListener("load", () => {
  preview.hidden = false;
  $("placeholder").hidden = true;
  preview.classList.remove("loading");
});

preview.addEventListener("error", async () => {
  preview.classList.remove("loading");
  const response = await fetch(preview.src).catch(() => null);
  if (!response) return showError("The server cannot be reached.", null);
  const { message, field } = await errorOf(response);
  showError(message, field);
});

const updateSoon = debounce(update, WAIT_TYPING_MS);

// --- place suggestions ----------------------------------------------------------

const list = $("suggestions");
let offered = [];
let active = -1;

function closeSuggestions() {
  list.hidden = true;
  list.replaceChildren();
  inputs.place.setAttribute("aria-expanded", "false");
  offered = [];
  active = -1;
}

function highlight(index) {
  active = index;
  list.querySelectorAll("li").forEach((item, i) => item.setAttribute("aria-selected", String(i === index)));
}

function pick(index) {
  const place = offered[index];
  if (!place) return;
  inputs.place.value = place.query;
  closeSuggestions();
  update();
}

async function suggest() {
  const text = inputs.place.value.trim();
  if (text.length < 2) return closeSuggestions();
  let found;
  try {
    const response = await fetch("/api/places?limit=" + SUGGESTIONS + "&q=" + encodeURIComponent(text));
    if (!response.ok) return closeSuggestions();
    found = await response.json();
  } catch (_) {
    return closeSuggestions();
  }
  if (inputs.place.value.trim() !== text || document.activeElement !== inputs.place) return;
  list.replaceChildren();
  offered = found.map((place) => ({ ...place, query: place.label }));
  offered.forEach((place, index) => {
    const item = document.createElement("li");
    item.setAttribute("role", "option");
    item.id = "suggestion-" + index;
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = place.name;
    const where = document.createElement("span");
    where.className = "where";
    where.textContent = [region(place), place.country].filter(Boolean).join(", ");
    item.append(name, where);
    item.addEventListener("mousedown", (event) => {
      event.preventDefault();
      pick(index);
    });
    list.append(item);
  });
  list.hidden = offered.length === 0;
  inputs.place.setAttribute("aria-expanded", String(offered.length > 0));
  highlight(-1);
}

const suggestSoon = debounce(suggest, WAIT_SUGGEST_MS);

inputs.place.addEventListener("input", () => {
  suggestSoon();
  updateSoon();
});

inputs.place.addEventListener("keydown", (event) => {
  if (list.hidden) return;
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    const step = event.key === "ArrowDown" ? 1 : -1;
    highlight((active + step + offered.length) % offered.length);
  } else if (event.key === "Enter" && active >= 0) {
    event.preventDefault();
    pick(active);
  } else if (event.key === "Escape") {
    closeSuggestions();
  }
});

inputs.place.addEventListener("blur", () => setTimeout(closeSuggestions, 100));

// --- the rest of the inputs ------------------------------------------------------

for (const name of ["lat", "lon", "zone", "first", "last"]) inputs[name].addEventListener("input", updateSoon);
for (const input of [dateInput, timeInput]) {
  input.addEventListener("input", updateSoon);
  input.addEventListener("change", updateSoon);
}
$("inputs").addEventListener("submit", (event) => {
  event.preventDefault();
  update();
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
