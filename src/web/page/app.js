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

const views = [['line', T.Web_Line], ['unit', T.Web_Unit], ['export', T.Web_Export]];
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
  const detail = [];
  if (kind === 'busy' && f.step) detail.push(f.step);
  if ((kind === 'fail' || kind === 'blocked' || kind === 'notwritten') && (f.reason || f.result))
    detail.push(f.reason || f.result);
  if (f.number !== null && f.number !== undefined) detail.push(T.Web_Number + ' ' + f.number);
  if (f.unit_id) detail.push(f.unit_id);
  if (f.identity) detail.push(T.Web_Identity + ' ' + f.identity);
  if (f.row) detail.push(f.row);
  return el('div', {class: 'tile ' + kind, 'data-port': f.port, 'data-state': f.state},
            el('div', {class: 'port'}, f.port), el('div', {class: 'word'}, word),
            ...detail.map(d => el('div', {class: 'detail'}, d)));
}
// The last heartbeat in the browser's own time, and how long ago (minutes:seconds).
function heartbeatText(iso) {
  const at = new Date(iso || '');
  if (isNaN(at)) return (iso || '').replace('T', ' ').replace('Z', ' UTC');
  const ago = Math.max(0, Math.round((Date.now() - at.getTime()) / 1000));
  const two = n => String(n).padStart(2, '0');
  return at.toLocaleTimeString(lang === 'zh' ? 'zh-CN' : 'en-GB', {hour12: false}) +
         ' (−' + Math.floor(ago / 60) + ':' + two(ago % 60) + ')';
}
// When the page last heard from the server: a frozen page shows it.
function markUpdated() {
  let u = document.getElementById('updated');
  if (!u) {
    u = el('span', {id: 'updated'});
    document.getElementById('language').before(u);
  }
  u.textContent = new Date().toLocaleTimeString(lang === 'zh' ? 'zh-CN' : 'en-GB', {hour12: false});
}
function drawLine(line) {
  markUpdated();
  if (line.db === 'down') showBanner(T.Web_DbAway.replace('%1', line.reason || ''));
  else showBanner('');
  const box = el('div', {id: 'line'});
  if (!line.stations || line.stations.length === 0) box.append(el('p', {class: 'note'}, T.Web_NoStations));
  for (const s of line.stations || []) {
    const state = s.state === 'offline' ? T.Web_Offline : s.state === 'stopped' ? T.Web_Stopped : '';
    // A station held up says so across itself, not only in a tile.
    const blocked = state ? null : (s.fixtures || []).find(f => f.state === 'blocked');
    const head = el('h2', {}, s.station, s.host ? el('span', {class: 'state'}, s.host) : null,
                    state ? el('span', {class: 'state alarm'}, state + ' · ' + T.Web_Heartbeat.replace('%1', heartbeatText(s.heartbeat))) : null,
                    blocked ? el('span', {class: 'state blocked'}, T.Web_Blocked + (blocked.reason ? ': ' + blocked.reason : '')) : null);
    box.append(el('section', {class: 'station ' + (s.state || 'online'), 'data-station': s.station, 'data-state': s.state},
                  head, el('div', {class: 'tiles'}, ...s.fixtures.map(fixtureTile))));
  }
  main.replaceChildren(box);
}
function startLine() {
  const source = new EventSource('/events');
  source.addEventListener('line', e => { window.lineEvents = (window.lineEvents || 0) + 1; drawLine(JSON.parse(e.data)); });
  source.onerror = () => showBanner(T.Web_ServerAway);
  source.onopen = () => { if (banner.textContent === T.Web_ServerAway) showBanner(''); };
}

// A table of attempts.
function attemptsTable(attempts) {
  const head = ['Web_Time', 'Web_Station', 'Web_Port', 'Web_Action', 'Web_Result', 'Web_Number', 'Web_Packet',
                'Web_Identity', 'Web_Row', 'Web_Rework', 'Web_Differences', 'Web_Seconds'];
  const rows = attempts.map(a => {
    const diffs = a.differences.length ? a.differences.map(d => d.field + ': ' + d.written + ' → ' + d.read_back).join('; ')
                                       : (a.note || '');
    const tr = el('tr', {class: a.passed ? '' : (a.unit ? 'failed' : 'notwritten')},
                  ...[a.time.replace('T', ' ').replace('Z', ''), a.station, a.port, a.action,
                      a.result + (a.failed_step ? ' (' + a.failed_step + ')' : ''), a.number ?? '', a.unit_id,
                      a.identity, a.row ?? '', a.rework ? T.Web_Yes : '', diffs, a.seconds.toFixed(1)]
                    .map(c => el('td', {}, String(c))));
    return tr;
  });
  return el('table', {id: 'attempts'}, el('tr', {}, ...head.map(h => el('th', {}, T[h]))), ...rows);
}

async function getJson(url) {
  const r = await fetch(url, {credentials: 'same-origin'});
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
                  field('number', T.Web_Number), field('from', T.Web_From, 'date'), field('to', T.Web_To, 'date'),
                  el('label', {}, T.Web_FailuresOnly, el('input', {type: 'checkbox', name: 'failures', value: '1'})),
                  el('button', {type: 'submit'}, T.Web_Download));
  main.replaceChildren(form, el('p', {class: 'note'}, T.Web_ExportHint));
}

({line: startLine, unit: startUnit, export: startExport}[view] || startLine)();
