// The station page: every module's identity, a live table of values and a trend chart, kept up
// to date from the service's event stream. Module texts are shown with textContent only.
'use strict';

const keepMs = 3600 * 1000;       // the longest zoom
const redrawMs = 1000;            // charts are redrawn at most this often
const modules = new Map();        // port -> {info, card, rows, chart, ...}
let zoomSeconds = 3600;
let source = null;

window.tessaro = { modules }; // for whoever inspects the page (the browser tests do)

function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

function localTime(iso) {
    return iso ? new Date(iso).toLocaleTimeString() : '';
}

function seriesLabel(channel, unit) {
    return 'ch ' + channel + (unit ? ' (' + unit + ')' : '');
}

function rangeText(range) {
    return range ? range.label : '';
}

function buildCard(info) {
    const card = el('section', 'module');
    card.dataset.port = info.port;
    const title = el('h2');
    title.append(el('span', 'port', info.port));
    const badge = el('span', 'state');
    title.append(badge);
    card.append(title);
    const identity = el('div', 'identity');
    card.append(identity);
    const reason = el('div', 'reason');
    card.append(reason);
    const table = el('table', 'values');
    const head = el('tr');
    for (const name of ['Channel', 'Value', 'Unit', 'Range']) head.append(el('th', '', name));
    const thead = el('thead');
    thead.append(head);
    table.append(thead);
    const body = el('tbody');
    table.append(body);
    card.append(table);
    const chart = el('div', 'chart');
    card.append(chart);
    return { card, badge, identity, reason, body, chartDiv: chart };
}

function channelCount(info) {
    return info.ranges ? info.ranges.length : 0;
}

// A module's state from /api/v1/modules or a state event.
function showModule(info) {
    let m = modules.get(info.port);
    if (m && channelCount(m.info) !== channelCount(info)) {
        m.card.remove();
        if (m.chart) m.chart.destroy();
        modules.delete(info.port);
        m = null;
    }
    if (!m) {
        m = Object.assign(buildCard(info), { info, rows: [], chart: null, dirty: false, cells: [] });
        modules.set(info.port, m);
        insertCard(m);
        for (let c = 0; c < channelCount(info); ++c) {
            const row = el('tr');
            row.dataset.channel = String(c);
            const cells = { channel: el('td', 'channel', String(c)), value: el('td', 'value', '–'),
                            unit: el('td', 'unit'), range: el('td', 'range') };
            row.append(cells.channel, cells.value, cells.unit, cells.range);
            m.body.append(row);
            m.cells.push(cells);
        }
    }
    const wasUp = m.info.up;
    m.info = info;
    m.card.classList.toggle('down', !info.up);
    m.badge.className = 'state ' + (info.up ? 'up' : 'down');
    m.badge.textContent = info.up ? 'up' : 'down';
    m.identity.textContent = info.name
        ? info.name + ' · firmware ' + info.firmware + ' · ' + info.channels + (info.channels === 1 ? ' channel' : ' channels')
        : 'not identified yet';
    m.reason.textContent = info.up ? '' : 'down since ' + localTime(info.since) + (info.reason ? ': ' + info.reason : '');
    (info.ranges || []).forEach((range, c) => {
        if (!m.cells[c]) return;
        m.cells[c].unit.textContent = range.unit;
        m.cells[c].range.textContent = rangeText(range);
    });
    if (wasUp && !info.up) {
        // A gap in the trend where the module was away.
        m.rows.push([new Date(info.since), ...Array(channelCount(info)).fill(null)]);
        m.dirty = true;
    }
    if (m.chart) m.chart.updateOptions({ labels: labels(m) });
    document.getElementById('empty').hidden = modules.size > 0;
}

function insertCard(m) {
    const main = document.getElementById('modules');
    const after = [...main.querySelectorAll('section.module')].find(
        (card) => portOrder(card.dataset.port, m.info.port) > 0);
    main.insertBefore(m.card, after || null);
}

function portOrder(a, b) {
    return a.length !== b.length ? a.length - b.length : (a < b ? -1 : a > b ? 1 : 0);
}

