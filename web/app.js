// The page's behaviour: opening a file, showing what it is and how it reads, and saving its conversions.
'use strict';

// The formats of ztk.h, with what a saved file is called and typed.
const FORMATS = {
  0: {name: 'stream', extension: '.int', type: 'application/octet-stream'},
  1: {name: 'text', extension: '.txt', type: 'text/plain;charset=utf-8'},
  2: {name: 'HTML', extension: '.html', type: 'text/html;charset=utf-8'},
  3: {name: 'RTF', extension: '.rtf', type: 'application/rtf'},
  4: {name: 'Markdown', extension: '.md', type: 'text/markdown;charset=utf-8'},
  5: {name: 'ODT', extension: '.odt', type: 'application/vnd.oasis.opendocument.text'},
  6: {name: 'DOCX', extension: '.docx', type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'},
  100: {name: 'readable stream', extension: '.txt', type: 'text/plain;charset=utf-8'},
};
const FORMAT_HTML = 2;
const FORMAT_READABLE = 100;
const ZTK_OK = 0;
const ZTK_READ_PAST_END = 5;
// The progress bar shows at once for a large document, and after a moment for any other, so that
// a small one does not make it flicker.
const SHOW_PROGRESS_AFTER_MS = 150;
const LARGE_DOCUMENT = 1 << 20;

const FROM_FILE = 'Browsers do not start this page\'s converter from a file address: serve the folder, ' +
                  'for instance with python3 -m http.server -b 127.0.0.1 -d FOLDER, and open it from there.';

const $ = (id) => document.getElementById(id);

// Everything the page knows at a time, in one place.
const state = {
  worker: null,
  ready: false,
  stopFlag: null,      // shared with the worker where the page is cross-origin isolated
  nextJob: 1,
  job: null,           // the job under way: {id, resolve, reject, timer}
  queue: [],           // jobs waiting for it
  file: null,          // {name, bytes (ArrayBuffer)} of the open document
  identified: false,
};

function say(message, kind) {
  const status = $('status');
  status.textContent = message;
  status.className = kind || '';
}

// --- the worker and its jobs, one at a time

function startWorker() {
  state.ready = false;
  try {
    state.worker = new Worker('worker.js');
  } catch (error) {
    say(location.protocol === 'file:' ? FROM_FILE : 'The converter cannot start: ' + error.message, 'error');
    return;
  }
  state.worker.onmessage = (event) => onWorkerMessage(event.data);
  state.worker.onerror = (event) => {
    event.preventDefault();
    const text = 'The converter stopped: ' + (event.message || 'an error in the module') + '.';
    // One that never came up would fail again: only a converter that ran is started anew.
    if (state.ready) restartAfterFailure(text);
    else if (location.protocol === 'file:') say(FROM_FILE, 'error');
    else say(text, 'error');
  };
  if (self.crossOriginIsolated && typeof SharedArrayBuffer === 'function') {
    state.stopFlag = new Int32Array(new SharedArrayBuffer(4));
    state.worker.postMessage({type: 'stop-flag', buffer: state.stopFlag.buffer});
  } else {
    state.stopFlag = null;
  }
}

function onWorkerMessage(message) {
  if (message.type === 'ready') {
    state.ready = true;
    $('version').textContent = 'Converter version ' + message.version + '.';
    if (!state.file) say('Choose a document, or drop one on the page.');
    return;
  }
  if (message.type === 'failed') {
    say('The converter could not be loaded: ' + message.message, 'error');
    return;
  }
  const job = state.job;
  if (!job || message.job !== job.id) return;
  if (message.type === 'progress') {
    $('progress').value = message.percent;
    $('progress').textContent = message.percent + ' %';
    return;
  }
  finishJob(message);
}

// Sends a message as a job and answers the worker's last reply to it.
function submit(message) {
  return new Promise((resolve, reject) => {
    state.queue.push({message, resolve, reject});
    if (!state.job) nextJob();
  });
}

function nextJob() {
  const waiting = state.queue.shift();
  if (!waiting) return;
  const id = state.nextJob++;
  state.job = {id, resolve: waiting.resolve, reject: waiting.reject, timer: 0};
  if (state.stopFlag) Atomics.store(state.stopFlag, 0, 0);
  const message = Object.assign({job: id}, waiting.message);
  if (message.type === 'convert') {
    $('progress').value = 0;
    const large = state.file && state.file.bytes.byteLength >= LARGE_DOCUMENT;
    state.job.timer = setTimeout(() => showBusy(true), large ? 0 : SHOW_PROGRESS_AFTER_MS);
  }
  // The document is copied, not moved: the page keeps it for later conversions and restarts.
  state.worker.postMessage(message);
}

function finishJob(message) {
  const job = state.job;
  clearTimeout(job.timer);
  showBusy(false);
  state.job = null;
  job.resolve(message);
  nextJob();
}

function showBusy(shown) {
  $('busy').hidden = !shown;
  if (shown) $('cancel').disabled = false;
}

// Without shared memory the worker cannot hear a request while it converts: it is ended, and a new
// one takes the document again before the jobs still waiting.
function cancel() {
  if (!state.job) return;
  $('cancel').disabled = true;
  if (state.stopFlag) {
    Atomics.store(state.stopFlag, 0, 1);
    return;
  }
  const job = state.job;
  replaceWorker();
  job.resolve({type: 'converted', cancelled: true});
}

function restartAfterFailure(text) {
  const job = state.job;
  replaceWorker();
  if (job) job.reject(new Error(text));
  say(text, 'error');
}

function replaceWorker() {
  state.worker.terminate();
  if (state.job) clearTimeout(state.job.timer);
  state.job = null;
  showBusy(false);
  startWorker();
  if (state.file) state.queue.unshift({message: {type: 'open', bytes: state.file.bytes}, resolve() {}, reject() {}});
  nextJob();
}

function convert(format) {
  return submit({type: 'convert', format, codePage: $('code-page').value});
}

// --- opening a document

async function openDocument(name, bytes) {
  state.file = {name, bytes};
  state.identified = false;
  $('about').hidden = true;
  $('views').hidden = true;
  say('Reading ' + name + '…');
  const answer = await submit({type: 'open', bytes});
  const found = answer.identification;
  if (!found) {
    say(name + ' is not a PFS document: it is none of the PFS:Write, Professional Write or First Choice ' +
        'documents this page reads, or it is too short to be one.', 'error');
    return;
  }
  state.identified = true;
  showIdentification(name, found);
  $('about').hidden = false;
  await showViews();
}

function showIdentification(name, found) {
  const fields = Object.assign({name}, found);
  for (const cell of document.querySelectorAll('#identification [data-field]')) {
    cell.textContent = fields[cell.dataset.field] || '—';
  }
  const misfit = $('misfit');
  misfit.hidden = found.headerFits;
  misfit.textContent = found.headerFits ? '' : 'Its layout header does not fit its kind: ' + found.misfit + '.';
}

function decoded(bytes) {
  return new TextDecoder('utf-8').decode(bytes);
}

// The preview is the HTML export in a frame that runs no script and has an origin of its own.
async function showViews() {
  const name = state.file.name;
  say('Preparing the preview of ' + name + '…');
  const html = await convert(FORMAT_HTML);
  if (!reportFailure(html, 'show')) return;
  $('preview').srcdoc = decoded(html.bytes);
  const stream = await convert(FORMAT_READABLE);
  if (!reportFailure(stream, 'show')) return;
  $('stream').textContent = decoded(stream.bytes);
  $('views').hidden = false;
  $('status').dataset.milliseconds = String(Math.round(html.milliseconds));
  say(name + ' is open.' + (html.status === ZTK_READ_PAST_END ? ' It may be damaged: ' + html.statusText + '.' : ''));
}

// True when the conversion gave its output; otherwise says why not.
function reportFailure(answer, what) {
  if (answer.cancelled) {
    say('Cancelled.');
    return false;
  }
  if (answer.status === ZTK_OK || answer.status === ZTK_READ_PAST_END) return true;
  say('The document cannot be ' + (what === 'show' ? 'shown' : 'converted') + ': ' + answer.statusText +
      (answer.failure ? ' (' + answer.failure + ')' : '') + '.', 'error');
  return false;
}

async function save(format) {
  if (!state.identified) return;
  const kind = FORMATS[format];
  say('Converting to ' + kind.name + '…');
  const answer = await convert(format);
  if (!reportFailure(answer, 'save')) return;
  const stem = state.file.name.replace(/\.[^.]*$/, '') || 'document';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([answer.bytes], {type: kind.type}));
  link.download = stem + kind.extension;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  say('Saved ' + link.download + ' (' + answer.bytes.byteLength + ' bytes).');
}

