// Drives headless Chromium through the sample room's scripts, one behaviour per MODE:
//   failed-post  a post whose reply is not the Log page (a 404, then the room stopped)
//                puts its text back in the box and says why in the alert line; a post
//                that works empties the box and the line;
//   lost-room    polls that find the room stopped say so in the log frame's status line,
//                which empties, with its return announced, once the room runs again;
//   hidden-title while the Talk tab is hidden its title counts the lines that came, and
//                is itself again once the tab is shown;
//   lines        addresses in lines are links (clicked, one opens its page in a new tab),
//                a javascript: address is none, and an emoji posted from the form shows
//                as itself while other references and markup stay text;
//   counter      the line under the box says how much it still takes, and says so when
//                it is full or a paste did not fit;
//   rate-limited through a proxy that answers 429 to the second and third of three
//                quick posts while the participant types on: the refused lines are listed
//                apart, each sent again by its button, never joined to the typing, and
//                the notice goes once a line has gone through;
//   reserved     a post under a name the operator reserved (主催者, which the room's
//                settings give no trip) is refused, and the alert line says why;
//   jp-link      an address with Japanese in its query is one link, whole, and Japanese
//                punctuation after an address is not part of it.
// failed-post and lost-room start and stop the room themselves: ROOM is the kestavord
// binary and DIR the installation it runs in; the other modes are given a running room.
// Every mode but lost-room, hidden-title and lines also runs in Firefox (firefox.js).
//
//   node room_script_browser.js BROWSER PROFILE [--no-sandbox] MODE URL [ROOM DIR]
'use strict';
const { spawn } = require('child_process');
const http = require('http');
const net = require('net');
const { runDriver, request, sleep } = require('./browser');

const LOST = 'ルームにつながりません。つながるまで試し続けます。';
const BACK = 'ルームに再びつながりました。';
const HIDDEN_LIMIT_MS = 25000;  // a hidden tab polls every 10 s

// kestavord in DIR, once it accepts connections on `port`; stop() ends it.
async function startRoom(binary, dir, port) {
  const child = spawn(binary, [], { cwd: dir, stdio: 'ignore' });
  process.on('exit', () => child.kill('SIGKILL'));
  for (let i = 0; i < 100; ++i) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (up) {
      return {
        stop: () => new Promise((resolve) => {
          child.on('exit', resolve);
          child.kill('SIGTERM');
        }),
      };
    }
    await sleep(100);
  }
  child.kill('SIGKILL');
  throw new Error(`the room did not start on port ${port}`);
}

