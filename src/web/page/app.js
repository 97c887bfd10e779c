'use strict';
// The line's pages: drawn here from the server's JSON, nothing fetched from elsewhere.
const T = JSON.parse(document.getElementById('texts').textContent);
const params = new URLSearchParams(location.search);
const lang = document.documentElement.lang;
const view = document.body.dataset.view;
const main = document.getElementById('main');
const banner = document.getElementById('banner');

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v; else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}
function withLang(path) { return path + (path.includes('?') ? '&' : '?') + 'lang=' + lang; }
function showBanner(text) { banner.hidden = !text; banner.textContent = text || ''; }

const views = [['line', T.Web_Line], ['shift', T.Web_Shift], ['unit', T.Web_Unit], ['export', T.Web_Export]];
for (const [v, name] of views) {
  const a = el('a', {href: withLang('/' + v)}, name);
  if (v === view) a.className = 'here';
  document.getElementById('nav').append(a);
}
{
  const other = new URLSearchParams(location.search);
  other.set('lang', lang === 'zh' ? 'en' : 'zh');
  const a = document.getElementById('language');
  a.textContent = T.Web_Language;
  a.href = location.pathname + '?' + other.toString();
}

// Line: a tile per fixture, as the stations publish them.
function fixtureTile(f) {
  const kind = {waiting: 'waiting', busy: 'busy', pass: 'pass', fail: 'fail', blocked: 'blocked',
                'not written': 'notwritten', stopped: 'stopped'}[f.state] || 'waiting';
  const word = {waiting: T.Web_Waiting, busy: T.Web_Busy, pass: T.Web_Pass, fail: T.Web_Fail, blocked: T.Web_Blocked,
                notwritten: T.Web_NotWritten, stopped: T.Web_FixtureStopped}[kind];
  const words = f.words || {};
  const detail = [];
  if (kind === 'busy' && f.step) detail.push(words.step || f.step);
  if ((kind === 'fail' || kind === 'blocked' || kind === 'notwritten') && (f.reason || f.result))
    detail.push((words.reason || f.reason || f.result).replace(/ -> /g, ' → '));
  if (f.number !== null && f.number !== undefined) detail.push(T.Web_Number + ' ' + f.number);
  if (f.unit_id) detail.push(T.Web_Packet + ' ' + f.unit_id);
  if (f.identity) detail.push(T.Web_Identity + ' ' + f.identity);
  if (f.row) detail.push(f.row);
  // Since when: a PASS of an hour ago is not the unit on the fixture now.
  const since = f.changed ? el('div', {class: 'since'}, T.Web_Since.replace('%1', clockText(f.changed))) : null;
  return el('div', {class: 'tile ' + kind, 'data-port': f.port, 'data-state': f.state},
            el('div', {class: 'port'}, f.port), el('div', {class: 'word'}, word),
            ...detail.map(d => el('div', {class: 'detail'}, d)), since);
}
// A time of the server's in the browser's own, with the day when it is not today.
function clockText(iso) {
  const at = new Date(iso || '');
  if (isNaN(at)) return (iso || '').replace('T', ' ').replace('Z', ' UTC');
  const time = at.toLocaleTimeString(lang === 'zh' ? 'zh-CN' : 'en-GB', {hour12: false});
  return at.toDateString() === new Date().toDateString() ? time : localTime(iso, true).slice(0, 10) + ' ' + time;
}
// The last heartbeat, and how long ago in words.
function heartbeatText(iso) {
  const at = new Date(iso || '');
  if (isNaN(at)) return clockText(iso);
  const ago = Math.max(0, Math.round((Date.now() - at.getTime()) / 1000));
  const span = T.Web_Minutes.replace('%1', Math.floor(ago / 60)).replace('%2', ago % 60);
  return clockText(iso) + ' (' + T.Web_Ago.replace('%1', span) + ')';
}
// When the page last heard from the server: a frozen page shows it.
function markUpdated() {
  let u = document.getElementById('updated');
  if (!u) {
    u = el('span', {id: 'updated'});
    document.getElementById('language').before(u);
  }
  u.textContent = T.Web_AsOf.replace('%1', clockText(new Date().toISOString()));
}
// The whole line in one sentence at the top: a station down below the fold is counted here.
function lineSummary(stations) {
  const count = p => stations.filter(p).length;
  const live = stations.filter(s => s.state !== 'offline' && s.state !== 'stopped');
  const fixtures = state => live.reduce((n, s) => n + s.fixtures.filter(f => f.state === state).length, 0);
  const text = T.Web_Summary.replace('%1', live.length).replace('%2', count(s => s.state === 'offline'))
    .replace('%3', count(s => s.state === 'stopped')).replace('%4', fixtures('pass')).replace('%5', fixtures('fail'))
    .replace('%6', fixtures('busy')).replace('%7', fixtures('blocked'));
  const alarm = count(s => s.state === 'offline') > 0 || fixtures('blocked') > 0;
  return el('p', {id: 'summary', class: alarm ? 'summary alarm' : 'summary'}, text);
}
function drawLine(line) {
  markUpdated();
  if (line.db === 'down') showBanner(T.Web_DbAway.replace('%1', line.reason || ''));
  else showBanner('');
  const box = el('div', {id: 'line'});
  if (!line.stations || line.stations.length === 0) box.append(el('p', {class: 'note'}, T.Web_NoStations));
  else box.append(lineSummary(line.stations));
  // Stations at work first: one that stopped last week must not push them below the fold.
  const rank = s => s.state === 'stopped' ? 2 : s.state === 'offline' ? 1 : 0;
  const stations = (line.stations || []).slice().sort((a, b) => rank(a) - rank(b));
  for (const s of stations) {
    const state = s.state === 'offline' ? T.Web_Offline : s.state === 'stopped' ? T.Web_Stopped : '';
    // A station held up says so across itself, not only in a tile.
    const blocked = state ? null : (s.fixtures || []).find(f => f.state === 'blocked');
    const blockedWhy = blocked ? ((blocked.words || {}).reason || blocked.reason) : '';
    const head = el('h2', {}, s.station, s.host ? el('span', {class: 'state'}, s.host) : null,
                    state ? el('span', {class: 'state alarm'}, state + ' · ' + T.Web_Heartbeat.replace('%1', heartbeatText(s.heartbeat))) : null,
                    blocked ? el('span', {class: 'state blocked'}, T.Web_Blocked + (blockedWhy ? ': ' + blockedWhy : '')) : null);
    box.append(el('section', {class: 'station ' + (s.state || 'online'), 'data-station': s.station, 'data-state': s.state},
                  head, el('div', {class: 'tiles'}, ...s.fixtures.map(fixtureTile))));
  }
  main.replaceChildren(box);
}
function startLine() {
  main.replaceChildren(el('p', {class: 'note'}, T.Web_Loading));
  const source = new EventSource(withLang('/events'));
  source.addEventListener('line', e => { window.lineEvents = (window.lineEvents || 0) + 1; drawLine(JSON.parse(e.data)); });
  source.onerror = () => showBanner(T.Web_ServerAway);
  source.onopen = () => { if (banner.textContent === T.Web_ServerAway) showBanner(''); };
}

