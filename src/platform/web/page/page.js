// The page: takes the chosen or dropped files, has the worker convert them
// one after another, paints the program's screen and lists each outcome.
"use strict";

const Columns = 80;
const Rows = 25;

const elements = {
  input: document.getElementById("files"),
  run: document.getElementById("run"),
  runName: document.getElementById("run-name"),
  screen: document.getElementById("screen"),
  backHint: document.getElementById("back-hint"),
  live: document.getElementById("live"),
  results: document.getElementById("results"),
  noneYet: document.getElementById("none-yet"),
};

const worker = new Worker(
  URL.createObjectURL(new Blob([document.getElementById("worker-source").textContent], { type: "text/javascript" })),
);

// Files waiting to convert, each as {file, name}: the name the list shows,
// a dropped folder's files with their path in it.
const queue = [];
let current = null;
let nextId = 1;
let pendingScreen = null;

function escapeText(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// One span per run of cells in the same colours; the cursor's cell on its own.
function paint(screen) {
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
  elements.screen.innerHTML = rows.join("");
  elements.screen.setAttribute("aria-label", "The program's screen:\n" + screenText(screen));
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

// At most one paint a frame while a run goes on; a run's end paints at once
// and leaves nothing for a frame still to come.
function paintSoon(screen) {
  if (pendingScreen === null) {
    requestAnimationFrame(() => {
      if (pendingScreen !== null) paint(pendingScreen);
      pendingScreen = null;
    });
  }
  pendingScreen = screen;
}

// The font size at which 80 cells fill the screen's width.
function fitScreen() {
  const probe = document.createElement("span");
  probe.textContent = "M".repeat(Columns);
  probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;font-size:100px";
  elements.screen.appendChild(probe);
  const widthAt100 = probe.getBoundingClientRect().width;
  probe.remove();
  const width = elements.screen.clientWidth;
  if (widthAt100 > 0 && width > 0) elements.screen.style.fontSize = `${Math.floor((width / widthAt100) * 1000) / 10}px`;
}

function showRun(show) {
  document.body.classList.toggle("showing-run", show);
  if (show) fitScreen();
}

function convertNext() {
  if (current !== null) return;
  if (queue.length === 0) {
    // As the program ends: the last screen stands until a key or a click.
    elements.backHint.hidden = false;
    elements.screen.focus();
    return;
  }
  const source = queue.shift();
  current = { id: nextId++, source };
  elements.backHint.hidden = true;
  elements.runName.textContent = `: ${source.name}`;
  showRun(true);
  worker.postMessage({ id: current.id, file: source.file });
}

function addFiles(files) {
  for (const file of files) queue.push({ file, name: file.name });
  convertNext();
}

function entryFile(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

async function folderEntries(folder) {
  const reader = folder.createReader();
  const entries = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return entries;
    entries.push(...batch);
  }
}

// A dropped file converts whatever its name; in a dropped folder, and the
// folders in it, the files named *.DEF do, in the order of their names.
async function folderSources(entry, sources) {
  if (entry.isFile) {
    if (/\.def$/i.test(entry.name)) {
      sources.push({ file: await entryFile(entry), name: entry.fullPath.replace(/^\//, "") });
    }
  } else if (entry.isDirectory) {
    const entries = await folderEntries(entry);
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const inner of entries) await folderSources(inner, sources);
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
      sources.push({ file, name: file.name });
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
  queue.push(...sources);
  convertNext();
}

function sizeText(size) {
  return `${size.toLocaleString("en")} byte${size === 1 ? "" : "s"}`;
}

function reportLine(report) {
  return report.replace(/[\r\n]+/g, "\n").split("\n").filter((line) => line && !line.startsWith("Hit any key"))[0] || "";
}

// An entry for something dropped that was not converted at all.
function addNote(name, text) {
  const item = document.createElement("li");
  item.className = "failed";
  item.dataset.status = "-2";
  const label = document.createElement("span");
  label.className = "name";
  label.textContent = name;
  const outcome = document.createElement("span");
  outcome.className = "outcome";
  outcome.textContent = text;
  item.append(label, ": ", outcome);
  elements.noneYet.hidden = true;
  elements.results.append(item);
  elements.live.textContent = `${name}: ${text}`;
}

function addResult(source, message) {
  const item = document.createElement("li");
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = source.name;
  const outcome = document.createElement("span");
  outcome.className = "outcome";
  item.append(name, ": ", outcome);
  item.dataset.status = String(message.status);
  if (message.milliseconds !== undefined) {
    item.dataset.milliseconds = message.milliseconds.toFixed(1);
    item.dataset.readingMilliseconds = message.reading.toFixed(1);
  }
  let spoken;
  if (message.broken !== undefined) {
    item.className = "failed";
    outcome.textContent = `The page could not finish this conversion (${message.broken}).`;
    spoken = `${source.name}: ${outcome.textContent}`;
  } else if (message.target) {
    item.className = "converted";
    outcome.textContent = "converted";
    const details = document.createElement("span");
    details.className = "details";
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([message.target], { type: "application/octet-stream" }));
    link.download = "XOLT-PC.NEW";
    link.textContent = "Download XOLT-PC.NEW";
    const size = document.createElement("span");
    size.className = "size";
    size.textContent = `, ${sizeText(message.target.length)}`;
    details.append(link, size);
    if (message.sha256) {
      const sha = document.createElement("span");
      sha.className = "sha";
      sha.textContent = `SHA-256 ${message.sha256}`;
      details.append(", ", sha);
    }
    item.append(details);
    item.dataset.size = String(message.target.length);
    item.dataset.sha256 = message.sha256;
    spoken = `${source.name}: converted, XOLT-PC.NEW of ${sizeText(message.target.length)} ready to download.`;
  } else {
    item.className = "failed";
    const line = reportLine(message.report);
    outcome.textContent = line;
    item.dataset.report = line;
    spoken = `${source.name}: ${line}`;
  }
  if (message.screen) {
    const again = document.createElement("button");
    again.type = "button";
    again.textContent = "Show screen";
    again.addEventListener("click", (event) => {
      event.stopPropagation();
      elements.runName.textContent = `: ${source.name}`;
      showRun(true);
      paint(message.screen);
      elements.backHint.hidden = false;
      elements.screen.focus();
    });
    item.append(" ", again);
  }
  elements.noneYet.hidden = true;
  elements.results.append(item);
  elements.live.textContent = spoken;
}

worker.onmessage = (event) => {
  const message = event.data;
  if (current === null || message.id !== current.id) return;
  if (message.type === "screen") {
    paintSoon(message.screen);
    return;
  }
  pendingScreen = null;
  if (message.screen) paint(message.screen);
  addResult(current.source, message);
  current = null;
  convertNext();
};

// A worker that cannot run at all (no WebAssembly, or the browser refused
// the module) fails the file it had, and every file after it the same way.
worker.onerror = (event) => {
  event.preventDefault();
  const why = event.message || "the browser could not start the conversion";
  for (const source of current ? [current.source, ...queue.splice(0)] : queue.splice(0)) {
    addResult(source, { status: -1, broken: why });
  }
  current = null;
  convertNext();
};

// A click or a key once every file is done goes back to choosing files.
function backToChoosing() {
  if (current !== null || queue.length > 0 || !document.body.classList.contains("showing-run")) return false;
  showRun(false);
  elements.runName.textContent = "";
  return true;
}

elements.input.addEventListener("change", () => {
  const files = Array.from(elements.input.files);
  elements.input.value = "";
  addFiles(files);
});
elements.screen.addEventListener("click", () => {
  if (backToChoosing()) elements.input.focus();
});
document.addEventListener("keydown", (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || ["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
  // Links, buttons and the file input keep their own keys.
  if (event.target instanceof Element && event.target.closest("a, button, input")) return;
  if (!backToChoosing()) return;
  if (event.key !== "Tab") {
    event.preventDefault();
    elements.input.focus();
  }
});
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
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (entries.length === files.length && entries.some((entry) => entry && entry.isDirectory)) {
    addDropped(entries.map((entry, i) => ({ entry: entry || { isDirectory: false }, file: files[i] })));
  } else {
    addFiles(files);
  }
});
window.addEventListener("resize", () => {
  if (document.body.classList.contains("showing-run")) fitScreen();
});
