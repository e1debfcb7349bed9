// The positions table beside the emblem, and the overlay that lights a
// ring's arc while its row is pointed at or focused. The arcs are read back
// from the drawn SVG itself, so the light falls exactly on what was drawn;
// the emblem's own file is never changed.

const SVG = "http://www.w3.org/2000/svg";
const table = document.getElementById("positions");
const rows = document.getElementById("position-rows");
const overlay = document.getElementById("overlay");
let arcs = [];   // the ring's arcs, innermost first: {r, dasharray, dashoffset, width}
let lit = -1;

function cell(kind, text, className) {
  const element = document.createElement(kind);
  element.textContent = text;
  if (className) element.className = className;
  return element;
}

/** Fills the table from /api/resolve's positions (none: the table is hidden). */
export function showPositions(positions, houseSystem) {
  rows.replaceChildren();
  (positions || []).forEach((position, index) => {
    const row = document.createElement("tr");
    row.tabIndex = 0;
    row.dataset.ring = String(index);
    const point = cell("th", position.point);
    point.scope = "row";
    if (position.point === "Ascendant" && houseSystem) point.append(cell("span", houseSystem + " houses", "houses"));
    row.append(point, cell("td", position.sign), cell("td", position.degree, "degree"));
    row.title = position.point + ": ecliptic longitude " + Number(position.longitude).toFixed(4) + "°";
    for (const on of ["mouseenter", "focus"]) row.addEventListener(on, () => light(index));
    for (const off of ["mouseleave", "blur"]) row.addEventListener(off, () => light(-1));
    rows.append(row);
  });
  table.hidden = rows.children.length === 0;
  light(-1);
}

/** Reads the ring's arcs from the drawn SVG's text (parsed, never inserted). */
export function readArcs(svgText) {
  const drawn = new DOMParser().parseFromString(svgText, "image/svg+xml");
  arcs = [...drawn.querySelectorAll("circle[stroke-dasharray]")]
    .map((circle) => ({
      r: Number(circle.getAttribute("r")),
      dasharray: circle.getAttribute("stroke-dasharray"),
      dashoffset: circle.getAttribute("stroke-dashoffset"),
      width: Number(circle.getAttribute("stroke-width")) || 7,
    }))
    .sort((a, b) => a.r - b.r);
  if (lit >= 0) light(lit);
}

export function forgetArcs() {
  arcs = [];
  light(-1);
}

function circle(attributes) {
  const element = document.createElementNS(SVG, "circle");
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  return element;
}

function light(index) {
  lit = index;
  rows.querySelectorAll("tr").forEach((row, i) => row.classList.toggle("lit", i === index));
  overlay.replaceChildren();
  const arc = arcs[index];
  if (!arc) return;
  // A veil over the whole ring, then the one arc drawn again, brighter.
  const inner = arcs[0].r - arcs[0].width;
  const outer = arcs[arcs.length - 1].r + arcs[arcs.length - 1].width;
  overlay.append(
    circle({ class: "veil", cx: 0, cy: 0, r: (inner + outer) / 2, "stroke-width": outer - inner, fill: "none" }),
    circle({
      class: "lit-arc", cx: 0, cy: 0, r: arc.r, fill: "none", "stroke-width": arc.width + 2,
      "stroke-dasharray": arc.dasharray, "stroke-dashoffset": arc.dashoffset,
    }),
  );
}