// What differs from the unit's attempt before: one line a field.
const changeNames = {station: 'Web_Station', port: 'Web_Port', action: 'Web_Action', result: 'Web_Result',
                     failed_step: 'Web_FailedStep', number: 'Web_Number', unit_id: 'Web_Packet',
                     identity: 'Web_Identity', row: 'Web_Row', rework: 'Web_Rework'};
function changesCell(changes) {
  const show = v => v === null || v === undefined || v === '' ? '–' : v === true ? T.Web_Yes : v === false ? '–' : String(v);
  return el('td', {class: 'changes'}, ...changes.map(c => {
    let line;
    if (c.field === 'values') line = T.Web_OtherValues;
    else if (c.field === 'profile' && c.same_name) line = T.Web_ProfileEdited + show(c.after);
    else if (c.field === 'profile') line = T.Web_Profile + ': ' + show(c.before) + ' → ' + show(c.after);
    else if (c.words) line = T[changeNames[c.field]] + ': ' + show(c.words.before) + ' → ' + show(c.words.after);
    else line = T[changeNames[c.field]] + ': ' + show(c.before) + ' → ' + show(c.after);
    return el('div', {'data-field': c.field}, line);
  }));
}

// A table of attempts.
function attemptsTable(attempts) {
  // What a service desk reads first on the left: the verdict and what changed.
  const head = ['Web_Time', 'Web_Station', 'Web_Port', 'Web_Action', 'Web_Result', 'Web_Changes', 'Web_Differences',
                'Web_Number', 'Web_Packet', 'Web_Identity', 'Web_Row', 'Web_Rework', 'Web_Seconds'];
  const rows = attempts.map(a => {
    const w = a.words || {};
    const diffs = a.differences.length ? a.differences.map(d => d.field + ': ' + d.written + ' → ' + d.read_back).join('; ')
                                       : (a.note || '');
    const result = (w.verdict || a.result) + (w.reason ? ': ' + w.reason : '');
    const tr = el('tr', {class: a.passed ? '' : (a.unit ? 'failed' : 'notwritten')},
                  el('td', {class: 'when'}, localTime(a.time, true) + ':' + String(new Date(a.time).getSeconds()).padStart(2, '0')),
                  ...[a.station, a.port].map(c => el('td', {class: 'name'}, String(c))),
                  ...[w.action || a.action, result].map(c => el('td', {}, String(c))),
                  changesCell(a.changes || []),
                  ...[diffs, a.number ?? ''].map(c => el('td', {}, String(c))),
                  el('td', {class: 'name'}, String(a.unit_id)),
                  ...[a.identity, a.row ?? '', a.rework ? T.Web_Yes : '', a.seconds.toFixed(1)].map(c => el('td', {}, String(c))));
    tr.dataset.result = a.result;
    return tr;
  });
  const heads = head.map(h => el('th', {}, T[h]));
  heads[head.indexOf('Web_Differences')].append(el('div', {class: 'sub'}, T.Web_WrittenReadBack));
  return el('div', {},
            el('p', {class: 'note'}, T.Web_NewestFirst + ' ' + T.Web_LocalTimes),
            el('div', {class: 'scroll'}, el('table', {id: 'attempts'}, el('tr', {}, ...heads), ...rows)));
}

