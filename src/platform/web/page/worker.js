// The conversions, off the page's thread. Each file the page sends runs the
// program once, in a fresh instance of the compiled module: nothing of one
// conversion (screen, files, values) is there for the next. The instance
// for the next file is made while the page waits for one, in the memory of
// the last, cleared: memory the browser has already handed over costs far
// less to write than new memory, which it must find page by page.
"use strict";

const ScreenCells = 80 * 25;
// The chosen file is read from the browser a slice at a time, as the run
// asks for it, so that a huge file is never held in memory whole. Each
// slice costs the browser a round of its own, so they are large; the first
// is read in pieces side by side, which the browser does a little faster.
const SliceSize = 16 << 20;
const FirstSlicePieces = 2;
// The memory the largest source's conversion uses, about 16 MB, made ready
// once the module is compiled, before any file is chosen.
const PreparedMemory = 17 << 20;
// Screens sent while a run goes on, at most one in this many milliseconds.
const ScreenInterval = 50;
// What openSource tells the module of the chosen file.
const SourceReadable = 0;
const SourceGone = 1;
const SourceRefused = 2;

// The run's view of the file it converts, set for each file.
let current = null;
// The memory of the last instance, cleared for the next; null when the next
// is to make its own.
let memory = null;
let initialMemoryBytes = 0;

function reason(error) {
  return String(error && error.message ? error.message : error);
}

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A module the browser cannot compile is told to the page at once, which
// then fails every file with the reason.
const compiledProgram = (async () => WebAssembly.compile(bytesOfBase64(ProgramBase64)))();
compiledProgram.then(
  () => postMessage({ type: "ready" }),
  (error) => postMessage({ type: "broken", why: reason(error) }),
);
let nextInstance = warmedUp().then(freshInstance);

// A conversion of a made-up source of long strings, run once the module is
// compiled and thrown away: the browser compiles a module's busiest code
// anew, optimised, only once it has run a while, so that the first file
// chosen would otherwise run on its first, slower code.
async function warmedUp() {
  const program = await freshInstance();
  const item = `${"Warm up ".repeat(4000)},-12.5E3,`;
  const bytes = new TextEncoder().encode(`Warm-up Pelk,${item.repeat(200)}\r\n`);
  current = inMemorySource(bytes);
  program.callMain([]);
  current = null;
  clearMemory(program._defmorph_web_memory_end());
}

// A source the run reads from bytes in hand.
function inMemorySource(bytes) {
  return {
    id: 0,
    size: bytes.length,
    lastScreen: Infinity,
    openSource: () => SourceReadable,
    read(program, offset, address, count) {
      const taken = Math.max(0, Math.min(count, bytes.length - offset));
      program.HEAPU8.set(bytes.subarray(offset, offset + taken), address);
      return taken;
    },
  };
}

// A new instance of the module, its callbacks bound to whichever file is
// current when it runs.
async function freshInstance() {
  const compiled = await compiledProgram;
  let made = null;
  const program = {
    instantiateWasm(imports, receive) {
      // The memory is among what the module imports.
      for (const table of Object.values(imports)) {
        for (const value of Object.values(table)) if (value instanceof WebAssembly.Memory) made = value;
      }
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance));
      return {};
    },
    openSource: () => current.openSource(),
    sourceLength: () => current.size,
    readSource: (offset, address, size) => current.read(program, offset, address, size),
    showScreen(address) {
      const now = Date.now();
      if (now - current.lastScreen < ScreenInterval) return;
      current.lastScreen = now;
      postMessage({ type: "screen", id: current.id, screen: screenAt(program, address) });
    },
    print() {},
    printErr() {},
  };
  if (memory !== null) {
    program.wasmMemory = memory;
    await createDefmorph(program);
    return program;
  }
  // The module's loader makes the memory of the first instance; this one
  // and the next use it. Writing it once brings its pages in.
  await createDefmorph(program);
  memory = made;
  initialMemoryBytes = memory.buffer.byteLength;
  const end = program._defmorph_web_memory_end();
  new Uint8Array(memory.buffer, end, Math.min(PreparedMemory, initialMemoryBytes - end)).fill(0);
  return program;
}

// Clears what the finished run wrote, so that the next instance starts
// from memory as empty as new; memory the run had to grow is let go.
function clearMemory(used) {
  if (memory === null) return;
  if (memory.buffer.byteLength > initialMemoryBytes) {
    memory = null;
    return;
  }
  new Uint8Array(memory.buffer, 0, used).fill(0);
}

