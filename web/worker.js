// The page's conversions, off its main thread: the module identifies the open document and converts it on request.
'use strict';

importScripts('ztk08f.js');

const ZTK_CANCELLED = 20;
let ztk = null;        // the module, once loaded
let opened = null;     // {pointer, size} of the open document in the module's memory
let stopFlag = null;   // an Int32Array over shared memory when the page can share it
const pending = [];    // messages that came before the module was ready

function reply(message, transfer) {
  self.postMessage(message, transfer || []);
}

function text(pointer) {
  return pointer ? ztk.UTF8ToString(pointer) : '';
}

// Copies a string into the module's memory; the caller frees it.
function cString(value) {
  const bytes = new TextEncoder().encode(value + '\0');
  const pointer = ztk._malloc(bytes.length);
  ztk.HEAPU8.set(bytes, pointer);
  return pointer;
}

function open(message) {
  if (opened) ztk._free(opened.pointer);
  opened = null;
  const bytes = new Uint8Array(message.bytes);
  const pointer = ztk._malloc(Math.max(bytes.length, 1));
  ztk.HEAPU8.set(bytes, pointer);
  opened = {pointer, size: bytes.length};
  const found = ztk._ztk_web_identify(pointer, bytes.length);
  const identification = found ? JSON.parse(text(found)) : null;
  if (found) ztk._free(found);
  reply({type: 'identified', job: message.job, identification});
}

// Converts the open document; the progress goes to the page as it comes, and the stop request is
// read from the shared flag at each step (the page empties it before each job).
function convert(message) {
  const pieces = [];
  let size = 0;
  ztk.ztkWrite = (piece) => {
    pieces.push(piece.slice());
    size += piece.length;
    return true;
  };
  ztk.ztkProgress = (percent) => {
    reply({type: 'progress', job: message.job, percent});
    return stopFlag !== null && Atomics.load(stopFlag, 0) !== 0;
  };
  const codePage = cString(message.codePage);
  const failureSlot = ztk._malloc(4);
  const started = performance.now();
  const status = ztk._ztk_web_convert(opened.pointer, opened.size, message.format, codePage, failureSlot);
  const milliseconds = performance.now() - started;
  const failurePointer = ztk.HEAPU32[failureSlot >> 2];
  const failure = text(failurePointer);
  if (failurePointer) ztk._free(failurePointer);
  ztk._free(failureSlot);
  ztk._free(codePage);
  const output = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    output.set(piece, at);
    at += piece.length;
  }
  reply({type: 'converted', job: message.job, format: message.format, status, cancelled: status === ZTK_CANCELLED,
         statusText: text(ztk._ztk_status_text(status)), failure, milliseconds, bytes: output.buffer},
        [output.buffer]);
}

function handle(message) {
  if (message.type === 'open') open(message);
  else if (message.type === 'convert') convert(message);
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'stop-flag') {
    stopFlag = new Int32Array(message.buffer);
    return;
  }
  if (ztk === null) pending.push(message);
  else handle(message);
};

createZtkModule().then((module) => {
  ztk = module;
  reply({type: 'ready', version: text(ztk._ztk_version())});
  while (pending.length > 0) handle(pending.shift());
}, (error) => reply({type: 'failed', message: String(error)}));
