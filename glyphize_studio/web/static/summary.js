// What was drawn, in words: the summary list, the warnings, the zone that was
// found, and the emblem's text alternative.

const $ = (id) => document.getElementById(id);

// The gazetteer knows some regions only by a number: those are left out.
const region = (place) => (/^\d+$/.test(place.region || "") ? "" : place.region);

function placeLine(place) {
  if (!place) return "";
  return place.label || [place.name, region(place), place.country].filter(Boolean).join(", ");
}

const fixed = (value) => (typeof value === "number" ? value.toFixed(4) : value);
const names = (s) => [s.first_name, s.last_name].filter(Boolean).join(" ");
const localTime = (s) => s.local_time + " " + s.zone + " (UTC" + s.utc_offset + ")" + (s.time_known === false ? ", time unknown" : "");

// term, how to read it from the summary, class of the value
const ROWS = [
  ["Place", (s) => placeLine(s.place)],
  ["Coordinates", (s) => (s.latitude === undefined ? "" : fixed(s.latitude) + ", " + fixed(s.longitude))],
  ["Local time", localTime],
  ["UTC time", (s) => s.utc_time + " UTC"],
  ["Calendar", (s) => s.calendar],
  ["Unix time", (s) => s.unix_time],
  ["Plus code", (s) => s.plus_code, "code"],
  ["Square sigil", (s) => s.square_sigil, "code"],
  ["Radial sigil", (s) => s.radial_sigil, "code"],
  ["Names", (s) => (s.name_notes || []).join("; ")],
  ["Data", (s) => Object.entries(s.data || {}).map(([what, version]) => what + " " + version).join(" · "), "data"],
];

function row(list, term, value, className) {
  if (value === undefined || value === null || value === "") return;
  const dt = document.createElement("dt");
  dt.textContent = term;
  const dd = document.createElement("dd");
  dd.textContent = String(value);
  if (className) dd.className = className;
  list.append(dt, dd);
}

/** Shows `summary` (null: nothing drawn); `zoneTyped` is the zone field's text. */
export function showSummary(summary, zoneTyped) {
  const list = $("summary");
  list.replaceChildren();
  const warnings = $("warnings");
  warnings.replaceChildren();
  $("zone-found").textContent = "";
  if (!summary) return;
  for (const [term, pick, className] of ROWS) row(list, term, pick(summary), className);
  for (const text of summary.warnings || []) {
    const item = document.createElement("li");
    item.textContent = text;
    warnings.append(item);
  }
  if (summary.zone && !zoneTyped.trim()) $("zone-found").textContent = "Using " + summary.zone + ", found from the place.";
}

/** Place and moment, for the small emblem kept in view on a phone. */
export const shortLine = (summary) => [placeLine(summary.place), summary.local_time].filter(Boolean).join("\n");

/** The emblem in words: place, moment and names. */
export function altText(summary) {
  const who = names(summary);
  return "Emblem for " + placeLine(summary.place || { name: fixed(summary.latitude) + ", " + fixed(summary.longitude) })
    + ", " + localTime(summary) + (who ? ", for " + who : "")
    + ": a ring of eight arcs, the sigils " + summary.square_sigil + " in white and " + summary.radial_sigil + " in red.";
}
