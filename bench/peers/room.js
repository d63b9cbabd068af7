// The room as someone would write it today in Node.js, for the benchmark to compare
// against: the same templates and tags, an in-memory ring of thirty lines (each cut to
// 1023 bytes) of which the newest twenty are shown, and a closed connection after every
// page. Bytes are kept as latin1 strings so that Shift_JIS passes through untouched.
//
//   node room.js PORT TEMPLATE_DIR      listens on 127.0.0.1:PORT until killed
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const [port, templateDir] = process.argv.slice(2);
if (!port || !templateDir) {
  process.stderr.write('usage: node room.js PORT TEMPLATE_DIR\n');
  process.exit(2);
}

// A template becomes a list of literal texts and tag names, cut once at start.
function loadTemplate(name) {
  let text = '';
  try {
    text = fs.readFileSync(path.join(templateDir, name), 'latin1');
  } catch (e) {
    return [];
  }
  const parts = [];
  let at = 0;
  for (;;) {
    const open = text.indexOf('<!--%', at);
    if (open < 0) { parts.push(text.slice(at)); break; }
    parts.push(text.slice(at, open));
    const close = text.indexOf('%-->', open + 5);
    if (close < 0) break;
    const tag = text.slice(open + 5, close);
    parts.push({ tag: ['Name', 'Msg', 'Col', 'Log'].find((k) => k.startsWith(tag)) });
    at = close + 4;
  }
  return parts;
}
const pages = { root: loadTemplate('Root.html'), log: loadTemplate('Log.html') };

const ring = new Array(30).fill('');
let head = 0;

function escapeHtml(s) {
  return s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

// Percent-decoding to bytes, not to UTF-8: the room's input is Shift_JIS.
function urlDecode(s) {
  return s.replace(/\+/g, ' ').replace(/%([0-9A-Fa-f]{2})/g,
    (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

function parseForm(text) {
  const form = {};
  for (const pair of text.split(/[&\r\n]/)) {
    const eq = pair.indexOf('=');
    if (eq < 0) continue;
    const key = pair.slice(0, eq);
    if (key === 'Name' || key === 'Msg' || key === 'Col') form[key] = urlDecode(pair.slice(eq + 1));
  }
  return form;
}

function stamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `(${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())})`;
}

function postLine(form) {
  if (!form.Name || !form.Msg) return;
  const when = stamp();
  process.stdout.write(Buffer.from(`${form.Name} : ${form.Msg} ${when}\n`, 'latin1'));
  const name = escapeHtml(form.Name);
  const msg = escapeHtml(form.Msg);
  const line = form.Col !== undefined
    ? `<FONT COLOR="${escapeHtml(form.Col)}">${name} &gt ${msg}</FONT> <FONT SIZE=1>${when}</FONT>`
    : `${name} &gt ${msg} <FONT SIZE=1>${when}</FONT>`;
  head = (head + 29) % 30;
  ring[head] = line.slice(0, 1023);  // the ring's line size, as in the room
}

function render(parts, form) {
  let out = '';
  for (const part of parts) {
    if (typeof part === 'string') { out += part; continue; }
    if (part.tag === 'Log') {
      for (let i = 0; i < 20; i++) out += ring[(head + i) % 30] + '<BR>\r\n';
    } else if (part.tag && form[part.tag] !== undefined) {
      out += escapeHtml(form[part.tag]);
    }
  }
  return Buffer.from(out, 'latin1');
}

function send(res, status, type, body) {
  res.writeHead(status, {
    'Server': 'Kestavor-node',
    'Pragma': 'no-cache',
    'Content-Type': type,
    'Connection': 'close',
  });
  res.end(body);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const q = req.url.indexOf('?');
    const route = (q < 0 ? req.url : req.url.slice(0, q)).toLowerCase();
    const params = req.method === 'POST'
      ? Buffer.concat(chunks).toString('latin1')
      : (q < 0 ? '' : req.url.slice(q + 1));
    const form = parseForm(params);
    const html = 'text/html; charset=Shift_JIS';
    if (route === '/') return send(res, 200, html, render(pages.root, form));
    if (route === '/log') {
      postLine(form);
      return send(res, 200, html, render(pages.log, form));
    }
    send(res, 404, 'text/plain', 'Not Found');
  });
});
server.listen(Number(port), '127.0.0.1');
