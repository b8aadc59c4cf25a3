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
  const file = queue.shift();
  current = { id: nextId++, file };
  elements.backHint.hidden = true;
  elements.runName.textContent = `: ${file.name}`;
  showRun(true);
  worker.postMessage({ id: current.id, file });
}

function addFiles(files) {
  for (const file of files) queue.push(file);
  convertNext();
}

function sizeText(size) {
  return `${size.toLocaleString("en")} byte${size === 1 ? "" : "s"}`;
}

function reportLine(report) {
  return report.replace(/[\r\n]+/g, "\n").split("\n").filter((line) => line && !line.startsWith("Hit any key"))[0] || "";
}

function addResult(file, message) {
  const item = document.createElement("li");
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = file.name;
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
    spoken = `${file.name}: ${outcome.textContent}`;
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
    spoken = `${file.name}: converted, XOLT-PC.NEW of ${sizeText(message.target.length)} ready to download.`;
  } else {
    item.className = "failed";
    const line = reportLine(message.report);
    outcome.textContent = line;
    item.dataset.report = line;
    spoken = `${file.name}: ${line}`;
  }
  if (message.screen) {
    const again = document.createElement("button");
    again.type = "button";
    again.textContent = "Show screen";
    again.addEventListener("click", (event) => {
      event.stopPropagation();
      elements.runName.textContent = `: ${file.name}`;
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
  addResult(current.file, message);
  current = null;
  convertNext();
};

// A worker that cannot run at all (no WebAssembly, or the browser refused
// the module) fails the file it had, and every file after it the same way.
worker.onerror = (event) => {
  event.preventDefault();
  const why = event.message || "the browser could not start the conversion";
  for (const file of current ? [current.file, ...queue.splice(0)] : queue.splice(0)) {
    addResult(file, { status: -1, broken: why });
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
  if (event.dataTransfer && event.dataTransfer.files.length > 0) addFiles(Array.from(event.dataTransfer.files));
});
window.addEventListener("resize", () => {
  if (document.body.classList.contains("showing-run")) fitScreen();
});
