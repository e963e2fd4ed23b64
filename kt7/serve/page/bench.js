'use strict';
// The bench page: draws the server's 64 rows, sends the buttons' requests with
// the token, and follows the transfer under way, whichever page started it.
// Every request that changes the table names the table version this page
// shows; the server refuses it when the table has changed since.
(function () {
  const token = takeToken();
  const busyPollMilliseconds = 250;
  const idlePollMilliseconds = 1000;
  const byId = (id) => document.getElementById(id);
  const transferButtons = ['read', 'load'];
  const bufferButtons = ['verify', 'write', 'save', 'report-de', 'report-en'];
  const startHint = 'Read the controller or Load a file';
  let cells = [];            // per row: {row, controller, buffer, file, input, undo, problem}
  let mapCells = [];         // per slot: its link in the map
  let shown = null;          // the state the table shows
  let running = false;       // a transfer runs on the server
  let ownTransfer = null;    // the transfer this page asked for, until its answer is shown
  let expectedVersion = -1;  // the version this page's own last change made
  let dialogVersion = null;  // the table version an open question was built from
  let dialogOverruled = false;  // the question was closed because the table changed meanwhile

  // The printed address opened this page once and left the token in a
  // cookie that lives until the browser ends; no address this browser keeps
  // in its history opens anything.
  function takeToken() {
    const name = 'kt7-session-' + (window.location.port || '80') + '=';
    const found = document.cookie.split(';').map((part) => part.trim()).find((part) => part.startsWith(name));
    return found ? found.slice(name.length) : '';
  }

  // A changing request names the version of the table it was made from: the
  // table shown, or the one a question was built from.
  function api(method, path, body, headers, version) {
    const all = Object.assign({ 'X-KT7-Token': token }, headers || {});
    const from = version !== undefined ? version : (shown ? shown.version : undefined);
    if (method !== 'GET' && from !== undefined) all['X-KT7-Version'] = String(from);
    const options = { method: method, headers: all };
    if (body !== undefined) options.body = body;
    return fetch(path, options).then(async (response) => {
      const type = response.headers.get('Content-Type') || '';
      const data = type.startsWith('application/json') ? await response.json() : await response.text();
      return { status: response.status, data: data };
    }, () => ({ status: 0, data: { error: 'kt7 serve does not answer; is it still running?' } }));
  }

  function postJson(path, document, version) {
    return api('POST', path, JSON.stringify(document || {}), { 'Content-Type': 'application/json' }, version);
  }

  function showMessage(text, kind) {
    const message = byId('message');
    message.textContent = text;
    message.className = kind || '';
  }

  function errorOf(reply) {
    return (reply.data && reply.data.error) || ('request failed (' + reply.status + ')');
  }

  // A refusal that carries the table as it stands redraws it.
  function showRefusal(reply) {
    showMessage(errorOf(reply), 'failed');
    if (reply.data && reply.data.state) render(reply.data.state);
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function plural(count, one, many) {
    return count + ' ' + (count === 1 ? one : many);
  }

  function buildRows(slots) {
    const body = byId('rows');
    body.replaceChildren();
    cells = slots.map((slot) => {
      const row = element('tr');
      row.dataset.address = slot.address;
      row.id = 'slot-' + slot.address;
      row.appendChild(element('td', 'addr', String(slot.address)));
      const name = element('td', 'name', slot.name);
      if (slot.clock) name.appendChild(element('span', 'clock', 'clock'));
      row.appendChild(name);
      const controller = element('td', 'value controller');
      const buffer = element('td', 'value buffer');
      const file = element('td', 'value file');
      const input = element('input', 'edit');
      input.type = 'text';
      input.inputMode = 'numeric';
      input.setAttribute('aria-label', 'buffer value of slot ' + slot.address);
      input.addEventListener('change', () => editSlot(slot.address, input.value));
      const undo = element('button', 'undo', '↶');
      undo.type = 'button';
      undo.title = 'back to the controller\'s value';
      undo.addEventListener('click', () => undoSlot(slot.address));
      const problem = element('span', 'problem');
      buffer.append(input, element('span', 'unit'), undo, problem);
      row.append(controller, buffer, file);
      body.appendChild(row);
      return { row: row, controller: controller, buffer: buffer, file: file, input: input, undo: undo, problem: problem };
    });
  }

  // The 8 x 8 map: one link per slot to its row.
  function buildMap(slots) {
    const map = byId('map-cells');
    map.replaceChildren();
    mapCells = slots.map((slot) => {
      const link = element('a', '', String(slot.address));
      link.href = '#slot-' + slot.address;
      link.addEventListener('click', (event) => {
        event.preventDefault();  // no address of its own in the history
        const row = cells[slot.address].row;
        row.classList.remove('hidden');
        row.scrollIntoView({ block: 'center' });
        row.classList.add('target');
        window.setTimeout(() => row.classList.remove('target'), 2000);
      });
      map.appendChild(link);
      return link;
    });
  }

  function fillMapCell(link, slot) {
    const unfit = !!slot.buffer && !slot.buffer.fits;
    const silent = !!slot.controller && slot.controller.value === null;
    link.classList.toggle('differs', pending(slot));
    link.classList.toggle('unfit', unfit);
    link.classList.toggle('silent', silent);
    link.classList.toggle('clock', slot.clock);
    const says = [pending(slot) ? 'differs' : '', unfit ? 'flagged' : '', silent ? 'silent' : '', slot.clock ? 'clock' : '']
      .filter((word) => word).join(', ');
    link.title = 'slot ' + slot.address + ' ' + slot.name + (says ? ': ' + says : '');
  }

  function fillCell(td, cell) {
    td.classList.toggle('unfit', !!cell && !cell.fits);
    td.classList.toggle('silent', !!cell && cell.value === null);
    td.title = cell && cell.problem ? cell.problem : '';
    td.replaceChildren();
    if (!cell) return;
    td.appendChild(element('span', 'number', cell.value === null ? '' : String(cell.value)));
    if (cell.text) td.appendChild(element('span', 'unit', cell.text));
  }

  // An empty buffer (nothing read or loaded yet) cannot be edited.
  function fillBuffer(parts, slot) {
    const cell = slot.buffer;
    parts.buffer.classList.toggle('unfit', !!cell && !cell.fits);
    parts.input.disabled = !cell || running;
    if (document.activeElement !== parts.input) parts.input.value = cell ? String(cell.value) : '';
    parts.buffer.querySelector('.unit').textContent = cell ? cell.text : '';
    parts.problem.textContent = cell && cell.problem ? cell.problem : '';
    parts.undo.hidden = !(slot.differs && slot.controller && slot.controller.value !== null);
    parts.undo.disabled = running;
  }

  function clockIncluded() {
    return byId('include-clock').checked;
  }

  // What Write would send: the differing slots, the clock only when ticked.
  function pending(slot) {
    return slot.differs && (!slot.clock || clockIncluded());
  }

  function showSummary(state) {
    const settings = state.slots.filter((slot) => slot.differs && !slot.clock).length;
    const clock = state.slots.filter((slot) => slot.differs && slot.clock).length;
    let text = state.slots.some((slot) => slot.controller && slot.buffer)
      ? plural(settings, 'slot differs', 'slots differ') + ' from the controller'
      : '';
    if (text && clock) text += ' (and ' + plural(clock, 'clock slot', 'clock slots') + ')';
    byId('differ-count').textContent = text;
  }

  function showBackups(state) {
    byId('backup-folder').textContent = state.backupFolder;
    const list = byId('backups');
    list.replaceChildren();
    state.backups.forEach((backup) => {
      const entry = element('span', 'backup');
      entry.dataset.name = backup.name;
      const link = element('a', '', 'download ' + backup.name);
      link.href = '#';
      link.title = backup.path;
      link.addEventListener('click', (event) => {
        event.preventDefault();
        download('/api/backup?name=' + encodeURIComponent(backup.name));
      });
      const holds = backup.holds === 'before' ? '(the controller as it was before)' : '(half-written, from a write that stopped)';
      const back = element('button', 'put-back', 'put this backup back…');
      back.type = 'button';
      back.disabled = running;
      back.addEventListener('click', () => putBackupBack(backup));
      entry.append(link, element('span', 'holds', ' ' + holds + ' '), back);
      list.appendChild(entry);
    });
  }

  function render(state) {
    shown = state;
    if (cells.length !== state.slots.length) {
      buildRows(state.slots);
      buildMap(state.slots);
    }
    byId('port').textContent = state.port;
    byId('file-name').textContent = state.fileName || 'none loaded';
    const onlyDifferences = byId('only-differences').checked;
    state.slots.forEach((slot, index) => {
      const parts = cells[index];
      parts.row.classList.toggle('differs', pending(slot));
      parts.row.classList.toggle('hidden', onlyDifferences && !slot.differs);
      parts.file.classList.toggle('file-differs', slot.fileDiffers);
      fillCell(parts.controller, slot.controller);
      fillBuffer(parts, slot);
      fillCell(parts.file, slot.file);
      fillMapCell(mapCells[index], slot);
    });
    showSummary(state);
    showBackups(state);
    setButtons();
  }

  function unfitToSend(state) {
    return state ? state.slots.filter((slot) => pending(slot) && slot.buffer && !slot.buffer.fits) : [];
  }

  function bufferFilled(state) {
    return !!state && state.slots.some((slot) => slot.buffer);
  }

  // Verify, Write and the downloads need a buffer; until a read or a load
  // fills it the page says where to start.
  function setButtons() {
    transferButtons.forEach((id) => { byId(id).disabled = running; });
    const filled = bufferFilled(shown);
    bufferButtons.forEach((id) => { byId(id).disabled = running || !filled; });
    const unfit = unfitToSend(shown);
    if (unfit.length > 0) byId('write').disabled = true;
    byId('write').title = unfit.length > 0 ? unfit[0].buffer.problem : 'Back up the controller, then write the slots where the buffer differs; asks first';
    const writeOff = byId('write-off');
    writeOff.hidden = unfit.length === 0;
    writeOff.textContent = unfit.length === 0 ? '' : 'Write is off: ' + unfit[0].buffer.problem +
      (unfit.length > 1 ? ' (and ' + plural(unfit.length - 1, 'more flagged slot', 'more flagged slots') + ')' : '');
    byId('cancel').hidden = !running;
    document.querySelectorAll('button.put-back').forEach((button) => { button.disabled = running; });
    if (!filled && !running && !byId('message').textContent) showMessage(startHint, 'hint');
  }

  function capitalised(text) {
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  // A cancelled transfer did what it was asked; it is said as cancelled, not failed.
  function outcomeText(outcome) {
    const name = outcome.operation;
    let text = capitalised(name) + (outcome.ok ? ' finished: ' : ' failed: ') + outcome.message;
    if (outcome.cancelled) {
      text = outcome.message.startsWith(name + ' cancelled') ? capitalised(outcome.message)
        : capitalised(name) + ' cancelled: ' + outcome.message;
    }
    if (outcome.backup && outcome.message.indexOf(outcome.backup) < 0) text += ' (backup: ' + outcome.backup + ')';
    return text;
  }

  function refresh() {
    return api('GET', '/api/state').then((reply) => {
      if (reply.status === 200) render(reply.data);
      else showMessage(errorOf(reply), 'failed');
      return reply;
    });
  }

  function changeReply(reply, quietText) {
    if (reply.status !== 200) {
      showRefusal(reply);
      return refresh();
    }
    expectedVersion = reply.data.version;
    showMessage(quietText, quietText ? 'ok' : '');
    return refresh();
  }

  function putSlot(address, value) {
    return api('PUT', '/api/buffer/' + address, JSON.stringify({ value: value }), { 'Content-Type': 'application/json' });
  }

  function editSlot(address, typed) {
    const text = typed.trim();
    if (!/^[+-]?\d+$/.test(text)) {
      showMessage('slot ' + address + ': "' + text + '" is not a whole number; the buffer is unchanged', 'failed');
      refresh();
      return;
    }
    putSlot(address, Number(text)).then((reply) => {
      if (reply.status === 200 && !reply.data.fits) {
        expectedVersion = reply.data.version;
        return refresh().then(() => showMessage(shown.slots[address].buffer.problem, 'warning'));
      }
      return changeReply(reply, '');
    });
  }

  function undoSlot(address) {
    const slot = shown.slots[address];
    putSlot(address, slot.controller.value).then((reply) => changeReply(reply, 'slot ' + address + ' is back to the controller\'s value'));
  }

  function showProgress(progress) {
    const bar = byId('progress');
    bar.max = Math.max(progress.total, 1);
    bar.value = progress.done;
    // The bar runs over the whole transfer; the words count the slots of its
    // phase under way, a write's own slots while it writes them, or the reads
    // where each slot is read twice.
    let text = 'idle';
    if (progress.running) {
      const unit = progress.unit || 'slot';
      text = progress.operation + ', ' + progress.phase + ': ' + progress.phaseDone + ' of ' +
        plural(progress.phaseTotal, unit, unit + 's');
      if (progress.secondsLeft !== null) text += ', about ' + Math.ceil(progress.secondsLeft) + ' s left';
      if (progress.stopping) text += ' (stopping after the slot in progress)';
    }
    byId('progress-text').textContent = text;
  }

  // Shown once the table holds the transfer's result, for whoever watches the page.
  function outcomeKind(outcome) {
    if (outcome.ok) return 'ok';
    return outcome.cancelled ? 'warning' : 'failed';
  }

  function finishTransfer(outcome) {
    if (outcome) {
      showMessage(outcomeText(outcome), outcomeKind(outcome));
      document.body.dataset.lastTransfer = outcome.operation + (outcome.ok ? ' ok' : outcome.cancelled ? ' cancelled' : ' failed');
    }
  }

  function poll() {
    api('GET', '/api/progress').then((reply) => {
      if (reply.status === 0) {
        serverGone();
        return null;
      }
      if (reply.status !== 200) {
        showMessage(errorOf(reply), 'failed');
        return null;
      }
      if (document.body.dataset.serverGone) serverBack();
      const progress = reply.data;
      const overruled = closeOverruledQuestion(progress.version);
      const ended = running && !progress.running;
      running = progress.running;
      showProgress(progress);
      if (ended && !ownTransfer) return refresh().then((state) => finishTransfer(state.data.outcome));
      // The page's own transfer changes the version too; its answer tells of it.
      if (!running && !ownTransfer && shown && progress.version !== shown.version) {
        const elsewhere = progress.version !== expectedVersion;
        return refresh().then(() => {
          if (elsewhere && !overruled) showMessage('the table was changed elsewhere (another tab or program); the page shows it as it is now', 'warning');
        });
      }
      setButtons();
      return null;
    }).then(() => {
      window.setTimeout(poll, running ? busyPollMilliseconds : idlePollMilliseconds);
    });
  }

  // The server ended (or the computer lost it): nothing on the page can be
  // done until it answers again.
  function serverGone() {
    if (document.body.dataset.serverGone) return;
    document.body.dataset.serverGone = 'yes';
    running = false;
    showMessage('kt7 serve does not answer: it has ended or cannot be reached; start it again and open the ' +
      'address it prints', 'failed');
    transferButtons.concat(bufferButtons).forEach((id) => { byId(id).disabled = true; });
  }

  function serverBack() {
    delete document.body.dataset.serverGone;
    showMessage('kt7 serve answers again', 'ok');
    refresh();
  }

  // A question shows the table as it was when it was asked; once the table
  // changes elsewhere it no longer says what would be done, so it goes.
  function closeOverruledQuestion(version) {
    if (dialogVersion === null || version === dialogVersion) return false;
    dialogOverruled = true;
    byId('ask').close();
    return true;
  }

  function runTransfer(name, document, version) {
    ownTransfer = name;
    running = true;
    setButtons();
    render(shown);
    showMessage(name + ' running…', '');
    delete window.document.body.dataset.lastTransfer;
    return postJson('/api/' + name, document, version).then((reply) => {
      // The answer comes when the transfer has ended: the poll need not tell it again.
      running = false;
      if (reply.status !== 200) {
        ownTransfer = null;
        showRefusal(reply);
        window.document.body.dataset.lastTransfer = name + ' refused';
        return refresh();
      }
      // Until the table shows the transfer's result, a poll must not take the
      // version the transfer made for a change made elsewhere.
      return refresh().then((state) => {
        if (state.status === 200) expectedVersion = state.data.version;
        ownTransfer = null;
        finishTransfer(reply.data);
      });
    });
  }

  // A modal question; resolves true when the technician chose the action.
  // Given the table version it was built from, a change of the table
  // elsewhere closes it (resolved false, dialogOverruled set).
  function ask(title, bodyNodes, action, version) {
    const dialog = byId('ask');
    byId('ask-title').textContent = title;
    byId('ask-body').replaceChildren(...bodyNodes);
    byId('ask-ok').textContent = action;
    dialogVersion = version === undefined ? null : version;
    dialogOverruled = false;
    return new Promise((resolve) => {
      const done = (answer) => {
        dialogVersion = null;
        byId('ask-ok').onclick = null;
        byId('ask-cancel').onclick = null;
        dialog.onclose = null;
        if (dialog.open) dialog.close();
        resolve(answer);
      };
      byId('ask-ok').onclick = () => done(true);
      byId('ask-cancel').onclick = () => done(false);
      dialog.onclose = () => done(false);
      dialog.showModal();
    });
  }

  function unsentEdits() {
    return shown ? shown.slots.filter((slot) => slot.differs && !slot.clock && slot.buffer && slot.controller).length : 0;
  }

  // Read and Load replace the buffer: edits not yet written are asked about first.
  function confirmReplace(action) {
    const count = unsentEdits();
    if (count === 0) return Promise.resolve(true);
    const text = element('p', '', 'The buffer holds ' + plural(count, 'slot', 'slots') +
      ' that differ from the controller and are not written. ' + action + ' replaces the whole buffer.');
    return ask('Replace the buffer?', [text], action + ' and replace the buffer');
  }

  function valueText(cell) {
    return cell.value + (cell.text ? ' ' + cell.text : '');
  }

  function writeTable(slots) {
    const table = element('table', 'write-list');
    const head = element('tr');
    ['Addr', 'Name', 'Controller', '', 'New'].forEach((title) => head.appendChild(element('th', '', title)));
    table.appendChild(head);
    slots.forEach((slot) => {
      const row = element('tr');
      row.dataset.address = slot.address;
      [String(slot.address), slot.name, valueText(slot.controller), '→', valueText(slot.buffer)]
        .forEach((text) => row.appendChild(element('td', '', text)));
      table.appendChild(row);
    });
    return table;
  }

  function writeQuestion(state, toSend) {
    const nodes = [];
    const settings = toSend.filter((slot) => !slot.clock);
    const clock = toSend.filter((slot) => slot.clock);
    if (settings.length > 0) nodes.push(writeTable(settings));
    if (clock.length > 0) {
      nodes.push(element('p', '', 'The clock slots, written because "include the clock slots" is ticked:'), writeTable(clock));
    }
    const clockApart = state.slots.filter((slot) => slot.clock && slot.differs && !pending(slot));
    if (clockApart.length > 0) {
      nodes.push(element('p', '', 'Left as they are: the clock ' + (clockApart.length === 1 ? 'slot ' : 'slots ') +
        clockApart.map((slot) => slot.address).join(' and ') + ', which the controller keeps itself.'));
    }
    nodes.push(element('p', '', 'First the controller is read and saved as the backup in'),
      element('p', 'path', state.backupFolder),
      element('p', '', 'under a name of the form ' + state.backupName + ': the date and time of the save, ' +
        'so the name is given once it is saved.'));
    if (state.jobBackup) {
      nodes.push(element('p', 'warning', 'An earlier write stopped halfway: the controller is half-written, and ' +
        'this backup will hold that. The controller as it was before is in ' + state.jobBackup + '.'));
    }
    nodes.push(element('p', '', 'Then only these slots are sent, each confirmed, and all 64 are verified.'),
      noteField());
    return nodes;
  }

  // The service record keeps the note with the write, and who wrote it.
  function noteField() {
    const label = element('label', 'note', 'Note for the service record (optional): ');
    const input = element('input');
    input.id = 'write-note';
    input.type = 'text';
    input.maxLength = 500;
    input.placeholder = 'why, e.g. "mount re-balanced"';
    label.appendChild(input);
    return label;
  }

  function startWrite() {
    refresh().then((reply) => {
      if (reply.status !== 200) return;
      const state = reply.data;
      if (!state.slots.every((slot) => slot.controller && slot.controller.value !== null)) {
        showMessage('Read the controller first: Write shows what it changes against what the controller holds', 'failed');
        return;
      }
      const toSend = state.slots.filter(pending);
      if (toSend.length === 0) {
        showMessage('Nothing to write: no slot of the buffer differs from the controller' +
          (state.slots.some((slot) => slot.clock && slot.differs) ? ' (the clock slots aside)' : ''), 'ok');
        return;
      }
      const title = 'Write ' + plural(toSend.length, 'slot', 'slots') + ' to ' + state.port + '?';
      const action = 'Write ' + plural(toSend.length, 'slot', 'slots');
      ask(title, writeQuestion(state, toSend), action, state.version).then((yes) => {
        if (!yes) {
          showMessage(dialogOverruled ? 'the table was changed in another window; look again'
            : 'Write cancelled: nothing was sent', dialogOverruled ? 'warning' : '');
          return;
        }
        // Exactly what the question showed, from the table it showed.
        const slots = toSend.map((slot) => ({ address: slot.address, value: slot.buffer.value }));
        runTransfer('write', { includeClock: clockIncluded(), slots: slots, note: byId('write-note').value },
          state.version);
      });
    });
  }

  function loadBytes(name, bytes) {
    return api('POST', '/api/file', bytes, {
      'Content-Type': 'application/octet-stream',
      'X-KT7-File-Name': encodeURIComponent(name),
    }).then((reply) => {
      byId('file-input').value = '';
      if (reply.status !== 200) {
        showRefusal(reply);
        showMessage(name + ': ' + errorOf(reply), 'failed');
        return refresh().then(() => false);
      }
      return changeReply(reply, name + ' loaded into the buffer').then(() => {
        const unfit = shown.slots.filter((slot) => slot.buffer && !slot.buffer.fits);
        if (unfit.length > 0) showMessage(name + ' loaded into the buffer, but Write is off: ' + unfit[0].buffer.problem, 'warning');
        return true;
      });
    });
  }

  function loadFile(file) {
    file.arrayBuffer().then((bytes) => loadBytes(file.name, bytes));
  }

  // A backup goes back as any file would: into the buffer, then through the
  // Write question, which shows every slot it changes.
  function putBackupBack(backup) {
    confirmReplace('Put back').then((yes) => {
      if (!yes) return null;
      return api('GET', '/api/backup?name=' + encodeURIComponent(backup.name)).then((reply) => {
        if (reply.status !== 200) {
          showMessage(errorOf(reply), 'failed');
          return null;
        }
        return loadBytes(backup.name, new TextEncoder().encode(reply.data)).then((loaded) => {
          if (loaded) startWrite();
        });
      });
    });
  }

  function download(path) {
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
      link.download = named ? named[1] : 'kt7.txt';
      document.body.appendChild(link);
      link.click();
      link.remove();
      window.setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, () => showMessage('kt7 serve does not answer; is it still running?', 'failed'));
  }

  function wire() {
    byId('read').addEventListener('click', () => confirmReplace('Read').then((yes) => {
      if (yes) runTransfer('read', { confirm: byId('confirm-read').checked });
    }));
    byId('verify').addEventListener('click', () => runTransfer('verify'));
    byId('write').addEventListener('click', startWrite);
    byId('cancel').addEventListener('click', () => postJson('/api/cancel').then((reply) => {
      if (reply.status !== 200) showMessage(errorOf(reply), 'failed');
      else showMessage(reply.data.message, 'warning');
    }));
    byId('include-clock').addEventListener('change', () => render(shown));
    byId('only-differences').addEventListener('change', () => render(shown));
    byId('load').addEventListener('click', () => confirmReplace('Load').then((yes) => { if (yes) byId('file-input').click(); }));
    byId('file-input').addEventListener('change', (event) => {
      if (event.target.files.length > 0) loadFile(event.target.files[0]);
    });
    byId('save').addEventListener('click', () => download('/api/parameter-file'));
    byId('report-de').addEventListener('click', () => download('/api/report?lang=de'));
    byId('report-en').addEventListener('click', () => download('/api/report?lang=en'));
  }

  // For the record panel (record.js): the same requests, table and Write dialog.
  window.kt7Bench = {
    api: api, postJson: postJson, refresh: refresh, download: download, showMessage: showMessage,
    errorOf: errorOf, changeReply: changeReply, confirmReplace: confirmReplace, startWrite: startWrite,
    element: element, shown: () => shown,
  };

  document.addEventListener('DOMContentLoaded', () => {
    wire();
    if (!token) {
      showMessage('This browser has no access to kt7 serve: open the address it printed (it works once; ' +
        'for a new one end kt7 serve and start it again)', 'failed');
      return;
    }
    // A reloaded page says how the last transfer ended, or follows the one under way.
    refresh().then((reply) => {
      if (reply.status !== 200) return;
      running = reply.data.progress.running;
      showProgress(reply.data.progress);
      render(reply.data);
      if (running) showMessage(reply.data.progress.operation + ' running…', '');
      else if (reply.data.outcome) showMessage(outcomeText(reply.data.outcome), outcomeKind(reply.data.outcome));
      poll();
    });
  });
})();
