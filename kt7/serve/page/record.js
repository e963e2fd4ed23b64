'use strict';
// The record panel: the bench controller's records from the service record,
// any of them compared with the table, loaded into the buffer or put back
// through the page's own Write dialog, a slot's story drawn as a chart, and
// the report of a visit. It reads the record only; every change of the
// table goes through the requests bench.js makes.
(function () {
  const byId = (id) => document.getElementById(id);
  const svgSpace = 'http://www.w3.org/2000/svg';
  const chart = { width: 900, height: 220, left: 70, right: 20, top: 16, bottom: 34 };
  let records = [];

  function bench() {
    return window.kt7Bench;
  }

  function element(tag, className, text) {
    return bench().element(tag, className, text);
  }

  function button(text, title, action) {
    const node = element('button', 'small', text);
    node.type = 'button';
    node.title = title;
    node.addEventListener('click', action);
    return node;
  }

  function recordName(id) {
    return '@' + id;
  }

  function timeText(iso) {
    return iso.replace('T', ' ').replace('Z', '');
  }

  function operationText(record) {
    return record.restore_of ? 'restore of @' + record.restore_of : record.operation;
  }

  function showPlace(data) {
    const where = byId('record-where');
    if (data.off) {
      where.textContent = 'The service record is turned off for this run (kt7 serve --no-record): transfers are not recorded.';
    } else {
      where.textContent = 'Kept in ' + (data.place || '(no place)') +
        (data.controller ? ', controller ' + data.controller : ', port ' + (data.portIdentity || '-')) +
        (data.problem ? ' — ' + data.problem : '');
    }
    byId('record-file').textContent = data.place || 'the data folder (none known here)';
  }

  function recordRow(record) {
    const row = element('tr');
    row.dataset.record = record.id;
    [recordName(record.id), timeText(record.time), record.by, operationText(record), record.outcome,
      String(record.slots_changed), record.note].forEach((text) => row.appendChild(element('td', '', text)));
    const actions = element('td', 'actions');
    if (record.hasValues) {
      actions.append(
        button('Compare', 'Compare this record with the table', () => compare(record.id)),
        button('Load', 'Load its values into the buffer (and the file column)', () => load(record.id, false)),
        button('Put back…', 'Load its values and write the slots that differ, through the Write dialog', () => load(record.id, true)),
        button('Download', 'Its values as a parameter file', () => bench().download('/api/records/' + record.id + '/parameter-file')));
    }
    row.appendChild(actions);
    return row;
  }

  function fillVisitChoices() {
    ['visit-from', 'visit-to'].forEach((id, index) => {
      const select = byId(id);
      const kept = select.value;
      select.replaceChildren();
      records.forEach((record) => {
        const option = element('option', '', recordName(record.id) + ' ' + timeText(record.time) + ' ' + operationText(record));
        option.value = String(record.id);
        select.appendChild(option);
      });
      if (kept && records.some((record) => String(record.id) === kept)) select.value = kept;
      else if (records.length > 0) select.value = String(records[index === 0 ? 0 : records.length - 1].id);
    });
  }

  function loadRecords() {
    return bench().api('GET', '/api/records').then((reply) => {
      if (reply.status !== 200) {
        byId('record-where').textContent = bench().errorOf(reply);
        return;
      }
      records = reply.data.records;
      showPlace(reply.data);
      byId('record-count').textContent = '(' + records.length + (records.length === 1 ? ' record)' : ' records)');
      const rows = byId('record-rows');
      rows.replaceChildren(...records.slice().reverse().map(recordRow));
      fillVisitChoices();
    });
  }

  function cellText(value) {
    return value === null || value === undefined ? '—' : String(value);
  }

  function compareTable(record, state) {
    const table = element('table', 'compare-list');
    const head = element('tr');
    ['Addr', 'Name', recordName(record.id), 'Controller', 'Buffer'].forEach((title) => head.appendChild(element('th', '', title)));
    table.appendChild(head);
    let differing = 0;
    record.values.forEach((slot) => {
      const shown = state.slots[slot.address];
      const controller = shown.controller ? shown.controller.value : null;
      const buffer = shown.buffer ? shown.buffer.value : null;
      if (slot.value === controller && slot.value === buffer) return;
      differing += 1;
      const row = element('tr');
      row.dataset.address = slot.address;
      [String(slot.address), shown.name, cellText(slot.value)].forEach((text) => row.appendChild(element('td', '', text)));
      [controller, buffer].forEach((value) => row.appendChild(element('td', value === slot.value ? '' : 'differs', cellText(value))));
      table.appendChild(row);
    });
    return { table: table, differing: differing };
  }

  function compare(id) {
    bench().api('GET', '/api/records/' + id).then((reply) => {
      const place = byId('record-compare');
      if (reply.status !== 200) {
        place.replaceChildren(element('p', 'failed', bench().errorOf(reply)));
        return;
      }
      const record = reply.data.record;
      const state = bench().shown();
      const result = compareTable(record, state);
      const title = recordName(id) + ' (' + timeText(record.time) + ', ' + operationText(record) + ') against the table: ' +
        (result.differing === 0 ? 'the controller and the buffer hold its values' : result.differing + (result.differing === 1 ? ' slot differs' : ' slots differ'));
      place.replaceChildren(element('h3', '', title));
      if (result.differing > 0) place.appendChild(result.table);
    });
  }

  function load(id, thenWrite) {
    bench().confirmReplace('Load').then((yes) => {
      if (!yes) return null;
      return bench().postJson('/api/records/' + id + '/load').then((reply) => {
        const words = recordName(id) + ' loaded into the buffer';
        return bench().changeReply(reply, words).then(() => {
          if (reply.status === 200 && thenWrite) bench().startWrite();
        });
      });
    });
  }

  function svg(tag, attributes, text) {
    const node = document.createElementNS(svgSpace, tag);
    Object.keys(attributes).forEach((name) => node.setAttribute(name, attributes[name]));
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function eventTitle(event) {
    const change = event.changed ? ' written by ' + event.by + ': ' + event.before + ' → ' + event.value : ' read: ' + cellText(event.value);
    return recordName(event.record) + ' ' + timeText(event.time) + change + (event.note ? ' (' + event.note + ')' : '');
  }

  // A step line of the slot's value over its records, oldest left; the
  // writes that changed it are the large marks, a silent slot breaks the line.
  function storyChart(story) {
    const known = story.filter((event) => event.value !== null).map((event) => event.value);
    const low = Math.min(...known);
    const high = Math.max(...known);
    const span = high === low ? 1 : high - low;
    const plotWidth = chart.width - chart.left - chart.right;
    const plotHeight = chart.height - chart.top - chart.bottom;
    const x = (index) => chart.left + (story.length === 1 ? plotWidth / 2 : index * plotWidth / (story.length - 1));
    const y = (value) => chart.top + plotHeight - (value - low) * plotHeight / span;
    const picture = svg('svg', { viewBox: '0 0 ' + chart.width + ' ' + chart.height, role: 'img', class: 'story-chart' });
    picture.appendChild(svg('title', {}, 'slot value over the records'));
    [low, high].forEach((value) => {
      picture.appendChild(svg('line', { x1: chart.left, x2: chart.width - chart.right, y1: y(value), y2: y(value), class: 'grid' }));
      picture.appendChild(svg('text', { x: chart.left - 8, y: y(value) + 5, 'text-anchor': 'end', class: 'axis' }, String(value)));
    });
    let path = '';
    let previous = null;
    story.forEach((event, index) => {
      if (event.value === null) {
        previous = null;
        return;
      }
      path += previous === null ? 'M' + x(index) + ' ' + y(event.value) : ' H' + x(index) + ' V' + y(event.value);
      previous = event.value;
    });
    picture.appendChild(svg('path', { d: path, class: 'step' }));
    story.forEach((event, index) => {
      if (event.value === null) return;
      const mark = svg('circle', { cx: x(index), cy: y(event.value), r: event.changed ? 7 : 4,
        class: event.changed ? 'mark changed' : 'mark' });
      mark.dataset.record = event.record;
      mark.appendChild(svg('title', {}, eventTitle(event)));
      picture.appendChild(mark);
    });
    [0, story.length - 1].forEach((index, end) => {
      picture.appendChild(svg('text', { x: x(index), y: chart.height - 10, 'text-anchor': end ? 'end' : 'start', class: 'axis' },
        recordName(story[index].record) + ' ' + timeText(story[index].time).slice(0, 10)));
    });
    return picture;
  }

  function showStory() {
    const address = Number(byId('story-slot').value);
    const place = byId('story');
    if (!Number.isInteger(address) || address < 0 || address > 63) {
      place.replaceChildren(element('p', 'failed', 'a slot is 0 to 63'));
      return;
    }
    bench().api('GET', '/api/slot-story/' + address).then((reply) => {
      if (reply.status !== 200) {
        place.replaceChildren(element('p', 'failed', bench().errorOf(reply)));
        return;
      }
      const story = reply.data.story;
      const heading = element('h3', '', 'Slot ' + address + ' ' + reply.data.name + ': ' +
        (story.length === 0 ? 'no record knows it yet' : story.length + (story.length === 1 ? ' record' : ' records')));
      place.replaceChildren(heading);
      if (story.every((event) => event.value === null)) return;
      place.appendChild(storyChart(story));
      const changes = element('ul', 'story-changes');
      story.filter((event) => event.changed).forEach((event) => changes.appendChild(element('li', '', eventTitle(event))));
      place.appendChild(changes);
    });
  }

  function visitReport(form) {
    const from = byId('visit-from').value;
    const to = byId('visit-to').value;
    if (!from || !to) {
      bench().showMessage('the service record holds no record of this controller yet', 'failed');
      return;
    }
    bench().download('/api/visit-report?from=' + from + '&to=' + to + '&lang=' + byId('visit-lang').value + '&form=' + form);
  }

  document.addEventListener('DOMContentLoaded', () => {
    const panel = byId('record-panel');
    panel.addEventListener('toggle', () => { if (panel.open) loadRecords(); });
    byId('records-reload').addEventListener('click', loadRecords);
    byId('story-show').addEventListener('click', showStory);
    byId('visit-text').addEventListener('click', () => visitReport('text'));
    byId('visit-html').addEventListener('click', () => visitReport('html'));
    // Each transfer ends with a new record: the open panel shows it.
    new MutationObserver(() => {
      if (panel.open && document.body.dataset.lastTransfer) loadRecords();
    }).observe(document.body, { attributes: true, attributeFilter: ['data-last-transfer'] });
  });
})();
