// The page: takes the chosen or dropped files, has the worker convert them
// one after another, says what became of each in its own words, and shows
// the program's screen beside it.
"use strict";

const Columns = 80;
const Rows = 25;
// The screens kept to be shown again: those of the last files.
const ScreensKept = 20;
// Entries a block of the list holds.
const BlockEntries = 100;

const elements = {
  input: document.getElementById("files"),
  unsupported: document.getElementById("unsupported"),
  unsupportedWhy: document.getElementById("unsupported-why"),
  run: document.getElementById("run"),
  outcome: document.getElementById("outcome"),
  outcomeTitle: document.getElementById("outcome-title"),
  outcomeText: document.getElementById("outcome-text"),
  outcomeBatch: document.getElementById("outcome-batch"),
  screen: document.getElementById("screen"),
  screenWidth: document.getElementById("screen-width"),
  enlarge: document.getElementById("enlarge"),
  live: document.getElementById("live"),
  results: document.getElementById("results"),
  noneYet: document.getElementById("none-yet"),
  clearRow: document.getElementById("clear-row"),
  clear: document.getElementById("clear"),
  dialog: document.getElementById("screen-dialog"),
  dialogTitle: document.getElementById("screen-dialog-title"),
  screenLarge: document.getElementById("screen-large"),
};

// Modules of two instructions each, one of the vector instructions and one
// of exception handling, which the converter's module uses throughout:
// a browser that validates both can compile it.
const VectorProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65,
  0, 253, 15, 11]);
const ExceptionProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 10, 8, 1, 6, 0, 6,
  64, 25, 11, 11]);

// Why this browser cannot run the converter, or null when it can.
function missingSupport() {
  if (typeof WebAssembly !== "object" || typeof WebAssembly.validate !== "function") {
    return "This browser cannot convert here: it has WebAssembly turned off, or has none.";
  }
  if (!WebAssembly.validate(VectorProbe)) {
    return "This browser cannot convert here: its WebAssembly lacks the vector instructions.";
  }
  if (!WebAssembly.validate(ExceptionProbe)) {
    return "This browser cannot convert here: its WebAssembly lacks exception handling.";
  }
  if (typeof Worker !== "function") return "This browser cannot convert here: it runs no background work.";
  return null;
}

// Files waiting to convert, each as {file, size, name}: the size as it was
// when chosen, the name the list shows (a dropped folder's files with their
// path in it).
const queue = [];
let current = null;
let nextId = 1;
// Why no file can convert in this browser, once that is known.
let broken = null;
// The files handed over since the queue was last empty, and how they went.
const batch = { files: 0, done: 0, converted: 0 };
// What each listed file keeps, by its id: its object URL, its screen while
// it is among the last files, its entry.
const entries = new Map();
const screensKept = [];
let digestsPending = 0;
// Entries and the page's word on the last file, put in at the next frame
// while files follow one another, at once when the last is done.
const pendingEntries = [];
let pendingOutcome = null;
let updateAsked = false;
let listed = 0;
let lastSpoken = "";
let pendingScreen = null;
// The screen in view and whose it is, for opening it larger.
let shownScreen = null;
let shownName = "";
let worker = null;