// A loopback proxy in front of the room that answers 429, a little late as nginx under
// load would, to the POSTs to /log whose numbers (from 1) are in `refused` while
// `refusing` holds; everything else goes to the room unchanged.
async function rateLimitingProxy(roomUrl, refused) {
  const room = new URL(roomUrl);
  const proxy = { refusing: true, posts: 0 };
  const server = http.createServer((asked, answer) => {
    if (asked.method === 'POST' && asked.url === '/log' &&
        refused.includes(++proxy.posts) && proxy.refusing) {
      asked.resume();
      setTimeout(() => {
        answer.writeHead(429, { 'Content-Type': 'text/html' });
        answer.end('<html><head><title>429 Too Many Requests</title></head><body>' +
          '<center><h1>429 Too Many Requests</h1></center></body></html>');
      }, 200);
      return;
    }
    const onward = http.request({ host: room.hostname, port: room.port, method: asked.method,
      path: asked.url, headers: asked.headers }, (reply) => {
      answer.writeHead(reply.statusCode, reply.headers);
      reply.pipe(answer);
    });
    onward.on('error', () => answer.destroy());
    asked.pipe(onward);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  proxy.url = `http://127.0.0.1:${server.address().port}/`;
  return proxy;
}

runDriver(async (browser, [mode, roomUrl, binary, dir]) => {
  const port = Number(new URL(roomUrl).port);
  const proxy = mode === 'rate-limited' ? await rateLimitingProxy(roomUrl, [2, 3]) : null;
  const url = proxy ? proxy.url : roomUrl;
  let room = binary ? await startRoom(binary, dir, port) : null;
  const page = await browser.openPage();
  const frame = 'window.frames.log.document';
  const inLog = (text) => `${frame}.getElementById('lines').textContent.includes(${JSON.stringify(text)})`;
  // Types `text` into the Talk page's box and sends it with the button.
  const post = (text) => page.evaluate(`(() => {
      document.getElementById('msg').value = ${JSON.stringify(text)};
      document.querySelector('#post [type="submit"]').click();
      return true;
    })()`);
  const otherPosts = async (text) => {
    const status = await request(`${url}log`,
      { method: 'POST', body: `Name=hanako&Msg=${encodeURIComponent(text)}` });
    if (status !== 200) throw new Error(`another client's post: ${status}`);
  };

  await page.navigate(`${url}top?Name=taro`);
  await page.waitFor(`!!window.frames.log && ${frame}.querySelectorAll('#lines > div').length === 20`,
    'the live log');
  const said = () => page.evaluate(`({ box: document.getElementById('msg').value,
      said: document.getElementById('said').textContent,
      role: document.getElementById('said').getAttribute('role') })`);

  if (mode === 'failed-post') {
    await page.evaluate(`document.getElementById('post').action = '/nowhere'`);
    await post('refused words');
    await page.waitFor(`document.getElementById('said').textContent !== ''`, 'the refusal told');
    const refused = await said();
    await page.evaluate(`document.getElementById('post').action = '/log'`);
    await post('sent words');
    await page.waitFor(inLog('taro > sent words'), 'the line that went through');
    await page.waitFor(`document.getElementById('msg').value === '' &&
        document.getElementById('said').textContent === ''`, 'the box and the line emptied');
    const sent = await said();
    await room.stop();
    room = null;
    await post('lost words');
    await page.waitFor(`document.getElementById('said').textContent !== ''`, 'the failure told');
    return { refused, sent, lost: await said() };
  }

  if (mode === 'lost-room') {
    const reach = `${frame}.getElementById('reach')`;
    const before = await page.evaluate(`${reach}.textContent`);
    await room.stop();
    await page.waitFor(`${reach}.textContent === ${JSON.stringify(LOST)}`, 'the lost room told');
    const role = await page.evaluate(`${reach}.getAttribute('role')`);
    const stillShown = await page.evaluate(`${frame}.querySelectorAll('#lines > div').length`);
    room = await startRoom(binary, dir, port);
    await page.waitFor(`${reach}.textContent === '' &&
        ${frame}.getElementById('news').textContent === ${JSON.stringify(BACK)}`,
    'the return told');
    await otherPosts('after the return');
    await page.waitFor(inLog('hanako > after the return'), 'a line after the return');
    await room.stop();
    return { before, role, stillShown, back: true };
  }

  if (mode === 'hidden-title') {
    const title = await page.evaluate('document.title');
    const other = await browser.openPage();  // in front: the Talk tab is hidden now
    await page.waitFor(`document.visibilityState === 'hidden'`, 'a hidden tab');
    await otherPosts('one');
    await otherPosts('two');
    const counted = `(2) ${title}`;
    await page.waitFor(`document.title === ${JSON.stringify(counted)}`, 'the counted title',
      HIDDEN_LIMIT_MS);
    await other.send('Page.close');
    await page.send('Page.bringToFront');
    await page.waitFor(`document.visibilityState === 'visible' &&
        document.title === ${JSON.stringify(title)}`, 'the title again');
    return { title, counted };
  }

  if (mode === 'lines') {
    const target = `${url}?linked=1`;
    await otherPosts(`see ${target}. or not`);
    await otherPosts('javascript:alert(1)');
    await otherPosts('<a href="javascript:alert(2)">x</a> <img src=x onerror=alert(3)>');
    await post('smile 😀 and &#26085; and &#8238;x and &#60;b&#62;');
    await page.waitFor(inLog('taro > smile'), 'the posted line');
    const seen = await page.evaluate(`(() => {
        const lines = [...${frame}.querySelectorAll('#lines > div')].map((line) => line.textContent);
        const links = [...${frame}.querySelectorAll('#lines a')].map((link) => ({
          href: link.getAttribute('href'), text: link.textContent, rel: link.rel,
          target: link.target }));
        const tags = [...new Set([...${frame}.querySelectorAll('#lines > div *')].map((e) => e.tagName))].sort();
        return { smile: lines.find((line) => line.includes('smile')), links, tags };
      })()`);
    const before = (await browser.send('Target.getTargets')).targetInfos.length;
    // A click with the mouse, as a participant's: a script's click() opens no tab.
    const { x, y } = await page.evaluate(`(() => {
        const frame = document.getElementById('log').getBoundingClientRect();
        const link = ${frame}.querySelector('#lines a').getBoundingClientRect();
        return { x: frame.left + link.left + link.width / 2, y: frame.top + link.top + link.height / 2 };
      })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
    }
    let opened = null;
    for (let i = 0; i < 100 && !opened; ++i) {
      const { targetInfos } = await browser.send('Target.getTargets');
      opened = targetInfos.length > before ? targetInfos.find((t) => t.url === target) : null;
      if (!opened) await sleep(100);
    }
    return { ...seen, opened: opened ? opened.url : null };
  }
  const left = () => page.evaluate(`({ text: document.getElementById('left').textContent,
      full: document.getElementById('left').classList.contains('full') })`);
  if (mode === 'counter') {
    const before = await left();
    const type = (value) => page.evaluate(`(() => {
        const box = document.getElementById('msg');
        box.value = ${JSON.stringify(value)};
        box.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
      })()`);
    await type('abc');
    const typed = await left();
    await type('x'.repeat(200));
    const full = await left();
    // A paste of 360 characters into the empty box, which keeps the first 200 as a
    // browser does, then says so (the paste's own event, with its text as a text box's has).
    await page.evaluate(`(() => {
        const box = document.getElementById('msg');
        box.value = '';
        box.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertFromPaste',
          data: 'あ'.repeat(360), bubbles: true, cancelable: true }));
        box.value = 'あ'.repeat(200);
        box.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
      })()`);
    await page.waitFor(`document.getElementById('left').textContent.includes('貼り付け')`, 'the cut paste told');
    const pasted = await left();
    await page.evaluate(`document.querySelector('#post [type="submit"]').click()`);
    await page.waitFor(inLog('taro > ' + 'あ'.repeat(200)), 'the full line');
    return { before, typed, full, pasted, after: await left() };
  }

  if (mode === 'rate-limited') {
    for (const line of ['速1', '速2', '速3']) await post(line);
    await page.evaluate(`document.getElementById('msg').value = 'typing on'`);
    const state = () => page.evaluate(`({ box: document.getElementById('msg').value,
        said: document.getElementById('said').textContent,
        unsent: [...document.querySelectorAll('#unsent li span')].map((s) => s.textContent).sort(),
        buttons: [...document.querySelectorAll('#unsent button')].map((b) => b.textContent) })`);
    await page.waitFor(`document.querySelectorAll('#unsent li').length === 2`, 'the refused lines listed');
    await page.waitFor(inLog('taro > 速1'), 'the line that went');
    const refused = await state();
    proxy.refusing = false;
    await page.evaluate(`[...document.querySelectorAll('#unsent li')]
        .find((li) => li.textContent.includes('速2')).querySelector('button').click()`);
    await page.waitFor(inLog('taro > 速2'), 'the line sent again');
    await page.waitFor(`document.getElementById('said').textContent === ''`, 'the notice cleared');
    const resent = await state();
    const lines = await page.evaluate(`[...${frame}.querySelectorAll('#lines > div')]
        .map((line) => line.textContent).filter((text) => text.includes('速'))`);
    return { refused, resent, lines };
  }

  if (mode === 'reserved') {
    await page.evaluate(`document.getElementById('post').elements.Name.value = '主催者'`);
    await post('for the host');
    await page.waitFor(`document.getElementById('said').textContent !== ''`, 'the refusal told');
    return { reserved: await said() };
  }

  if (mode === 'jp-link') {
    await post('見て https://example.org/path?q=日本語&x=1 と「https://example.org/b」、https://例え.jp/パス。');
    await page.waitFor(inLog('taro > 見て'), 'the posted line');
    const links = await page.evaluate(`[...${frame}.querySelectorAll('#lines a')].map((link) =>
        ({ href: link.getAttribute('href'), text: link.textContent }))`);
    return { links };
  }
  throw new Error(`no mode ${mode}`);
});