function screenAt(program, address) {
  const at = address >> 2;
  return {
    cells: program.HEAPU32.slice(at, at + ScreenCells),
    cursorRow: program.HEAP32[at + ScreenCells],
    cursorColumn: program.HEAP32[at + ScreenCells + 1],
    cursorVisible: program.HEAP32[at + ScreenCells + 2] !== 0,
  };
}

// The file's first slice, in a few pieces at once; each piece its bytes,
// or the name of the browser's refusal.
function firstSlice(file, size) {
  const length = Math.min(size, SliceSize);
  const step = Math.max(Math.ceil(length / FirstSlicePieces), 1);
  const pieces = [];
  for (let start = 0; start < length; start += step) {
    const end = Math.min(start + step, length);
    pieces.push(
      file
        .slice(start, end)
        .arrayBuffer()
        .then(
          (bytes) => ({ start, end, bytes: new Uint8Array(bytes) }),
          (error) => ({ start, end, refused: (error && error.name) || "Error" }),
        ),
    );
  }
  return Promise.all(pieces);
}

// The run's side of the chosen file. `size` is its size when chosen: the
// run reads that many bytes, and the browser handing over fewer is a
// failed read, as is its refusing to read on.
function chosenSource(id, file, size, first) {
  let pieces = first;
  const source = { id, size, lastScreen: 0, reading: 0 };
  // A file the browser will not read from its start is one the run cannot
  // open: gone since it was chosen, or refused.
  source.openSource = () => {
    const start = pieces[0];
    if (start === undefined || start.refused === undefined) return SourceReadable;
    return start.refused === "NotFoundError" ? SourceGone : SourceRefused;
  };
  source.read = (program, offset, address, count) => {
    if (offset >= size) return 0;
    let piece = pieces.find((p) => offset >= p.start && offset < p.end);
    if (piece === undefined) {
      const before = performance.now();
      const end = Math.min(offset + SliceSize, size);
      try {
        piece = { start: offset, end, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(offset, end))) };
      } catch (error) {
        piece = { start: offset, end, refused: error.name };
      }
      pieces = [piece];
      source.reading += performance.now() - before;
    }
    const from = offset - piece.start;
    if (piece.refused !== undefined || from >= piece.bytes.length) return -1;
    const taken = Math.min(count, piece.bytes.length - from);
    program.HEAPU8.set(piece.bytes.subarray(from, from + taken), address);
    return taken;
  };
  return source;
}

function hex(digest) {
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

async function convert(id, file, size) {
  const started = performance.now();
  const first = firstSlice(file, size);
  const program = await nextInstance;
  const waiting = performance.now();
  current = chosenSource(id, file, size, await first);
  current.reading += performance.now() - waiting;
  const status = program.callMain([]);
  // From the file handed over to the run's end, and the part of it spent
  // waiting for the browser to read the file, for the page's measurements.
  const milliseconds = performance.now() - started;
  const outcome = program._defmorph_web_outcome() >> 2;
  const word = (n) => program.HEAPU32[outcome + n];
  const bytes = (at, length) => program.HEAPU8.subarray(at, at + length);
  const message = {
    type: "done",
    id,
    status,
    screen: screenAt(program, word(0)),
    report: new TextDecoder("latin1").decode(bytes(word(4), word(5))),
    milliseconds,
    reading: current.reading,
  };
  // Only a finished conversion is offered; what a failed run wrote is not.
  const converted = status === 0 && word(3) !== 0;
  if (converted) {
    message.target = new Blob([bytes(word(1), word(2))], { type: "application/octet-stream" });
    message.size = word(2);
    message.changes = new TextDecoder("utf-8").decode(bytes(word(6), word(7)));
    message.digest = Boolean(self.crypto && crypto.subtle);
  }
  postMessage(message);
  // The digest takes its own copy of the bytes, after the link is offered.
  const digest = converted && message.digest ? crypto.subtle.digest("SHA-256", bytes(word(1), word(2))) : null;
  current = null;
  clearMemory(program._defmorph_web_memory_end());
  nextInstance = freshInstance();
  if (digest !== null) postMessage({ type: "digest", id, sha256: hex(await digest) });
}

onmessage = async (event) => {
  const { id, file, size } = event.data;
  try {
    await convert(id, file, size);
  } catch (error) {
    current = null;
    memory = null;
    nextInstance = freshInstance();
    postMessage({ type: "done", id, status: -1, broken: reason(error) });
  }
};
