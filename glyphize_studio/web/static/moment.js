// The moment's inputs: date, time, "time unknown", calendar, and the UTC
// offset picked when a clock time happens twice. Reads them into the `when`
// the server takes, and back from an address.

const $ = (id) => document.getElementById(id);
const date = $("date");
const time = $("time");
const unknown = $("unknown");
const calendar = $("calendar");
const readings = $("readings");
const choices = $("reading-choices");
const offsetNote = $("offset-note");

// "1990-05-17", "1990-05-17 4:30", "1990-05-17T14:30:05+02:00", "… 02:30Z"
const WHEN = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?\s*(Z|[+-]\d{2}:\d{2}(?::\d{2})?)?)?$/;

// The offset of the reading picked for a doubled hour ("+02:00"), or "".
let offset = "";

// Refusals made here, before the server is asked: never "now" or midnight
// for a date or a time left half typed.
const INCOMPLETE = [
  [() => date.validity.badInput, "The date is incomplete: give the day, the month and the year.", date],
  [() => !unknown.checked && time.validity.badInput, "The time is incomplete: give the hours and the minutes.", time],
  [() => !date.value && unknown.checked, "Give the date: a time unknown still needs its day.", date],
  [() => !date.value && time.value, "Give the date as well as the time.", date],
  [() => date.value && !unknown.checked && !time.value, "Give the local time, or tick \"Time unknown\".", time],
];

/** {when, calendar, problem}: `when` is "" for now, `problem` a refusal with the input at fault. */
export function readMoment() {
  for (const [fails, message, input] of INCOMPLETE) {
    if (fails()) return { when: "", calendar: calendar.value, problem: { message, input } };
  }
  let when = "";
  if (date.value) when = unknown.checked ? date.value : date.value + " " + time.value + offset;
  return { when, calendar: calendar.value, problem: null };
}

export function fillMoment(query) {
  const match = WHEN.exec((query.get("when") || "").trim());
  date.value = match ? match[1] : "";
  const clock = match && match[2] ? match[2].padStart(2, "0") + ":" + match[3] + (match[4] ? ":" + match[4] : "") : "";
  time.step = match && match[4] ? "1" : "60";
  time.value = clock;
  unknown.checked = Boolean(match && !match[2]);
  time.disabled = unknown.checked;
  setOffset(match && match[5] ? match[5] : "");
  calendar.value = ["julian", "gregorian"].includes(query.get("calendar")) ? query.get("calendar") : "";
}

function setOffset(value, label) {
  offset = value;
  offsetNote.hidden = !value || !readings.hidden;
  $("offset-text").textContent = value ? label || "Read at UTC" + (value === "Z" ? "+00:00" : value) + "." : "";
}

/** The two readings of a doubled hour, from the server's answer, offered as radio buttons. */
export function offerReadings(offered, onPick) {
  choices.replaceChildren();
  offered.forEach((reading, index) => {
    const label = document.createElement("label");
    label.className = "choice";
    const radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "reading";
    radio.id = "reading-" + index;
    radio.value = reading.offset;
    radio.checked = reading.offset === offset;
    radio.addEventListener("change", () => {
      setOffset(reading.offset, reading.label);
      onPick();
    });
    const text = document.createElement("span");
    text.textContent = reading.label;
    label.append(radio, text);
    choices.append(label);
  });
  readings.hidden = offered.length === 0;
  offsetNote.hidden = true;
}

/** Forgets the readings and the offset: the moment was edited. */
export function forgetReadings() {
  choices.replaceChildren();
  readings.hidden = true;
  setOffset("");
}

export function watchMoment(onChange) {
  for (const input of [date, time]) {
    for (const kind of ["input", "change"]) {
      input.addEventListener(kind, () => {
        forgetReadings();
        onChange();
      });
    }
    // A field left half typed keeps its empty value and says nothing: it is
    // looked at again when the person leaves it.
    input.addEventListener("blur", () => {
      if (input.validity.badInput) onChange();
    });
  }
  unknown.addEventListener("change", () => {
    time.disabled = unknown.checked;
    forgetReadings();
    onChange();
  });
  calendar.addEventListener("change", onChange);
  $("offset-clear").addEventListener("click", () => {
    forgetReadings();
    onChange();
    time.focus();
  });
}