async function getJson(url) {
  const r = await fetch(withLang(url), {credentials: 'same-origin'});
  const body = await r.json();
  if (body.db === 'down') showBanner(T.Web_DbAway.replace('%1', body.error || ''));
  else showBanner('');
  if (!r.ok) throw new Error(body.error || String(r.status));
  return body;
}

function startUnit() {
  const q = el('input', {name: 'q', value: params.get('q') || '', placeholder: T.Web_SearchHint});
  const form = el('form', {method: 'get', action: '/unit'}, el('input', {type: 'hidden', name: 'lang', value: lang}),
                  el('label', {}, T.Web_SearchHint, q), el('button', {type: 'submit'}, T.Web_Search));
  const out = el('div', {id: 'found'});
  main.replaceChildren(form, out);
  if (!q.value) return;
  getJson('/api/units?q=' + encodeURIComponent(q.value)).then(body => {
    out.replaceChildren(body.attempts.length ? attemptsTable(body.attempts) : el('p', {class: 'note'}, T.Web_NoAttempts));
  }).catch(e => out.replaceChildren(el('p', {class: 'note'}, e.message)));
}

function startExport() {
  const field = (name, label, type) => el('label', {}, label, el('input', {name, type: type || 'text', value: params.get(name) || ''}));
  const form = el('form', {method: 'get', action: '/api/export.csv', id: 'exportForm'},
                  field('station', T.Web_Station), field('identity', T.Web_Identity), field('packet', T.Web_Packet),
                  field('number', T.Web_Number), field('from', T.Web_From, 'datetime-local'),
                  field('to', T.Web_ToEnd, 'datetime-local'),
                  el('label', {}, T.Web_FailuresOnly, el('input', {type: 'checkbox', name: 'failures', value: '1'})),
                  el('button', {type: 'submit'}, T.Web_Download));
  // The stations the line knows, to pick from rather than to spell.
  const stations = el('datalist', {id: 'stationNames'});
  form.querySelector('input[name=station]').setAttribute('list', 'stationNames');
  fetch('/api/line', {credentials: 'same-origin'}).then(r => r.json()).then(body => {
    for (const s of body.stations || []) stations.append(el('option', {value: s.station}));
  }).catch(() => {});
  // The browser's local times, sent as instants with their offset.
  form.addEventListener('formdata', e => {
    for (const k of ['from', 'to']) {
      const v = e.formData.get(k);
      if (v) e.formData.set(k, new Date(v).toISOString());
      else e.formData.delete(k);
    }
  });
  main.replaceChildren(form, stations, el('p', {class: 'note'}, T.Web_ExportHint + ' ' + T.Web_LocalTimes));
}

