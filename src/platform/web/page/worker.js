// The conversions, off the page's thread. Each file the page sends runs the
// program once, in a fresh instance of the compiled module: nothing of one
// conversion (memory, screen, files) is there for the next.
"use strict";

const ScreenCells = 80 * 25;
// The chosen file is read from the browser a slice at a time, as the run
// asks for it, so that a huge file is never held in memory whole. Each
// slice costs the browser a round of its own, so they are large.
const SliceSize = 16 << 20;
const FirstSlicePieces = 4;
// Screens sent while a run goes on, at most one in this many milliseconds.
const ScreenInterval = 50;

const compiledProgram = WebAssembly.compile(bytesOfBase64(ProgramBase64));

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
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

// The file's first slice, read while the module instantiates, in a few
// pieces at once: the browser reads pieces of one file side by side about
// twice as fast as it reads them one after the other. Null when the browser
// cannot read the file, which the run meets as its first read failing.
function firstSlice(file) {
  const size = Math.min(file.size, SliceSize);
  const step = Math.max(Math.ceil(size / FirstSlicePieces), 1);
  const pieces = [];
  for (let start = 0; start < size; start += step) {
    pieces.push(file.slice(start, start + step).arrayBuffer().then((bytes) => ({ start, bytes: new Uint8Array(bytes) })));
  }
  return Promise.all(pieces).catch(() => null);
}

// Reads for the run: from the pieces in hand, else the slice at the offset
// asked for, read there and then.
function sourceReader(file, first) {
  let pieces = first;
  return (program, offset, address, size) => {
    if (offset >= file.size) return 0;
    if (pieces === null) return -1;
    let piece = pieces.find((p) => offset >= p.start && offset < p.start + p.bytes.length);
    if (piece === undefined) {
      try {
        piece = { start: offset, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(offset, offset + SliceSize))) };
      } catch (error) {
        return -1;
      }
      pieces = [piece];
      if (piece.bytes.length === 0) return 0;
    }
    const from = offset - piece.start;
    const count = Math.min(size, piece.bytes.length - from);
    program.HEAPU8.set(piece.bytes.subarray(from, from + count), address);
    return count;
  };
}

async function sha256Hex(bytes) {
  if (!self.crypto || !crypto.subtle) return "";
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

async function convert(id, file) {
  const compiled = await compiledProgram;
  const started = performance.now();
  const first = firstSlice(file);
  let read = null;
  let reading = 0;
  let lastScreen = 0;
  const program = {
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance));
      return {};
    },
    sourceLength: () => file.size,
    readSource(offset, address, size) {
      const before = performance.now();
      const count = read(program, offset, address, size);
      reading += performance.now() - before;
      return count;
    },
    showScreen(address) {
      const now = Date.now();
      if (now - lastScreen < ScreenInterval) return;
      lastScreen = now;
      postMessage({ type: "screen", id, screen: screenAt(program, address) });
    },
    print() {},
    printErr() {},
  };
  await createDefmorph(program);
  const waiting = performance.now();
  read = sourceReader(file, await first);
  reading += performance.now() - waiting;
  const status = program.callMain([]);
  // From a fresh instance to the run's end, and the part of it spent
  // waiting for the browser to read the file, for the page's measurements.
  const milliseconds = performance.now() - started;
  const outcome = program._defmorph_web_outcome() >> 2;
  const word = (n) => program.HEAPU32[outcome + n];
  const screen = screenAt(program, word(0));
  const report = new TextDecoder("latin1").decode(program.HEAPU8.subarray(word(4), word(4) + word(5)));
  let target = null;
  let sha256 = "";
  // Only a finished conversion is offered; what a failed run wrote is not.
  if (status === 0 && word(3) !== 0) {
    target = program.HEAPU8.slice(word(1), word(1) + word(2));
    sha256 = await sha256Hex(target);
  }
  const message = { type: "done", id, status, screen, report, target, sha256, milliseconds, reading };
  postMessage(message, target ? [target.buffer] : []);
}

onmessage = async (event) => {
  const { id, file } = event.data;
  try {
    await convert(id, file);
  } catch (error) {
    postMessage({ type: "done", id, status: -1, broken: String(error && error.message ? error.message : error) });
  }
};