function escapeText(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function screenText(screen) {
  const lines = [];
  for (let row = 0; row < Rows; row++) {
    let line = "";
    for (let column = 0; column < Columns; column++) line += String.fromCharCode(screen.cells[row * Columns + column] & 0xffff);
    line = line.trimEnd();
    if (line) lines.push(line.trim());
  }
  return lines.join("\n");
}

// One span per run of cells in the same colours; the cursor's cell on its own.
function paint(screen, into) {
  const rows = [];
  for (let row = 0; row < Rows; row++) {
    let html = "";
    let run = "";
    let runClass = "";
    const flush = () => {
      if (run) html += `<span class="${runClass}">${escapeText(run)}</span>`;
      run = "";
    };
    for (let column = 0; column < Columns; column++) {
      const cell = screen.cells[row * Columns + column];
      const glyph = String.fromCharCode(cell & 0xffff);
      let cellClass = `f${(cell >>> 16) & 15} b${(cell >>> 20) & 15}`;
      const atCursor = screen.cursorVisible && screen.cursorRow === row + 1 && screen.cursorColumn === column + 1;
      if (atCursor) cellClass += " cursor";
      if (cellClass !== runClass || atCursor) flush();
      runClass = cellClass;
      run += glyph;
      if (atCursor) flush();
    }
    flush();
    rows.push(`<span class="row">${html}</span>`);
  }
  into.innerHTML = rows.join("");
  into.setAttribute("aria-label", "The program's screen:\n" + screenText(screen));
}

// At most one paint a frame; the last screen handed over is the one painted.
function paintSoon(screen) {
  if (pendingScreen === null) {
    requestAnimationFrame(() => {
      if (pendingScreen !== null) paint(pendingScreen, elements.screen);
      pendingScreen = null;
    });
  }
  pendingScreen = screen;
  shownScreen = screen;
}

// The font size at which 80 cells fill the screen's width, measured once
// and kept as the width changes.
let cellWidthPerPixel = 0;
function cellFactor() {
  if (cellWidthPerPixel === 0) {
    const probe = document.createElement("span");
    probe.textContent = "M".repeat(Columns);
    probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;font-size:100px";
    elements.screen.appendChild(probe);
    cellWidthPerPixel = probe.getBoundingClientRect().width / 100;
    probe.remove();
  }
  return cellWidthPerPixel;
}
new ResizeObserver(([entry]) => {
  const width = entry.contentRect.width;
  const factor = width > 0 ? cellFactor() : 0;
  if (factor > 0) elements.screen.style.fontSize = `${Math.floor((width / factor) * 10) / 10}px`;
}).observe(elements.screenWidth);

function sizeText(size) {
  return `${size.toLocaleString("en")} byte${size === 1 ? "" : "s"}`;
}

function reportLine(report) {
  return report.replace(/[\r\n]+/g, "\n").split("\n").filter((line) => line && !line.startsWith("Hit any key"))[0] || "";
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function downloadLink(url) {
  const link = element("a", "download", "Download XOLT-PC.NEW");
  link.href = url;
  link.download = "XOLT-PC.NEW";
  return link;
}

function setBusy() {
  elements.results.setAttribute("aria-busy", String(current !== null || queue.length > 0 || digestsPending > 0));
  elements.clear.disabled = current !== null || queue.length > 0;
}

// The page's word on a file: shown at the next frame, or at once when
// nothing follows it.
function showOutcome(name, outcome) {
  pendingOutcome = { name, outcome, batch: { ...batch } };
  if (current === null && queue.length === 0) {
    putInPage();
  } else if (!updateAsked) {
    updateAsked = true;
    requestAnimationFrame(putInPage);
  }
}

function putInPage() {
  updateAsked = false;
  if (pendingEntries.length > 0) {
    for (const item of pendingEntries.splice(0)) {
      if (listed % BlockEntries === 0) {
        const block = element("ol");
        block.start = listed + 1;
        elements.results.append(block);
      }
      elements.results.lastElementChild.append(item);
      listed += 1;
    }
    elements.noneYet.hidden = true;
    elements.clearRow.hidden = false;
  }
  if (pendingOutcome !== null) {
    const { name, outcome, batch: counts } = pendingOutcome;
    pendingOutcome = null;
    renderOutcome(name, outcome, counts);
  }
}

// The page's own word on a file, above the screen: the outcome and, for a
// converted file, its download.
function renderOutcome(name, outcome, batch) {
  elements.run.hidden = false;
  elements.outcome.className = outcome.kind;
  elements.outcomeText.replaceChildren();
  if (outcome.kind === "converting") {
    elements.outcomeTitle.textContent = `Converting ${name}`;
    elements.outcomeText.textContent = "Reading the file and converting it, here in this browser.";
  } else if (outcome.kind === "converted") {
    elements.outcomeTitle.textContent = `${name} is converted`;
    elements.outcomeText.append("XOLT-PC.NEW is ready: ", downloadLink(outcome.url), `, ${sizeText(outcome.size)}.`);
    if (outcome.changes > 0) {
      elements.outcomeText.append(` The conversion rules changed ${outcome.changes === 1 ? "one value" : `${outcome.changes} values`}: the list below shows them.`);
    }
  } else {
    elements.outcomeTitle.textContent = `${name} is not converted`;
    if (outcome.report) {
      elements.outcomeText.append("The program reports ", element("samp", "", outcome.line),
        ". Nothing is offered for download; the lines below say what the report means.");
    } else {
      elements.outcomeText.textContent = outcome.line;
    }
  }
  const others = batch.files - 1;
  elements.outcomeBatch.hidden = others === 0;
  if (others > 0) {
    elements.outcomeBatch.textContent = batch.done < batch.files
      ? `File ${batch.done + (outcome.kind === "converting" ? 1 : 0)} of ${batch.files}.`
      : `All ${batch.files} files are done: ${batch.converted} converted, ${batch.files - batch.converted} not. ` +
        "The list below has each one's download or report.";
  }
}

function convertNext() {
  setBusy();
  if (current !== null) return;
  if (queue.length === 0) {
    finishBatch();
    return;
  }
  const source = queue.shift();
  if (broken !== null) {
    finishFile(source, { status: -1, broken });
    convertNext();
    return;
  }
  current = { id: nextId++, source };
  shownName = source.name;
  showOutcome(source.name, { kind: "converting" });
  worker.postMessage({ id: current.id, file: source.file, size: source.size });
}

// When the last file of the files handed over is done: its outcome in
// view, the focus on it, and a word for screen readers.
function finishBatch() {
  putInPage();
  if (batch.files === 0) return;
  elements.outcome.scrollIntoView({ block: "nearest" });
  elements.outcome.focus({ preventScroll: true });
  elements.live.textContent = batch.files === 1 ? lastSpoken
    : `${batch.files} files done: ${batch.converted} converted, ${batch.files - batch.converted} not.`;
  batch.files = batch.done = batch.converted = 0;
}

function enqueue(sources) {
  batch.files += sources.length;
  queue.push(...sources);
  convertNext();
}

// The size is taken as the file is chosen: a read that later gives fewer
// bytes is a failed read, not a shorter source.
function sourceOf(file, name) {
  return { file, size: file.size, name };
}

function entryFile(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

async function folderEntries(folder) {
  const reader = folder.createReader();
  const found = [];
  for (;;) {
    const more = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (more.length === 0) return found;
    found.push(...more);
  }
}

// A dropped file converts whatever its name; in a dropped folder, and the
// folders in it, the files named *.DEF do, in the order of their names.
async function folderSources(entry, sources) {
  if (entry.isFile) {
    if (/\.def$/i.test(entry.name)) sources.push(sourceOf(await entryFile(entry), entry.fullPath.replace(/^\//, "")));
  } else if (entry.isDirectory) {
    const inside = await folderEntries(entry);
    inside.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const inner of inside) await folderSources(inner, sources);
  }
}

// `dropped` pairs each dropped entry with its File. A browser may refuse to
// look into a folder (Chromium does for a page opened as a file); then the
// folder is named as skipped and the files beside it convert all the same.
async function addDropped(dropped) {
  const sources = [];
  const skipped = [];
  for (const { entry, file } of dropped) {
    if (!entry.isDirectory) {
      sources.push(sourceOf(file, file.name));
      continue;
    }
    const inFolder = [];
    try {
      await folderSources(entry, inFolder);
      sources.push(...inFolder);
    } catch (error) {
      skipped.push(entry.name);
    }
  }
  for (const name of skipped) {
    addNote(name, "a folder this browser does not let the page look into: choose or drop the .DEF files " +
      "in it, or open the page from a web server.");
  }
  if (skipped.length === 0 && sources.length === 0) elements.live.textContent = "No .DEF file in what was dropped.";
  enqueue(sources);
}

function listEntry(item) {
  pendingEntries.push(item);
  lastSpoken = item.dataset.spoken || "";
  if (!updateAsked) {
    updateAsked = true;
    requestAnimationFrame(putInPage);
  }
}

// An entry for something dropped that was not converted at all.
function addNote(name, text) {
  const item = element("li", "failed");
  item.dataset.status = "-2";
  item.append(element("span", "name", name), ": ", element("span", "outcome", text));
  listEntry(item);
  elements.live.textContent = `${name}: ${text}`;
}

// A file's entry in the list and the page's word on it.
function finishFile(source, message) {
  const id = message.id ?? nextId++;
  const kept = { item: element("li"), url: null, screen: null };
  const { item } = kept;
  item.dataset.id = String(id);
  item.dataset.status = String(message.status);
  item.append(element("span", "name", source.name), ": ");
  if (message.milliseconds !== undefined) {
    item.dataset.milliseconds = message.milliseconds.toFixed(1);
    item.dataset.readingMilliseconds = message.reading.toFixed(1);
  }
  batch.done += 1;
  const outcome = element("span", "outcome");
  item.append(outcome);
  if (message.broken !== undefined) {
    item.className = "failed";
    outcome.textContent = `The page could not convert this file: ${message.broken}`;
    item.dataset.spoken = `${source.name}: ${outcome.textContent}`;
    showOutcome(source.name, { kind: "failed", line: outcome.textContent });
  } else if (message.target) {
    batch.converted += 1;
    item.className = "converted";
    outcome.textContent = "converted";
    kept.url = URL.createObjectURL(message.target);
    const details = element("span", "details");
    details.append(downloadLink(kept.url), element("span", "size", `, ${sizeText(message.size)}`));
    if (message.digest) {
      digestsPending += 1;
      details.append(", ", element("span", "sha"));
    }
    item.append(details);
    item.dataset.size = String(message.size);
    const changes = message.changes.split("\n").filter(Boolean);
    item.append(changesShown(changes));
    item.dataset.spoken = `${source.name}: converted, XOLT-PC.NEW of ${sizeText(message.size)} ready to download.`;
    showOutcome(source.name, { kind: "converted", url: kept.url, size: message.size, changes: changes.length });
  } else {
    item.className = "failed";
    const line = reportLine(message.report);
    outcome.textContent = line;
    item.dataset.report = line;
    item.dataset.spoken = `${source.name}: ${line}`;
    showOutcome(source.name, { kind: "failed", line, report: true });
  }
  if (message.screen) {
    kept.screen = message.screen;
    kept.name = source.name;
    screensKept.push(kept);
    if (screensKept.length > ScreensKept) {
      const old = screensKept.shift();
      old.screen = null;
      old.item.querySelector(".show-screen")?.remove();
    }
    item.append(" ", element("button", "show-screen", "Show screen"));
    item.lastChild.type = "button";
  }
  entries.set(id, kept);
  listEntry(item);
}

// What the conversion rules changed, on request, as text to read or copy.
function changesShown(lines) {
  const details = element("details", "changes");
  const summary = element("summary", "",
    lines.length === 0 ? "The conversion rules changed no value" : `Values the conversion rules changed (${lines.length})`);
  details.append(summary);
  if (lines.length > 0) details.append(element("pre", "", lines.join("\n")));
  return details;
}

function showDigest(id, sha256) {
  digestsPending -= 1;
  const kept = entries.get(id);
  if (kept !== undefined) {
    kept.item.dataset.sha256 = sha256;
    const sha = kept.item.querySelector(".sha");
    if (sha) sha.textContent = `SHA-256 ${sha256}`;
  }
  setBusy();
}

function openScreen(name, screen) {
  elements.dialogTitle.textContent = `The program's screen: ${name}`;
  paint(screen, elements.screenLarge);
  elements.dialog.showModal();
}

// Every listed file and what it holds let go: its download's memory with
// it. The worker starts anew, since what it handed the page stays held
// until its own garbage is collected, whenever that is.
function clearList() {
  for (const kept of entries.values()) if (kept.url) URL.revokeObjectURL(kept.url);
  entries.clear();
  screensKept.length = 0;
  pendingEntries.length = 0;
  listed = 0;
  elements.results.replaceChildren();
  elements.noneYet.hidden = false;
  elements.clearRow.hidden = true;
  elements.run.hidden = true;
  elements.screen.replaceChildren();
  shownScreen = null;
  if (worker !== null && broken === null) {
    worker.terminate();
    digestsPending = 0;
    startWorker();
  }
  setBusy();
  elements.live.textContent = "The list is cleared.";
  elements.input.focus();
}

// No file can convert: said at once, and every file waiting or yet to come
// fails with the reason.
function markBroken(why) {
  broken = why;
  elements.unsupportedWhy.textContent = why;
  elements.unsupported.hidden = false;
  if (current !== null) {
    const { source } = current;
    current = null;
    finishFile(source, { status: -1, broken: why });
  }
  convertNext();
}

function startWorker() {
  const script = URL.createObjectURL(
    new Blob([document.getElementById("worker-source").textContent], { type: "text/javascript" }),
  );
  // The worker holds its script from here on: the URL may go.
  worker = new Worker(script);
  URL.revokeObjectURL(script);
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === "broken") {
      markBroken(`The converter could not be started in this browser (${message.why}).`);
      return;
    }
    if (message.type === "digest") {
      showDigest(message.id, message.sha256);
      return;
    }
    if (current === null || message.id !== current.id) return;
    if (message.type === "screen") {
      paintSoon(message.screen);
      return;
    }
    const { source } = current;
    current = null;
    finishFile(source, message);
    if (message.screen) paintSoon(message.screen);
    convertNext();
  };
  // A worker that fails outside a conversion cannot convert at all.
  worker.onerror = (event) => {
    event.preventDefault();
    markBroken(`The converter stopped in this browser (${event.message || "no reason given"}).`);
  };
}

elements.input.addEventListener("change", () => {
  const files = Array.from(elements.input.files, (file) => sourceOf(file, file.name));
  elements.input.value = "";
  enqueue(files);
});
for (const opener of [elements.screen, elements.enlarge]) {
  opener.addEventListener("click", () => {
    if (shownScreen) openScreen(shownName, shownScreen);
  });
}
elements.results.addEventListener("click", (event) => {
  const button = event.target.closest(".show-screen");
  if (!button) return;
  const kept = entries.get(Number(button.closest("li").dataset.id));
  if (kept && kept.screen) openScreen(kept.name, kept.screen);
});
elements.clear.addEventListener("click", clearList);
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) document.body.classList.remove("dragging");
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  if (!event.dataTransfer) return;
  // What was dropped is there only while the event is handled: take it now.
  const files = Array.from(event.dataTransfer.files);
  const items = Array.from(event.dataTransfer.items || []).filter((item) => item.kind === "file");
  const dropped = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (dropped.length === files.length && dropped.some((entry) => entry && entry.isDirectory)) {
    addDropped(dropped.map((entry, i) => ({ entry: entry || { isDirectory: false }, file: files[i] })));
  } else {
    enqueue(files.map((file) => sourceOf(file, file.name)));
  }
});

const missing = missingSupport();
if (missing === null) {
  try {
    startWorker();
  } catch (error) {
    markBroken(`The converter could not be started in this browser (${error.message}).`);
  }
} else {
  markBroken(missing);
  elements.input.disabled = true;
}
