// The web view of the board: polls the server's live document and draws it; the items'
// controls send what `boardctl set` would. Nothing here comes from outside the server.
'use strict';

const kHistoryMs = 5 * 60 * 1000;  // the charts show the last five minutes of board time
const kPollMs = 400;
// A reading's unit as the sensors document gives it: divisor, shown unit, decimals.
const kUnits = {
  '0.1 °C': [10, '°C', 1], '°C': [1, '°C', 1], 'RPM': [1, 'RPM', 0], 'mV': [1000, 'V', 3], 'V': [1, 'V', 3],
};

const state = {
  token: null,
  sensors: new Map(),  // id_hex -> {row, cells, points, min, max}
  generation: null,
  logSeen: 0,
  items: new Map(),    // id_hex -> row parts
  statusNames: {},
};

function el(tag, attrs = {}, text = null) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== null) e.textContent = text;
  return e;
}

function svgEl(tag, attrs = {}) {
  const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

// The token arrives once in the address (?token=...); it is kept for this tab only and taken
// out of the address bar, so that it is neither bookmarked nor shown.
function readToken() {
  const params = new URLSearchParams(location.search);
  const token = params.get('token');
  if (token) {
    sessionStorage.setItem('boardkit-token', token);
    history.replaceState(null, '', location.pathname + location.hash);
  }
  state.token = sessionStorage.getItem('boardkit-token');
}

function shown(value, unit) {
  const u = kUnits[unit] || [1, unit, 0];
  const number = value / u[0];
  return { number, text: number.toFixed(u[2]) + ' ' + u[1], unit: u[1], decimals: u[2], divisor: u[0] };
}

function setConnection(kind, text) {
  const c = document.getElementById('connection');
  c.className = 'state ' + kind;
  c.textContent = text;
}

// The limit the document names (alarm_limit), else the one the value lies beyond.
function alarmText(r) {
  if (!r.alarm) return '';
  return 'ALARM ' + (r.alarm_limit || (r.value < r.low ? 'low' : 'high'));
}

function drawChart(svg, points, low, high, now) {
  svg.replaceChildren();
  if (points.length === 0) return;
  const values = points.map((p) => p[1]).concat([low, high]);
  let lo = Math.min(...values), hi = Math.max(...values);
  if (hi === lo) hi = lo + 1;
  const x = (t) => 180 - ((now - t) / kHistoryMs) * 180;
  const y = (v) => 30 - ((v - lo) / (hi - lo)) * 28;
  for (const limit of [low, high]) svg.append(svgEl('line', { x1: 0, x2: 180, y1: y(limit), y2: y(limit) }));
  const line = svgEl('polyline', { points: points.map((p) => x(p[0]).toFixed(1) + ',' + y(p[1]).toFixed(1)).join(' ') });
  svg.append(line);
}

function renderSensors(doc) {
  const body = document.querySelector('#sensor-table tbody');
  for (const r of doc.readings) {
    let s = state.sensors.get(r.id_hex);
    if (!s) {
      const row = el('tr', { 'data-id': r.id_hex, 'data-name': r.name });
      const cells = {};
      for (const k of ['name', 'value', 'min', 'max', 'low', 'high', 'alarm', 'chart']) {
        cells[k] = el('td', { class: k === 'name' || k === 'alarm' || k === 'chart' ? k : 'num ' + k });
        row.append(cells[k]);
      }
      cells.name.textContent = r.name;
      cells.svg = svgEl('svg', { class: 'chart', viewBox: '0 0 180 32', role: 'img' });
      cells.chart.append(cells.svg);
      body.append(row);
      s = { row, cells, points: [], min: null, max: null };
      state.sensors.set(r.id_hex, s);
    }
    const ok = typeof r.value === 'number';
    const v = ok ? shown(r.value, r.unit) : null;
    s.cells.value.textContent = ok ? v.text : 'N/A (status ' + r.status + ')';
    if (ok) {
      s.min = s.min === null ? r.value : Math.min(s.min, r.value);
      s.max = s.max === null ? r.value : Math.max(s.max, r.value);
      if (s.points.length && s.points[s.points.length - 1][0] > doc.time_ms) s.points = [];  // the clock went back
      s.points.push([doc.time_ms, v.number]);
    }
    s.points = s.points.filter((p) => p[0] >= doc.time_ms - kHistoryMs);
    const unit = r.unit;
    if (s.min !== null) s.cells.min.textContent = shown(s.min, unit).text;
    if (s.max !== null) s.cells.max.textContent = shown(s.max, unit).text;
    s.cells.low.textContent = shown(r.low, unit).text;
    s.cells.high.textContent = shown(r.high, unit).text;
    s.cells.alarm.textContent = alarmText(r);
    s.cells.alarm.className = 'alarm' + (r.alarm ? '' : ' none');
    drawChart(s.cells.svg, s.points, shown(r.low, unit).number, shown(r.high, unit).number, doc.time_ms);
  }
}

function seconds(ms) { return (ms / 1000).toFixed(1) + ' s'; }

function renderBoard(live) {
  const dl = document.getElementById('board-state');
  const b = live.board || {};
  const rows = [
    ['Board time', b.time_ms === undefined ? '' : seconds(b.time_ms), 'board-time'],
    ['State directory', live.board_dir, 'board-dir-state'],
    ['Serving since', live.serving_since, 'serving-since'],
  ];
  if (b.watchdog) {
    const w = b.watchdog;
    rows.push(['Watchdog', (w.running ? 'running, ' + w.counter + ' units of ' + w.unit_ms + ' ms left' : 'stopped') +
      '; ' + w.resets + ' restarts caused' + (w.last_reset_ms !== null ? ', last at ' + seconds(w.last_reset_ms) : ''),
      'watchdog']);
  }
  const pending = [];
  if (b.pending_capsule) pending.push('a capsule to install');
  if (b.clear_nvram_scheduled) pending.push('a ClearNV request');
  rows.push(['Pending at the next restart', pending.length ? pending.join(', ') : 'nothing', 'pending']);
  dl.replaceChildren();
  for (const [k, v, id] of rows) {
    dl.append(el('dt', {}, k));
    dl.append(el('dd', { id }, v || ''));
  }
  const log = document.getElementById('plugin-log');
  for (const line of live.log || []) {
    if (line.n <= state.logSeen) continue;
    state.logSeen = line.n;
    log.append(document.createTextNode(line.text + '\n'));
  }
}

function groupOf(idHex) { return idHex.slice(0, 4); }

function itemControl(item) {
  const box = el('span', { class: 'item-control' });
  let input;
  if (item.options && item.options.length) {
    input = el('select', { 'aria-label': 'value of ' + item.label });
    item.options.forEach((o) => input.append(el('option', { value: o }, o)));
  } else {
    input = el('input', { type: 'text', 'aria-label': 'value of ' + item.label, placeholder: 'value' });
  }
  const save = el('input', { type: 'checkbox', class: 'save' });
  const apply = el('input', { type: 'checkbox', class: 'apply' });
  const button = el('button', { type: 'button', class: 'set' }, 'Set');
  const labelSave = el('label', {}, ' save');
  labelSave.prepend(save);
  const labelApply = el('label', {}, ' apply');
  labelApply.prepend(apply);
  box.append(input, labelSave, labelApply, button);
  button.addEventListener('click', () => setItem(item, input.value, save.checked, apply.checked));
  return { box, input };
}

function renderItems(view) {
  state.statusNames = view.status_names || {};
  const groups = document.getElementById('item-groups');
  for (const item of view.items) {
    let parts = state.items.get(item.id_hex);
    if (!parts) {
      const g = groupOf(item.id_hex);
      let table = document.getElementById('group-' + g);
      if (!table) {
        const div = el('div', { class: 'group' });
        div.append(el('h3', {}, 'Group ' + g));
        table = el('table', { id: 'group-' + g });
        div.append(table);
        groups.append(div);
      }
      const row = el('tr', { 'data-id': item.id_hex, 'data-name': item.name || '' });
      const value = el('td', { class: 'item-value' });
      const range = el('td', { class: 'item-range' }, item.accepted || '');
      const control = el('td');
      const result = el('td', { class: 'item-result' });
      const c = itemControl(item);
      control.append(c.box);
      row.append(el('td', {}, item.label), value, range, control, result);
      table.append(row);
      parts = { row, value, result };
      state.items.set(item.id_hex, parts);
    }
    parts.value.textContent = item.value_text;
  }
}

async function loadItems() {
  try {
    const r = await fetch('/api/view/items', { cache: 'no-store' });
    if (r.ok) renderItems(await r.json());
  } catch (e) { /* the next change tries again */ }
}

// The set's answer as the CLI's line says it: status, what the item left, the notes.
function resultText(doc) {
  if (doc.error) return doc.error;
  const name = state.statusNames[String(doc.status)] || 'unknown';
  let text = 'status ' + doc.status + ' ' + name + '; value ' + doc.value + ', operation 0x' + (doc.operation >>> 0).toString(16).toUpperCase();
  if (doc.note) text += '; ' + doc.note;
  if (doc.board_saved === false) text += '; ' + doc.save_error;
  return text;
}

async function setItem(item, value, save, apply) {
  const parts = state.items.get(item.id_hex);
  parts.result.textContent = 'setting…';
  parts.result.className = 'item-result pending';
  let text, failed;
  try {
    const r = await fetch('/api/items/' + encodeURIComponent(item.id_hex), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Boardkit-Token': state.token || '' },
      body: JSON.stringify({ value, save, apply }),
    });
    const doc = await r.json();
    text = resultText(doc);
    failed = !r.ok || !(doc.status === 1 || doc.status === 33);
  } catch (e) {
    text = 'the server did not answer: ' + e;
    failed = true;
  }
  parts.result.textContent = text;
  parts.result.className = 'item-result done' + (failed ? ' failed' : '');
  await loadItems();
}

function renderLive(live) {
  document.getElementById('board-dir').textContent = live.board_dir || '';
  if (live.sensors) renderSensors(live.sensors);
  renderBoard(live);
  if (live.generation !== state.generation) {
    state.generation = live.generation;
    document.getElementById('flash-map').src = '/flash.svg?g=' + live.generation;
    loadItems();
  }
  if (live.waiting_ms > 1000) {
    setConnection('waiting', 'another run holds the board (' + seconds(live.waiting_ms) + '): showing the last reading');
  } else if (live.error) {
    setConnection('waiting', live.error);
  } else {
    setConnection('live', 'live');
  }
}

async function poll() {
  const slow = setTimeout(() => setConnection('waiting', 'waiting for the server…'), 1500);
  try {
    const r = await fetch('/api/live', { cache: 'no-store' });
    const live = await r.json();
    clearTimeout(slow);
    renderLive(live);
  } catch (e) {
    clearTimeout(slow);
    setConnection('lost', 'the server does not answer');
  }
  setTimeout(poll, kPollMs);
}

readToken();
poll();