// Shift: the counts of a shift or a range, and units per hour drawn here.
// None of the tiles' colours (green, red, blue, amber): a station's line is not a verdict.
const palette = ['#6a3d9a', '#e66100', '#008080', '#8c564b', '#d63384', '#333333', '#9a7d0a', '#1a237e'];
const svgNs = 'http://www.w3.org/2000/svg';
function svg(tag, attrs, ...children) {
  const e = document.createElementNS(svgNs, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const c of children) e.append(c);
  return e;
}
function localTime(iso, withDay) {
  const d = new Date(iso);
  const p = n => String(n).padStart(2, '0');
  const time = p(d.getHours()) + ':' + p(d.getMinutes());
  return withDay ? d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' + time : time;
}
function percent(part, whole) { return whole ? (100 * part / whole).toFixed(1) + ' %' : '–'; }

// Through the style object: the page's policy refuses style attributes.
function swatch(colour) { const i = el('i'); i.style.background = colour; return i; }
function perHourPlot(body) {
  const stations = body.stations.map(s => s.station);
  const n = Math.max(1, body.hour_count);
  const W = 960, H = 300, left = 48, right = 16, top = 16, bottom = 44;
  const max = Math.max(1, ...body.hours.map(h => h.units));
  // Round steps (1, 2, 5, 10, 20, 25, 50...): a shift leader reads the axis at a glance.
  const rough = max / 5;
  const mag = Math.pow(10, Math.floor(Math.log10(Math.max(1, rough))));
  const step = Math.max(1, [1, 2, 2.5, 5, 10].map(m => m * mag).find(v => v >= rough) || 10 * mag);
  const top_ = Math.ceil(max / step) * step;
  const x = i => left + (W - left - right) * (i + 0.5) / n;
  // Each station's points a little apart, so that equal counts do not hide a line behind another.
  const apart = Math.min(6, (W - left - right) / n / (stations.length + 1));
  const dx = k => (k - (stations.length - 1) / 2) * apart;
  const y = v => top + (H - top - bottom) * (1 - v / top_);
  const plot = svg('svg', {id: 'perHour', viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': T.Web_PerHour});
  for (let v = 0; v <= top_; v += step) {
    plot.append(svg('line', {x1: left, x2: W - right, y1: y(v), y2: y(v), class: 'grid'}));
    const t = svg('text', {x: left - 6, y: y(v) + 5, 'text-anchor': 'end', class: 'axis'}); t.textContent = v; plot.append(t);
  }
  const every = Math.ceil(n / 12);
  const start = new Date(body.from).getTime();
  for (let i = 0; i < n; i += every) {
    const t = svg('text', {x: x(i), y: H - bottom + 20, 'text-anchor': 'middle', class: 'axis'});
    const at = new Date(start + i * 3600e3);
    t.textContent = n > 24 && at.getHours() < every ? localTime(at.toISOString(), true).slice(5)
                    : localTime(at.toISOString()) + (every === 1 ? '–' + localTime(new Date(at.getTime() + 3600e3).toISOString()).slice(0, 2) : '');
    plot.append(t);
  }
  // Hours not begun yet are left out, and the one under way is drawn open:
  // neither is a station that stopped.
  const nowHour = Math.floor((new Date(body.now).getTime() - start) / 3600e3);
  const shown = Math.max(0, Math.min(n, nowHour + 1));
  stations.forEach((st, k) => {
    const counts = new Array(shown).fill(0);
    for (const h of body.hours) if (h.station === st && h.hour >= 0 && h.hour < shown) counts[h.hour] = h.units;
    const colour = palette[k % palette.length];
    const g = svg('g', {class: 'series', 'data-station': st, stroke: colour, fill: colour});
    const xs = i => x(i) + dx(k);
    const whole = counts.slice(0, nowHour >= 0 && nowHour < shown ? nowHour : shown);
    g.append(svg('polyline', {points: whole.map((c, i) => xs(i) + ',' + y(c)).join(' '), fill: 'none', 'stroke-width': 2.5}));
    if (whole.length && whole.length < counts.length)
      g.append(svg('line', {x1: xs(whole.length - 1), y1: y(whole[whole.length - 1]), x2: xs(whole.length), y2: y(counts[whole.length]),
                            'stroke-width': 2.5, 'stroke-dasharray': '6 5'}));
    counts.forEach((c, i) => {
      const open = i === nowHour;
      const dot = svg('circle', {cx: xs(i), cy: y(c), r: open ? 6 : 4, 'data-hour': i, 'data-units': c,
                                 fill: open ? '#fff' : colour, 'stroke-width': open ? 3 : 1});
      const tip = svg('title'); tip.textContent = st + ' ' + localTime(new Date(start + i * 3600e3).toISOString()) + ': ' + c;
      dot.append(tip); g.append(dot);
    });
    plot.append(g);
  });
  const total = st => body.hours.filter(h => h.station === st).reduce((t, h) => t + h.units, 0);
  const legend = el('div', {class: 'legend'}, ...stations.map((st, k) =>
    el('span', {}, swatch(palette[k % palette.length]), st + ' (' + total(st) + ')')),
    nowHour >= 0 && nowHour < n ? el('span', {class: 'note'}, '○ ' + T.Web_HourUnderWay) : null);
  return el('div', {class: 'plot'}, el('h2', {}, T.Web_PerHour), legend, plot);
}

function table(id, head, rows, cls) {
  // An empty table says so, rather than a heading over nothing.
  const none = rows.length ? [] : [el('tr', {class: 'none'}, el('td', {colspan: head.length}, T.Web_None))];
  return el('div', {class: 'scroll'}, el('table', {id}, el('tr', {}, ...head.map(h => el('th', {}, h))),
            ...rows.map((r, i) => el('tr', {class: cls ? cls(i) : ''}, ...r.map(c => el('td', {}, String(c ?? ''))))),
            ...none));
}

function drawShift(body) {
  const out = [];
  out.push(el('p', {id: 'range', class: 'range'}, T.Web_Range.replace('%1', localTime(body.from, true)).replace('%2', localTime(body.to, true)),
              el('span', {class: 'asof'}, T.Web_AsOf.replace('%1', clockText(body.now)) + ' · ' + T.Web_LocalTimes)));
  if (!body.stations.length) out.push(el('p', {class: 'note'}, T.Web_NoUnits));
  const a = body.all;
  const figure = (k, label, value, hint) => el('div', {class: 'figure', 'data-figure': k, title: hint || ''}, label, el('b', {}, String(value)));
  out.push(el('div', {class: 'figures'},
    figure('units', T.Web_Units, a.units, T.Web_UnitsHint), figure('passed', T.Web_Passed, a.passed),
    figure('failed', T.Web_FailedUnits, a.units - a.passed, T.Web_FailedHint),
    figure('fpy', T.Web_FirstPassYield, percent(a.first_passed, a.first_units) + ' (' + a.first_passed + '/' + a.first_units + ')', T.Web_FirstPassHint),
    figure('rework', T.Web_Rework, a.rework), figure('notwritten', T.Web_NotWrittenCount, a.not_written),
    figure('owed', T.Web_LabelsOwed, a.labels_owed, T.Web_LabelsOwedHint)));
  out.push(table('stations', [T.Web_Station, T.Web_Units, T.Web_Passed, T.Web_FailedUnits, T.Web_FirstPassYield, T.Web_Rework,
                              T.Web_NotWrittenCount, T.Web_LabelsOwed],
    body.stations.map(s => [s.station, s.units, s.passed, s.units - s.passed,
                            percent(s.first_passed, s.first_units) + ' (' + s.first_passed + '/' + s.first_units + ')',
                            s.rework, s.not_written, s.labels_owed])));
  out.push(el('p', {class: 'note'}, T.Web_UnitsHint + ' ' + T.Web_FailedHint + ' ' + T.Web_FirstPassHint));
  if (body.stations.length) out.push(perHourPlot(body));
  out.push(el('h2', {}, T.Web_ByReason));
  out.push(table('failures', [T.Web_Result, T.Web_FailedStep, T.Web_Station, T.Web_Count],
    body.failures.map(f => [(f.words || {}).reason || f.result, (f.words || {}).failed_step ?? f.failed_step, f.station, f.count]),
    i => body.failures[i].unit ? 'failed' : 'notwritten'));
  out.push(el('h2', {}, T.Web_LabelsOwed));
  out.push(el('p', {class: 'note'}, T.Web_LabelsOwedHint));
  out.push(table('owed', [T.Web_Time, T.Web_Station, T.Web_Number, T.Web_Packet, T.Web_Identity],
    body.labels_owed.map(o => [localTime(o.time, true), o.station, o.number, o.unit_id, o.identity])));
  out.push(el('h2', {}, T.Web_NumbersLeft));
  out.push(table('series', [T.Web_Series, T.Web_NextNumber, T.Web_NumbersLeft],
    body.series.map(z => [z.pattern, z.next_number, z.left]), i => body.series[i].left === 0 ? 'failed' : ''));
  out.push(el('h2', {}, T.Web_ListRows));
  out.push(el('p', {class: 'note'}, T.Web_ListRowsHint));
  out.push(table('lists', [T.Web_List, T.Web_RowsTaken, T.Web_RowsGivenBack, T.Web_LastRow],
    body.lists.map(l => [l.list, l.taken, l.given_back, l.last_row])));
  return out;
}

function startShift() {
  const pick = (name, label) => {
    const q = new URLSearchParams({lang, shift: name});
    const a = el('a', {href: '/shift?' + q.toString(), class: 'pick'}, label);
    if ((params.get('shift') || (params.get('from') ? '' : 'now')) === name) a.classList.add('here');
    return a;
  };
  const when = (name, label) => el('label', {}, label, el('input', {name, type: 'datetime-local', value: params.get(name) || ''}));
  const form = el('form', {method: 'get', action: '/shift', id: 'shiftForm'},
                  el('input', {type: 'hidden', name: 'lang', value: lang}),
                  pick('now', T.Web_ShiftNow), pick('previous', T.Web_ShiftPrevious), pick('today', T.Web_Today),
                  when('from', T.Web_From), when('to', T.Web_ToEnd), el('button', {type: 'submit'}, T.Web_Show));
  const out = el('div', {id: 'shift'});
  main.replaceChildren(form, out);
  const q = new URLSearchParams();
  for (const k of ['shift', 'from', 'to']) if (params.get(k)) q.set(k, params.get(k));
  getJson('/api/shift?' + q.toString()).then(body => { out.replaceChildren(...drawShift(body)); out.dataset.ready = '1'; })
    .catch(e => { out.replaceChildren(el('p', {class: 'note error'}, e.message)); out.dataset.ready = 'error'; });
}

({line: startLine, shift: startShift, unit: startUnit, export: startExport}[view] || startLine)();
