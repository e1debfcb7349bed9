// The town field: an ARIA combobox whose suggestions come from /api/places.
// A pick keeps the town's GeoNames id, so that exactly that town is drawn
// (and a link to it draws it again), whatever its namesakes.

const WAIT_SUGGEST_MS = 120;
const SUGGESTIONS = 7;

const input = document.getElementById("place");
const list = document.getElementById("suggestions");
let offered = [];
let active = -1;
let placeid = "";

export const pickedId = () => placeid;

export function fillPlace(query) {
  input.value = query.get("place") || "";
  placeid = /^\d+$/.test(query.get("placeid") || "") ? query.get("placeid") : "";
}

function close() {
  list.hidden = true;
  list.replaceChildren();
  input.setAttribute("aria-expanded", "false");
  input.removeAttribute("aria-activedescendant");
  offered = [];
  active = -1;
}

function highlight(index) {
  active = index;
  list.querySelectorAll("li").forEach((item, i) => item.setAttribute("aria-selected", String(i === index)));
  if (index < 0) {
    input.removeAttribute("aria-activedescendant");
    return;
  }
  const item = list.children[index];
  input.setAttribute("aria-activedescendant", item.id);
  item.scrollIntoView({ block: "nearest" });
}

// Each town once, whatever the answer holds.
function distinct(found) {
  const seen = new Set();
  return found.filter((place) => {
    const key = place.id !== undefined ? "id:" + place.id : "label:" + place.label;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

function option(place, index, onPick) {
  const item = document.createElement("li");
  item.setAttribute("role", "option");
  item.id = "suggestion-" + index;
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = place.name;
  const where = document.createElement("span");
  where.className = "where";
  const label = place.label || place.name;
  // The label's rest after the name tells namesakes apart.
  where.textContent = label.startsWith(place.name + ", ") ? label.slice(place.name.length + 2) : label;
  item.append(name, where);
  item.addEventListener("mousedown", (event) => {
    event.preventDefault();
    pick(index, onPick);
  });
  return item;
}

function pick(index, onPick) {
  const place = offered[index];
  if (!place) return;
  input.value = place.label || place.name;
  placeid = place.id !== undefined ? String(place.id) : "";
  close();
  onPick();
}

async function suggest(onPick) {
  const text = input.value.trim();
  if (text.length < 2) return close();
  let found;
  try {
    const response = await fetch("/api/places?limit=" + SUGGESTIONS + "&q=" + encodeURIComponent(text));
    if (!response.ok) return close();
    found = await response.json();
  } catch (_) {
    return close();
  }
  if (input.value.trim() !== text || document.activeElement !== input) return;
  offered = distinct(found);
  list.replaceChildren(...offered.map((place, index) => option(place, index, onPick)));
  list.hidden = offered.length === 0;
  input.setAttribute("aria-expanded", String(offered.length > 0));
  highlight(-1);
}

function debounce(fn, ms) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

/** Wires the field: `onType` after each edit, `onPick` once a town is picked. */
export function watchPlace(onType, onPick) {
  const suggestSoon = debounce(() => suggest(onPick), WAIT_SUGGEST_MS);
  input.addEventListener("input", () => {
    placeid = "";
    suggestSoon();
    onType();
  });
  input.addEventListener("keydown", (event) => {
    if (list.hidden) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      highlight((active + step + offered.length) % offered.length);
    } else if (event.key === "Enter" && active >= 0) {
      event.preventDefault();
      pick(active, onPick);
    } else if (event.key === "Escape") {
      event.preventDefault();
      close();
    }
  });
  input.addEventListener("blur", () => setTimeout(close, 100));
}

export { debounce };