function labels(m) {
    return ['time', ...(m.info.ranges || []).map((r, c) => seriesLabel(c, r.unit))];
}

function showValues(m, values) {
    values.forEach((v) => {
        const cells = m.cells[v.channel];
        if (cells) cells.value.textContent = v.text;
    });
}

function addSweep(event) {
    const m = modules.get(event.port);
    if (!m) return;
    showValues(m, event.values);
    const row = [new Date(event.time)];
    for (let c = 0; c < channelCount(m.info); ++c) {
        const v = event.values[c];
        row.push(v && v.value !== null ? v.value : null);
    }
    m.rows.push(row);
    const oldest = Date.now() - keepMs;
    while (m.rows.length && m.rows[0][0].getTime() < oldest) m.rows.shift();
    m.dirty = true;
}

function draw(m) {
    if (!m.rows.length || typeof Dygraph === 'undefined') return;
    const now = Date.now();
    const options = { file: m.rows, labels: labels(m), dateWindow: [now - zoomSeconds * 1000, now] };
    if (!m.chart) {
        m.chart = new Dygraph(m.chartDiv, m.rows, Object.assign(options, {
            legend: 'always', labelsSeparateLines: false, connectSeparatedPoints: false,
            drawPoints: false, strokeWidth: 1.5, ylabel: '', axisLabelFontSize: 11,
        }));
    } else {
        m.chart.updateOptions(options);
    }
    m.dirty = false;
}

async function fetchJson(url) {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok) throw new Error(url + ': ' + response.status);
    return response.json();
}

async function loadHistory(m) {
    const history = await fetchJson('/api/v1/history?port=' + encodeURIComponent(m.info.port));
    const byTime = new Map();
    history.channels.forEach((channel) => {
        for (const [time, value] of channel.samples) {
            let row = byTime.get(time);
            if (!row) {
                row = [new Date(time), ...Array(history.channels.length).fill(null)];
                byTime.set(time, row);
            }
            row[1 + channel.channel] = value;
        }
    });
    m.rows = [...byTime.values()].sort((a, b) => a[0] - b[0]);
    m.dirty = true;
}

async function loadAll() {
    const list = await fetchJson('/api/v1/modules');
    for (const info of list.modules) showModule(info);
    const values = await fetchJson('/api/v1/values');
    for (const v of values.modules) {
        const m = modules.get(v.port);
        if (m) showValues(m, v.values);
    }
    await Promise.all([...modules.values()].map(loadHistory));
    for (const m of modules.values()) draw(m);
}

function setConnection(text, lost) {
    const node = document.getElementById('connection');
    node.textContent = text;
    node.classList.toggle('lost', lost);
}

function listen() {
    source = new EventSource('/api/v1/events');
    let wasLost = false;
    source.addEventListener('open', () => {
        setConnection('live', false);
        // After a lost connection the history has gaps the stream cannot fill: load it again.
        if (wasLost) loadAll().catch(() => {});
        wasLost = false;
    });
    source.addEventListener('error', () => {
        wasLost = true;
        setConnection('connection lost, retrying…', true);
    });
    source.addEventListener('sweep', (e) => addSweep(JSON.parse(e.data)));
    source.addEventListener('state', (e) => {
        const info = JSON.parse(e.data);
        const known = modules.has(info.port);
        showModule(info);
        if (!known) loadHistory(modules.get(info.port)).catch(() => {});
    });
}

function setupZoom() {
    for (const button of document.querySelectorAll('button.zoom')) {
        button.addEventListener('click', () => {
            zoomSeconds = Number(button.dataset.seconds);
            for (const b of document.querySelectorAll('button.zoom')) b.classList.toggle('selected', b === button);
            for (const m of modules.values()) draw(m);
        });
    }
}

setupZoom();
listen();
loadAll().catch((error) => setConnection('cannot load: ' + error.message, true));
setInterval(() => {
    for (const m of modules.values()) if (m.dirty || m.chart) draw(m);
}, redrawMs);
