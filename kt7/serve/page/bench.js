'use strict';
// The bench page: draws the server's 64 rows, sends the buttons' requests with
// the token of the page's own address, and follows a transfer's progress.
(function () {
  const token = new URLSearchParams(window.location.search).get('token') || '';
  const clockSlots = [49, 50];
  const pollMilliseconds = 250;
  const byId = (id) => document.getElementById(id);
  const transferButtons = ['read', 'verify', 'write'];
  let cells = [];       // per row: {row, controller, buffer, file, input}
  let transferRunning = false;

  function api(method, path, body, headers) {
    const options = { method: method, headers: Object.assign({ 'X-KT7-Token': token }, headers || {}) };
    if (body !== undefined) options.body = body;
    return fetch(path, options).then(async (response) => {
      const type = response.headers.get('Content-Type') || '';
      const data = type.startsWith('application/json') ? await response.json() : await response.text();
      return { status: response.status, data: data };
    }, () => ({ status: 0, data: { error: 'kt7 serve does not answer; is it still running?' } }));
  }

  function showMessage(text, kind) {
    const message = byId('message');
    message.textContent = text;
    message.className = kind || '';
  }

  function errorOf(reply) {
    return (reply.data && reply.data.error) || ('request failed (' + reply.status + ')');
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function buildRows(slots) {
    const body = byId('rows');
    body.replaceChildren();
    cells = slots.map((slot) => {
      const row = element('tr');
      row.dataset.address = slot.address;
      row.appendChild(element('td', 'addr', String(slot.address)));
      const name = element('td', 'name', slot.name);
      if (clockSlots.includes(slot.address)) name.appendChild(element('span', 'clock', 'clock'));
      row.appendChild(name);
      const controller = element('td', 'value controller');
      const buffer = element('td', 'value buffer');
      const file = element('td', 'value file');
      const input = element('input', 'edit');
      input.type = 'text';
      input.inputMode = 'numeric';
      input.setAttribute('aria-label', 'buffer value of slot ' + slot.address);
      input.addEventListener('change', () => editSlot(slot.address, input));
      buffer.appendChild(input);
      buffer.appendChild(element('span', 'unit'));
      row.append(controller, buffer, file);
      body.appendChild(row);
      return { row: row, controller: controller, buffer: buffer, file: file, input: input };
    });
  }

  function fillCell(td, cell) {
    td.classList.toggle('unfit', !!cell && !cell.fits);
    td.classList.toggle('silent', !!cell && cell.value === null);
    td.replaceChildren();
    if (!cell) return;
    td.appendChild(element('span', 'number', cell.value === null ? '' : String(cell.value)));
    if (cell.text) td.appendChild(element('span', 'unit', cell.text));
  }

  // An empty buffer (nothing read or loaded yet) cannot be edited.
  function fillBuffer(parts, cell) {
    parts.buffer.classList.toggle('unfit', !!cell && !cell.fits);
    parts.input.disabled = !cell;
    if (document.activeElement !== parts.input) parts.input.value = cell ? String(cell.value) : '';
    parts.buffer.querySelector('.unit').textContent = cell ? cell.text : '';
  }

  // The page sends the name percent-encoded; another client may send anything.
  function shownFileName(name) {
    try {
      return decodeURIComponent(name);
    } catch (error) {
      return name;
    }
  }

  function render(state) {
    if (cells.length !== state.slots.length) buildRows(state.slots);
    byId('port').textContent = state.port;
    byId('file-name').textContent = state.fileName ? shownFileName(state.fileName) : 'none loaded';
    state.slots.forEach((slot, index) => {
      const parts = cells[index];
      parts.row.classList.toggle('differs', slot.differs);
      parts.file.classList.toggle('file-differs', slot.fileDiffers);
      fillCell(parts.controller, slot.controller);
      fillBuffer(parts, slot.buffer);
      fillCell(parts.file, slot.file);
    });
  }

  function outcomeText(name, outcome) {
    let text = name.charAt(0).toUpperCase() + name.slice(1) + (outcome.ok ? ' finished: ' : ' failed: ') + outcome.message;
    if (outcome.backup) text += ' (backup: ' + outcome.backup + ')';
    return text;
  }

  function refresh() {
    return api('GET', '/api/state').then((reply) => {
      if (reply.status === 200) render(reply.data);
      else showMessage(errorOf(reply), 'failed');
      return reply;
    });
  }

  function editSlot(address, input) {
    const text = input.value.trim();
    if (!/^[+-]?\d+$/.test(text)) {
      showMessage('slot ' + address + ': "' + text + '" is not a whole number; the buffer is unchanged', 'failed');
      refresh();
      return;
    }
    api('PUT', '/api/buffer/' + address, JSON.stringify({ value: Number(text) }), { 'Content-Type': 'application/json' })
      .then((reply) => {
        if (reply.status !== 200) showMessage(errorOf(reply), 'failed');
        else if (!reply.data.fits) showMessage('slot ' + address + ': ' + reply.data.value + ' cannot fit the slot (0 to 65535)', 'warning');
        else showMessage('', '');
        refresh();
      });
  }

  function showProgress(progress) {
    const bar = byId('progress');
    bar.max = Math.max(progress.total, 1);
    bar.value = progress.done;
    let text = progress.phase ? progress.phase + ': ' + progress.done + ' of ' + progress.total : 'idle';
    if (progress.running && progress.secondsLeft !== null) text += ', about ' + Math.ceil(progress.secondsLeft) + ' s left';
    byId('progress-text').textContent = text;
  }

  function setTransferButtons(enabled) {
    transferButtons.forEach((id) => { byId(id).disabled = !enabled; });
  }

  function pollProgress() {
    if (!transferRunning) return;
    api('GET', '/api/progress').then((reply) => {
      if (reply.status === 200 && transferRunning) showProgress(reply.data);
      if (transferRunning) window.setTimeout(pollProgress, pollMilliseconds);
    });
  }

  function runTransfer(name, body) {
    transferRunning = true;
    setTransferButtons(false);
    showMessage(name + ' running…', '');
    pollProgress();
    let finished = name + ' failed';
    return api('POST', '/api/' + name, body, { 'Content-Type': 'application/json' }).then((reply) => {
      transferRunning = false;
      setTransferButtons(true);
      if (reply.status !== 200) {
        showMessage(errorOf(reply), 'failed');
      } else {
        const outcome = reply.data;
        showMessage(outcomeText(name, outcome), outcome.ok ? 'ok' : 'failed');
        if (outcome.ok) finished = name + ' ok';
      }
      return api('GET', '/api/progress');
    }).then((progress) => {
      if (progress.status === 200) showProgress(progress.data);
      return refresh();
    }).then(() => {
      // Set once the table shows the transfer's result, for whoever watches the page.
      document.body.dataset.lastTransfer = finished;
    });
  }

  function loadFile(file) {
    file.arrayBuffer().then((bytes) => api('POST', '/api/file', bytes, {
      'Content-Type': 'application/octet-stream',
      'X-KT7-File-Name': encodeURIComponent(file.name),
    })).then((reply) => {
      if (reply.status !== 200) showMessage(errorOf(reply), 'failed');
      else if (reply.data.warning) showMessage(file.name + ': ' + reply.data.warning, 'warning');
      else showMessage(file.name + ' loaded into the buffer', 'ok');
      byId('file-input').value = '';
      refresh();
    });
  }

  function download(path, fallbackName) {
    fetch(path, { headers: { 'X-KT7-Token': token } }).then(async (response) => {
      if (!response.ok) {
        const data = await response.json().catch(() => ({}));
        showMessage(data.error || 'download failed (' + response.status + ')', 'failed');
        return;
      }
      const disposition = response.headers.get('Content-Disposition') || '';
      const named = /filename="([^"]+)"/.exec(disposition);
      const link = element('a');
      link.href = URL.createObjectURL(await response.blob());
      link.download = named ? named[1] : fallbackName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      window.setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, () => showMessage('kt7 serve does not answer; is it still running?', 'failed'));
  }

  function wire() {
    byId('read').addEventListener('click', () => runTransfer('read'));
    byId('verify').addEventListener('click', () => runTransfer('verify'));
    byId('write').addEventListener('click', () =>
      runTransfer('write', JSON.stringify({ includeClock: byId('include-clock').checked })));
    byId('load').addEventListener('click', () => byId('file-input').click());
    byId('file-input').addEventListener('change', (event) => {
      if (event.target.files.length > 0) loadFile(event.target.files[0]);
    });
    byId('save').addEventListener('click', () => download('/api/parameter-file', 'kt7-buffer.txt'));
    byId('report-de').addEventListener('click', () => download('/api/report?lang=de', 'kt7-report-de.txt'));
    byId('report-en').addEventListener('click', () => download('/api/report?lang=en', 'kt7-report-en.txt'));
  }

  document.addEventListener('DOMContentLoaded', () => {
    wire();
    api('GET', '/api/progress').then((reply) => { if (reply.status === 200) showProgress(reply.data); });
    // A reloaded page says how the last transfer ended.
    refresh().then((reply) => {
      const outcome = reply.status === 200 && reply.data.outcome;
      if (outcome) showMessage(outcomeText(outcome.operation, outcome), outcome.ok ? 'ok' : 'failed');
    });
  });
})();