async function openFile(file) {
  if (!file) return;
  try {
    await openDocument(file.name, await file.arrayBuffer());
  } catch (error) {
    say(error.message, 'error');
  }
}

// ?sample=NAME opens one of the samples beside the page.
async function openSample(name) {
  if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(name)) {
    say('There is no sample called ' + name + '.', 'error');
    return;
  }
  const response = await fetch('samples/' + name);
  if (!response.ok) {
    say('There is no sample called ' + name + '.', 'error');
    return;
  }
  await openDocument(name, await response.arrayBuffer());
}

// --- the controls

function selectTab(tab) {
  for (const other of document.querySelectorAll('[role="tab"]')) {
    const selected = other === tab;
    other.setAttribute('aria-selected', String(selected));
    other.tabIndex = selected ? 0 : -1;
    $(other.getAttribute('aria-controls')).hidden = !selected;
  }
  tab.focus();
}

function wireTabs() {
  const tabs = Array.from(document.querySelectorAll('[role="tab"]'));
  for (const tab of tabs) {
    tab.addEventListener('click', () => selectTab(tab));
    tab.addEventListener('keydown', (event) => {
      const at = tabs.indexOf(tab);
      const moves = {ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1};
      if (!(event.key in moves)) return;
      event.preventDefault();
      selectTab(tabs[(moves[event.key] + tabs.length) % tabs.length]);
    });
  }
}

function wireDrop() {
  const drop = $('drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    openFile(event.dataTransfer.files[0]);
  });
}

function start() {
  startWorker();
  wireTabs();
  wireDrop();
  $('file').addEventListener('change', (event) => openFile(event.target.files[0]));
  $('cancel').addEventListener('click', cancel);
  $('code-page').addEventListener('change', () => {
    if (state.identified) showViews().catch((error) => say(error.message, 'error'));
  });
  for (const button of document.querySelectorAll('[data-format]')) {
    button.addEventListener('click', () => save(Number(button.dataset.format)).catch((error) => say(error.message, 'error')));
  }
  const sample = new URLSearchParams(location.search).get('sample');
  if (sample) openSample(sample).catch((error) => say(error.message, 'error'));
}

start();
