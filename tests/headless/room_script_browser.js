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
//                as itself while other references and markup stay text.
// failed-post and lost-room start and stop the room themselves: ROOM is the kestavord
// binary and DIR the installation it runs in; the other modes are given a running room.
//
//   node room_script_browser.js CHROMIUM PROFILE [--no-sandbox] MODE URL [ROOM DIR]
'use strict';
const { spawn } = require('child_process');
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

runDriver(async (browser, [mode, url, binary, dir]) => {
  const port = Number(new URL(url).port);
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
  throw new Error(`no mode ${mode}`);
});
